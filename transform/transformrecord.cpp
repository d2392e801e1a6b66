#include "transformrecord.h"

#include "rangevariablerecord.h"

#include <QBuffer>
#include <QXmlStreamWriter>

QByteArray TransformRecord::element(const Settings& settings)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tagName());
    if (settings.formula)
        RangeVariableRecord::writeAttribute(
            &writer, formulaAttribute(), RangeVariableRecord::storedExpression(*settings.formula));
    if (settings.range)
        RangeVariableRecord::writeAttribute(&writer, rangeAttribute(),
                                            RangeVariableRecord::storedExpression(*settings.range));
    writer.writeEndElement();
    return bytes;
}
