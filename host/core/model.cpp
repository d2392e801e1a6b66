#include "model.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

Model::~Model() = default;

void Model::serializeToXml(QXmlStreamWriter* writer, const QString& tagName)
{
    writer->writeStartElement(tagName);
    serializeAttributes(writer);
    serializeComponents(writer);
    writer->writeEndElement();
}

void Model::serializeAttributes(QXmlStreamWriter*) {}

void Model::serializeComponents(QXmlStreamWriter*) {}

void Model::unserializeFromXml(QXmlStreamReader* reader)
{
    const QXmlStreamAttributes attributes = reader->attributes();
    for (const QXmlStreamAttribute& attribute : attributes)
        unserializeAttribute(attribute);
    while (reader->readNextStartElement())
        unserializeComponent(reader);
}

void Model::unserializeAttribute(const QXmlStreamAttribute&) {}

void Model::unserializeComponent(QXmlStreamReader* reader)
{
    reader->skipCurrentElement();
}
