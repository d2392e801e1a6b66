#include "transformrecord.h"

#include "recordtext.h"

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
        RecordText::writeAttribute(&writer, formulaAttribute(),
                                   RecordText::storedExpression(*settings.formula));
    if (settings.range)
        RecordText::writeAttribute(&writer, rangeAttribute(),
                                   RecordText::storedExpression(*settings.range));
    writer.writeEndElement();
    return bytes;
}
