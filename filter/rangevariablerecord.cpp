#include "rangevariablerecord.h"

#include "recordtext.h"

#include <QBuffer>
#include <QXmlStreamWriter>

Variable::Kind RangeVariableRecord::kindOfType(int type)
{
    switch (type) {
    case 0:
        return Variable::Row;
    case 1:
        return Variable::Col;
    default:
        return Variable::Single;
    }
}

int RangeVariableRecord::typeOfKindName(const QString& kindName)
{
    for (int type = 0; type <= 2; ++type) {
        if (kindName == QLatin1String(Variable::kindName(kindOfType(type))))
            return type;
    }
    return -1;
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
            : (settings.pastedText ? std::optional<int>(pastedValuesDefinition) : std::nullopt);
    if (definition)
        writer.writeAttribute(definitionAttribute(), QString::number(*definition));
    if (settings.pastedText)
        RecordText::writeTextElement(&writer, pastedElement(), *settings.pastedText);
    writer.writeEndElement();
    return bytes;
}
