#include "rangevariablerecord.h"

#include "recordtext.h"

#include <QBuffer>
#include <QXmlStreamWriter>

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

QByteArray RangeVariableRecord::element(const Settings& settings)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tagName());
    if (settings.name)
        RecordText::writeAttribute(&writer, nameAttribute(), *settings.name);
    if (settings.range)
        RecordText::writeAttribute(&writer, rangeAttribute(),
                                   RecordText::storedExpression(*settings.range));
    if (settings.value)
        RecordText::writeAttribute(&writer, expressionAttribute(),
                                   RecordText::storedExpression(*settings.value));
    if (settings.type)
        writer.writeAttribute(typeAttribute(), QString::number(*settings.type));
    const std::optional<int> definition =
        settings.definition
            ? settings.definition
            : (settings.pastedText ? std::optional<int>(number(Definition::Typed)) : std::nullopt);
    if (definition)
        writer.writeAttribute(definitionAttribute(), QString::number(*definition));
    if (settings.pastedText)
        RecordText::writeTextElement(&writer, pastedElement(), *settings.pastedText);
    writer.writeEndElement();
    return bytes;
}
