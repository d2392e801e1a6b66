#include "xmlroutines.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParser.h>

QString xmlStorableText(const QString& text)
{
    QString result = text;
    const qsizetype size = result.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = result.at(i).unicode();
        if (c < 0x20) {
            if (c == u'\v' || c == u'\f')
                result[i] = QLatin1Char(' ');
            else if (c != u'\t' && c != u'\n' && c != u'\r')
                result[i] = QChar::ReplacementCharacter;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 < size && QChar::isLowSurrogate(result.at(i + 1).unicode()))
                ++i;
            else
                result[i] = QChar::ReplacementCharacter;
        } else if (QChar::isLowSurrogate(c) || c == 0xfffe || c == 0xffff) {
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result;
}

void writeTextAttribute(QXmlStreamWriter* writer, const QString& attributeName,
                        const QString& value)
{
    // The writer would drop a value holding such characters whole, or even emit a
    // document that no reader accepts.
    writer->writeAttribute(attributeName, xmlStorableText(value));
}

void writeTextElement(QXmlStreamWriter* writer, const QString& elementName, const QString& text)
{
    const QString storable = xmlStorableText(text);
    writer->writeStartElement(elementName);
    // Readers turn a literal carriage return (and CR LF) into a line feed; only a
    // character reference brings it back.
    const QChar cr = QLatin1Char('\r');
    qsizetype start = 0;
    for (qsizetype at = storable.indexOf(cr); at >= 0; at = storable.indexOf(cr, start)) {
        if (at > start)
            writer->writeCharacters(storable.mid(start, at - start));
        writer->writeEntityReference(QStringLiteral("#13"));
        start = at + 1;
    }
    if (start < storable.size())
        writer->writeCharacters(storable.mid(start));
    writer->writeEndElement();
}

void writeExpressionAttribute(QXmlStreamWriter* writer, const QString& attributeName,
                              const mu::Parser& parser)
{
    writeTextAttribute(writer, attributeName, QString::fromStdString(parser.GetExpr()));
}

void writeIntAttribute(QXmlStreamWriter* writer, const QString& attributeName, int value)
{
    writer->writeAttribute(attributeName, QString::number(value, 10));
}

bool readStringAttribute(QXmlStreamReader* reader, const QString& attributeName, QString& target)
{
    const QStringView value = reader->attributes().value(attributeName);
    if (value.isNull())
        return false;
    target = value.toString();
    return true;
}

bool readExpressionAttribute(QXmlStreamReader* reader, const QString& attributeName,
                             mu::Parser& parser)
{
    QString text;
    if (!readStringAttribute(reader, attributeName, text))
        return false;
    // Written expressions carry the blank the parser appends to every expression;
    // dropping it here keeps a saved and reloaded expression the same length.
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    parser.SetExpr(text.toStdString());
    return true;
}

bool readIntAttribute(QXmlStreamReader* reader, const QString& attributeName, int& target)
{
    QString text;
    if (!readStringAttribute(reader, attributeName, text))
        return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return false;
    target = value;
    return true;
}

QString nextChildElement(QXmlStreamReader* reader, const QSet<QString>& wantedNames)
{
    int depth = 1;
    while (!reader->atEnd() && depth > 0) {
        switch (reader->readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader->name().toString();
            if (depth == 1 && wantedNames.contains(name))
                return name;
            ++depth;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return QString();
}

QString nextChildElement(QXmlStreamReader* reader, const QString& firstName,
                         const QString& secondName, const QString& thirdName)
{
    QSet<QString> wanted{firstName};
    if (!secondName.isEmpty())
        wanted.insert(secondName);
    if (!thirdName.isEmpty())
        wanted.insert(thirdName);
    return nextChildElement(reader, wanted);
}
