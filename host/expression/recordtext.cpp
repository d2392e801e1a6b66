#include "recordtext.h"

#include "parsertext.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParser.h>

namespace {

// The index of the first character at or after @p from that XML 1.0 cannot hold, or -1.
qsizetype nextUnstorable(const QString& text, qsizetype from)
{
    const qsizetype size = text.size();
    for (qsizetype i = from; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20) {
            if (c != u'\t' && c != u'\n' && c != u'\r')
                return i;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode()))
                ++i;
            else
                return i;
        } else if (QChar::isLowSurrogate(c) || c == 0xfffe || c == 0xffff) {
            return i;
        }
    }
    return -1;
}

} // namespace

int RecordText::firstUnstorableCharacter(const QString& text)
{
    return int(nextUnstorable(text, 0));
}

QString RecordText::storable(const QString& text)
{
    QString result = text;
    for (qsizetype at = nextUnstorable(result, 0); at >= 0; at = nextUnstorable(result, at + 1)) {
        const char16_t c = result.at(at).unicode();
        result[at] =
            c == u'\v' || c == u'\f' ? QChar(QLatin1Char(' ')) : QChar(QChar::ReplacementCharacter);
    }
    return result;
}

QString RecordText::storedExpression(const QString& typed)
{
    return ParserText::reported(typed);
}

QString RecordText::typedExpression(const QString& stored)
{
    return ParserText::typed(stored);
}

void RecordText::writeAttribute(QXmlStreamWriter* writer, const QString& name, const QString& value)
{
    // The writer would drop a value holding such characters whole, or even emit a
    // document that no reader accepts.
    writer->writeAttribute(name, storable(value));
}

void RecordText::writeExpressionAttribute(QXmlStreamWriter* writer, const QString& name,
                                          const mu::Parser& parser)
{
    writeAttribute(writer, name, QString::fromStdString(parser.GetExpr()));
}

void RecordText::writeIntAttribute(QXmlStreamWriter* writer, const QString& name, int value)
{
    writer->writeAttribute(name, QString::number(value, 10));
}

void RecordText::writeTextElement(QXmlStreamWriter* writer, const QString& name,
                                  const QString& text)
{
    const QString stored = storable(text);
    writer->writeStartElement(name);
    const QChar cr = QLatin1Char('\r');
    qsizetype start = 0;
    for (qsizetype at = stored.indexOf(cr); at >= 0; at = stored.indexOf(cr, start)) {
        if (at > start)
            writer->writeCharacters(stored.mid(start, at - start));
        writer->writeEntityReference(QStringLiteral("#13"));
        start = at + 1;
    }
    if (start < stored.size())
        writer->writeCharacters(stored.mid(start));
    writer->writeEndElement();
}

bool RecordText::readStringAttribute(QXmlStreamReader* reader, const QString& name, QString& target)
{
    const QStringView value = reader->attributes().value(name);
    if (value.isNull())
        return false;
    target = value.toString();
    return true;
}

bool RecordText::readExpressionAttribute(QXmlStreamReader* reader, const QString& name,
                                         mu::Parser& parser)
{
    QString text;
    if (!readStringAttribute(reader, name, text))
        return false;
    // Dropping the blank the parser appended keeps a saved and reloaded expression the
    // same length.
    parser.SetExpr(typedExpression(text).toStdString());
    return true;
}

bool RecordText::readIntAttribute(QXmlStreamReader* reader, const QString& name, int& target)
{
    QString text;
    if (!readStringAttribute(reader, name, text))
        return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return false;
    target = value;
    return true;
}

QString RecordText::nextChildElement(QXmlStreamReader* reader, const QSet<QString>& wantedNames)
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

QString RecordText::nextChildElement(QXmlStreamReader* reader, const QString& name)
{
    return nextChildElement(reader, QSet<QString>{name});
}
