#include "measurerecord.h"

#include "recordtext.h"

#include <QBuffer>
#include <QXmlStreamWriter>

std::optional<MeasureRecord::Type> MeasureRecord::typeOfNumber(int number)
{
    for (const Type type : {Type::Row, Type::Col, Type::Single}) {
        if (MeasureRecord::number(type) == number)
            return type;
    }
    return std::nullopt;
}

std::optional<MeasureRecord::Type> MeasureRecord::typeOfKindName(const QString& kindName)
{
    if (kindName == QLatin1String("row"))
        return Type::Row;
    if (kindName == QLatin1String("col"))
        return Type::Col;
    if (kindName == QLatin1String("single"))
        return Type::Single;
    return std::nullopt;
}

QByteArray MeasureRecord::element(const Settings& settings)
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
    if (settings.statistic)
        RecordText::writeAttribute(&writer, statisticAttribute(), *settings.statistic);
    writer.writeEndElement();
    return bytes;
}
