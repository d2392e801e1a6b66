#include "commandline.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

QStringList& kept()
{
    static QStringList arguments;
    return arguments;
}

QString& program()
{
    static QString name = QStringLiteral("tolmara-apply");
    return name;
}

} // namespace

void CommandLine::setArguments(const QStringList& arguments)
{
    kept() = arguments;
}

void CommandLine::setProgram(const QString& name)
{
    program() = name;
}

QStringList CommandLine::arguments()
{
    QStringList words{program()};
    words += kept().mid(1);
    return words;
}

QString CommandLine::text()
{
    QStringList words{program()};
    for (qsizetype i = 1; i < kept().size(); ++i)
        words.append(quoted(kept()[i]));
    return words.join(QLatin1Char(' '));
}

QString CommandLine::quoted(const QString& argument)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    QString text = argument;
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString CommandLine::historyLine()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QStringLiteral(": ") + text();
}
