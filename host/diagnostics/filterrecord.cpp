#include "filterrecord.h"

#include "datafilter.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// Reads the element on whose start tag @p reader stands, up to its end tag.
FilterRecord readElement(QXmlStreamReader& reader, int line)
{
    FilterRecord record;
    record.tag = reader.name().toString();
    record.line = line;
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        record.attributes.append(
            {attribute.qualifiedName().toString(), attribute.value().toString()});
    // Token by token: documents may nest elements deeper than a recursive reading
    // could go. A child's text is the text directly inside it.
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth == 1)
                record.children.append({reader.name().toString(), QStringLiteral("")});
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth-- == 0)
                break;
        } else if (token == QXmlStreamReader::Characters && depth == 1) {
            record.children.last().text += reader.text();
        } else if (token == QXmlStreamReader::Invalid) {
            break;
        }
    }
    return record;
}

} // namespace

FilterRecord FilterRecord::of(DataFilter& filter)
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    filter.serializeToXml(&writer, filter.tagname());
    return fromXml(xml);
}

FilterRecord FilterRecord::fromXml(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement())
        return FilterRecord();
    return readElement(reader, 0);
}

QVector<FilterRecord> FilterRecord::readDocument(const QByteArray& document)
{
    QVector<FilterRecord> records;
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement())
        return {};
    for (;;) {
        // The reader stands just before the next token, so this is the line of its "<"
        // (or of the white space before it, which ends on that line).
        const int line = int(reader.lineNumber());
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            records.append(readElement(reader, line == 0 ? int(reader.lineNumber()) : line));
        else if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid ||
                 reader.atEnd())
            break;
    }
    if (reader.hasError())
        return {};
    return records;
}

QByteArray FilterRecord::toXml() const
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tag);
    for (const Attribute& attribute : attributes)
        writer.writeAttribute(attribute.name, attribute.value);
    for (const Child& child : children) {
        writer.writeStartElement(child.name);
        // A literal carriage return would come back as a line feed.
        const QStringList pieces = child.text.split(QLatin1Char('\r'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                writer.writeEntityReference(QStringLiteral("#13"));
            if (!pieces[i].isEmpty())
                writer.writeCharacters(pieces[i]);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return xml;
}

bool FilterRecord::has(const QString& attribute) const
{
    return !value(attribute).isNull();
}

QString FilterRecord::value(const QString& attribute) const
{
    for (const Attribute& a : attributes) {
        if (a.name == attribute)
            return a.value.isNull() ? QStringLiteral("") : a.value;
    }
    return QString();
}

FilterRecord FilterRecord::with(const QString& attribute, const QString& value) const
{
    FilterRecord copy = *this;
    for (Attribute& a : copy.attributes) {
        if (a.name == attribute) {
            a.value = value;
            return copy;
        }
    }
    copy.attributes.append({attribute, value});
    return copy;
}

FilterRecord FilterRecord::without(const QString& attribute) const
{
    FilterRecord copy = *this;
    copy.attributes.erase(std::remove_if(copy.attributes.begin(), copy.attributes.end(),
                                         [&](const Attribute& a) { return a.name == attribute; }),
                          copy.attributes.end());
    return copy;
}

bool FilterRecord::hasChild(const QString& name) const
{
    return !childText(name).isNull();
}

QString FilterRecord::childText(const QString& name) const
{
    for (int i = int(children.size()) - 1; i >= 0; --i) {
        if (children[i].name == name)
            return children[i].text.isNull() ? QStringLiteral("") : children[i].text;
    }
    return QString();
}

FilterRecord FilterRecord::withChild(const QString& name, const QString& text) const
{
    FilterRecord copy = withoutChild(name);
    copy.children.append({name, text});
    return copy;
}

FilterRecord FilterRecord::withoutChild(const QString& name) const
{
    FilterRecord copy = *this;
    copy.children.erase(std::remove_if(copy.children.begin(), copy.children.end(),
                                       [&](const Child& c) { return c.name == name; }),
                        copy.children.end());
    return copy;
}

bool FilterRecord::operator==(const FilterRecord& other) const
{
    if (tag != other.tag || attributes.size() != other.attributes.size() ||
        children.size() != other.children.size())
        return false;
    for (int i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name != other.attributes[i].name ||
            attributes[i].value != other.attributes[i].value)
            return false;
    }
    for (int i = 0; i < children.size(); ++i) {
        if (children[i].name != other.children[i].name ||
            children[i].text != other.children[i].text)
            return false;
    }
    return true;
}
