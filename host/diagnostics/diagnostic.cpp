#include "diagnostic.h"

QString Diagnostic::text() const
{
    QString where;
    if (!file.isEmpty())
        where = line > 0 ? QStringLiteral("%1:%2: ").arg(file).arg(line)
                         : QStringLiteral("%1: ").arg(file);
    return QStringLiteral("filter %1 (%2): %3%4").arg(filter).arg(filterName, where, message);
}

QString Diagnostic::kindName(Kind kind)
{
    switch (kind) {
    case Kind::EmptyRange:
        return QStringLiteral("empty-range");
    case Kind::EmptySlices:
        return QStringLiteral("empty-slices");
    case Kind::Assignment:
        return QStringLiteral("assignment");
    case Kind::UnreadNumbers:
        return QStringLiteral("unread-numbers");
    case Kind::IgnoredAttribute:
        return QStringLiteral("ignored-attribute");
    case Kind::UnreadableValue:
        return QStringLiteral("unreadable-value");
    case Kind::RedefinedVariable:
        return QStringLiteral("redefined-variable");
    case Kind::NanAveraged:
        return QStringLiteral("nan-averaged");
    case Kind::TooFewPoints:
        return QStringLiteral("too-few-points");
    }
    return QString();
}
