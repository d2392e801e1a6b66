#include "xmlroutines.h"

#include "rangevariablerecord.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParser.h>

void writeExpressionAttribute(QXmlStreamWriter* writer, const QString& attributeName,
                              const mu::Parser& parser)
{
    RangeVariableRecord::writeAttribute(writer, attributeName,
                                        QString::fromStdString(parser.GetExpr()));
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
    // Dropping the blank the parser appended keeps a saved and reloaded expression the
    // same length.
    parser.SetExpr(RangeVariableRecord::typedExpression(text).toStdString());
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

QString nextChildElement(QXmlStreamReader* reader, const QString& name)
{
    return nextChildElement(reader, QSet<QString>{name});
}
