#include "gridfieldsplitter.h"

#include <QByteArray>

#include <algorithm>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isHardSeparator(char c, bool commaSeparates)
{
    return (c == ',' && commaSeparates) || c == ';';
}

} // namespace

bool GridFieldSplitter::holdsNoField(const char* p, const char* end)
{
    while (p < end && isBlank(*p))
        ++p;
    return p == end || *p == '#';
}

GridFieldSplitter::Status GridFieldSplitter::split(const char* p, const char* end,
                                                   QVector<Field>& fields, bool commaSeparates,
                                                   qsizetype maxFields)
{
    fields.clear();
    while (p < end && isBlank(*p))
        ++p;
    if (p == end || *p == '#')
        return Status::Ok;
    for (;;) {
        if (*p == '"') {
            const char* begin = ++p;
            bool escapes = false;
            for (;;) {
                while (p < end && *p != '"')
                    ++p;
                if (p == end)
                    return Status::UnclosedQuote;
                if (p + 1 < end && p[1] == '"') {
                    escapes = true;
                    p += 2;
                    continue;
                }
                break;
            }
            fields.append(Field{begin, p, true, escapes});
            if (fields.size() == maxFields)
                return Status::Ok;
            ++p;
            while (p < end && isBlank(*p))
                ++p;
            if (p < end && !isHardSeparator(*p, commaSeparates) && *p != '#')
                return Status::TextAfterQuote;
        } else {
            const char* begin = p;
            while (p < end && !isBlank(*p) && !isHardSeparator(*p, commaSeparates) && *p != '#')
                ++p;
            fields.append(Field{begin, p, false, false});
            if (fields.size() == maxFields)
                return Status::Ok;
            while (p < end && isBlank(*p))
                ++p;
        }
        if (p == end || *p == '#')
            return Status::Ok;
        if (isHardSeparator(*p, commaSeparates)) {
            ++p;
            while (p < end && isBlank(*p))
                ++p;
            if (p == end || *p == '#') {
                const char* at = p;
                fields.append(Field{at, at, false, false}); // "1,2," ends in an empty field
                return Status::Ok;
            }
        }
    }
}

QString GridFieldSplitter::text(const Field& field)
{
    QByteArray bytes(field.begin, qsizetype(field.end - field.begin));
    if (field.escapes)
        bytes.replace("\"\"", "\"");
    return QString::fromUtf8(bytes);
}

QString GridFieldSplitter::escaped(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\')
            shown += QStringLiteral("\\\\");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\u") +
                     QString::number(unsigned(u), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString GridFieldSplitter::quoted(const Field& field)
{
    const int limit = 40;
    const qsizetype size = field.end - field.begin;
    QString shown = escaped(QString::fromUtf8(field.begin, std::min<qsizetype>(size, limit)));
    if (size > limit)
        shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}
