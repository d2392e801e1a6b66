#include "rangevariablerecord.h"

#include "parsertext.h"

#include <QBuffer>
#include <QXmlStreamWriter>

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

QString RangeVariableRecord::text(Type type)
{
    return QString::number(number(type));
}

QString RangeVariableRecord::text(Definition definition)
{
    return QString::number(number(definition));
}

std::optional<RangeVariableRecord::Type> RangeVariableRecord::typeOfNumber(int number)
{
    for (const Type type : {Type::Row, Type::Col, Type::Single}) {
        if (RangeVariableRecord::number(type) == number)
            return type;
    }
    return std::nullopt;
}

Variable::Kind RangeVariableRecord::kindOfType(Type type)
{
    switch (type) {
    case Type::Row:
        return Variable::Row;
    case Type::Col:
        return Variable::Col;
    case Type::Single:
        break;
    }
    return Variable::Single;
}

Variable::Kind RangeVariableRecord::kindOfType(int type)
{
    return kindOfType(typeOfNumber(type).value_or(Type::Single));
}

std::optional<RangeVariableRecord::Type>
RangeVariableRecord::typeOfKindName(const QString& kindName)
{
    for (const Type type : {Type::Row, Type::Col, Type::Single}) {
        if (kindName == QLatin1String(Variable::kindName(kindOfType(type))))
            return type;
    }
    return std::nullopt;
}

QString RangeVariableRecord::storedExpression(const QString& typed)
{
    return ParserText::reported(typed);
}

QString RangeVariableRecord::typedExpression(const QString& stored)
{
    return ParserText::typed(stored);
}

int RangeVariableRecord::firstUnstorableCharacter(const QString& text)
{
    return int(nextUnstorable(text, 0));
}

QString RangeVariableRecord::storable(const QString& text)
{
    QString result = text;
    for (qsizetype at = nextUnstorable(result, 0); at >= 0; at = nextUnstorable(result, at + 1)) {
        const char16_t c = result.at(at).unicode();
        result[at] =
            c == u'\v' || c == u'\f' ? QChar(QLatin1Char(' ')) : QChar(QChar::ReplacementCharacter);
    }
    return result;
}

void RangeVariableRecord::writeAttribute(QXmlStreamWriter* writer, const QString& name,
                                         const QString& value)
{
    // The writer would drop a value holding such characters whole, or even emit a
    // document that no reader accepts.
    writer->writeAttribute(name, storable(value));
}

void RangeVariableRecord::writeTextElement(QXmlStreamWriter* writer, const QString& name,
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

QByteArray RangeVariableRecord::element(const Settings& settings)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tagName());
    if (settings.name)
        writeAttribute(&writer, nameAttribute(), *settings.name);
    if (settings.range)
        writeAttribute(&writer, rangeAttribute(), storedExpression(*settings.range));
    if (settings.value)
        writeAttribute(&writer, expressionAttribute(), storedExpression(*settings.value));
    if (settings.type)
        writer.writeAttribute(typeAttribute(), QString::number(*settings.type));
    const std::optional<int> definition =
        settings.definition
            ? settings.definition
            : (settings.pastedText ? std::optional<int>(number(Definition::Typed)) : std::nullopt);
    if (definition)
        writer.writeAttribute(definitionAttribute(), QString::number(*definition));
    if (settings.pastedText)
        writeTextElement(&writer, pastedElement(), *settings.pastedText);
    writer.writeEndElement();
    return bytes;
}
