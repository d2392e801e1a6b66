#include "csvfield.h"

namespace {

template <typename Text, typename Char> Text quoted(const Text& field, Char quote)
{
    const Char blank(u' ');
    const bool needs = field.contains(Char(u',')) || field.contains(quote) ||
                       field.contains(Char(u'\n')) || field.contains(Char(u'\r')) ||
                       field.startsWith(blank) || field.endsWith(blank);
    if (!needs)
        return field;
    Text out = field;
    out.replace(quote, Text(2, quote));
    return quote + out + quote;
}

} // namespace

QByteArray CsvField::of(const QByteArray& field)
{
    return quoted(field, '"');
}

QString CsvField::of(const QString& field)
{
    return quoted(field, QChar(u'"'));
}
