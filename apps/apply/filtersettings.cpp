#include "filtersettings.h"

#include <QBuffer>
#include <QStringList>
#include <QXmlStreamWriter>

namespace {

// The stored numbers of the filter's variable types: averaged over x (a function of y),
// averaged over y (a function of x), one number.
int typeNumber(const QString& name)
{
    if (name == QLatin1String("row"))
        return 0;
    if (name == QLatin1String("col"))
        return 1;
    if (name == QLatin1String("single"))
        return 2;
    return -1;
}

const int pastedValuesDefinition = 1;

// XML 1.0 cannot hold control characters other than tab and line breaks, nor
// U+FFFE, U+FFFF or unpaired surrogates; the XML writer would drop them unseen.
int firstCharacterXmlCannotHold(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff)
            return i;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return i;
    }
    return -1;
}

} // namespace

bool FilterSettings::isFilterOption(const QString& option)
{
    return option == QLatin1String("name") || option == QLatin1String("transform") ||
           option == QLatin1String("range") || option == QLatin1String("value") ||
           option == QLatin1String("type") || option == QLatin1String("values");
}

bool FilterSettings::startsFilter(const QString& option)
{
    return option == QLatin1String("name") || option == QLatin1String("transform");
}

QString FilterSettings::tagName() const
{
    return m_formula ? QStringLiteral("transform") : QStringLiteral("rangevariable");
}

bool FilterSettings::set(const QString& option, const QString& value, QString* error)
{
    const int bad = firstCharacterXmlCannotHold(value);
    if (bad >= 0) {
        *error = QStringLiteral("--%1: the character U+%2 at position %3 cannot be kept in a "
                                "filter-chain document")
                     .arg(option)
                     .arg(int(value[bad].unicode()), 4, 16, QLatin1Char('0'))
                     .arg(bad + 1);
        return false;
    }
    auto once = [&](auto& field, const auto& newValue) {
        if (field.has_value()) {
            *error = QStringLiteral("--%1 given twice for one filter (each --name starts a "
                                    "new filter)")
                         .arg(option);
            return false;
        }
        field = newValue;
        return true;
    };
    if (option == QLatin1String("transform"))
        return once(m_formula, value); // always a new filter's first option
    if (m_formula && option != QLatin1String("range")) {
        *error = QStringLiteral("--%1 does not apply to the transform filter that --transform "
                                "started (only --range does; --name starts a new filter)")
                     .arg(option);
        return false;
    }
    if (option == QLatin1String("name"))
        return once(m_name, value);
    if (option == QLatin1String("range"))
        return once(m_range, value);
    if (option == QLatin1String("value"))
        return once(m_value, value);
    if (option == QLatin1String("values"))
        return once(m_values, value);
    if (option == QLatin1String("type")) {
        const int type = typeNumber(value);
        if (type < 0) {
            *error = QStringLiteral("--type \"%1\": use row, col or single").arg(value);
            return false;
        }
        return once(m_type, type);
    }
    *error = QStringLiteral("--%1 is not a filter option").arg(option);
    return false;
}

QByteArray FilterSettings::toElement(const QString& tagName) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tagName);
    if (m_formula) {
        writer.writeAttribute(QStringLiteral("formula"), *m_formula);
        if (m_range)
            writer.writeAttribute(QStringLiteral("range"), *m_range);
        writer.writeEndElement();
        return bytes;
    }
    if (m_name)
        writer.writeAttribute(QStringLiteral("name"), *m_name);
    if (m_range)
        writer.writeAttribute(QStringLiteral("range"), *m_range);
    if (m_value)
        writer.writeAttribute(QStringLiteral("expression"), *m_value);
    if (m_type)
        writer.writeAttribute(QStringLiteral("type"), QString::number(*m_type));
    if (m_values) {
        writer.writeAttribute(QStringLiteral("definition"),
                              QString::number(pastedValuesDefinition));
        // The writer leaves carriage returns in text as they are, and the reader would
        // turn them into line feeds; as character references they stay.
        writer.writeStartElement(QStringLiteral("pasted"));
        const QStringList pieces = m_values->split(QLatin1Char('\r'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                writer.writeEntityReference(QStringLiteral("#13"));
            writer.writeCharacters(pieces[i]);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return bytes;
}
