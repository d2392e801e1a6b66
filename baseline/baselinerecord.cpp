#include "baselinerecord.h"

#include "escapedtext.h"
#include "numbertext.h"
#include "recordtext.h"

#include <QBuffer>
#include <QXmlStreamWriter>

QString BaselineRecord::alongName(Along along)
{
    return along == Along::Y ? QStringLiteral("y") : QStringLiteral("x");
}

bool BaselineRecord::alongFromName(const QString& name, Along* along)
{
    if (name == QLatin1String("x"))
        *along = Along::X;
    else if (name == QLatin1String("y"))
        *along = Along::Y;
    else
        return false;
    return true;
}

QString BaselineRecord::outputName(Output output)
{
    return output == Output::Baseline ? QStringLiteral("baseline") : QStringLiteral("subtract");
}

bool BaselineRecord::outputFromName(const QString& name, Output* output)
{
    if (name == QLatin1String("subtract"))
        *output = Output::Subtract;
    else if (name == QLatin1String("baseline"))
        *output = Output::Baseline;
    else
        return false;
    return true;
}

QString BaselineRecord::unknownAlongMessage(const QString& name)
{
    return QStringLiteral("along \"%1\": use x or y").arg(EscapedText::of(name));
}

QString BaselineRecord::unknownOutputMessage(const QString& name)
{
    return QStringLiteral("output \"%1\": use subtract or baseline").arg(EscapedText::of(name));
}

QVector<QPair<QString, QString>> BaselineRecord::parameters(const BaselineSettings& settings)
{
    QVector<QPair<QString, QString>> result;
    for (std::string_view key : BaselineSettings::parameterKeys(settings.method)) {
        QString value;
        if (key == BaselineSettings::degreeKey)
            value = QString::number(settings.degree);
        else if (key == BaselineSettings::iterationsKey)
            value = QString::number(settings.iterations);
        else if (key == BaselineSettings::lamKey)
            value = NumberText::shortestText(settings.lam);
        else if (key == BaselineSettings::pKey)
            value = NumberText::shortestText(settings.p);
        result.append({QString::fromLatin1(key.data(), qsizetype(key.size())), value});
    }
    return result;
}

QStringList BaselineRecord::attributes(BaselineMethod method)
{
    QStringList names{methodAttribute()};
    for (std::string_view key : BaselineSettings::parameterKeys(method))
        names.append(QString::fromLatin1(key.data(), qsizetype(key.size())));
    names << rangeAttribute() << alongAttribute() << outputAttribute();
    return names;
}

QByteArray BaselineRecord::element(const Settings& settings)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tagName());
    const std::string_view method = BaselineSettings::methodName(settings.baseline.method);
    writer.writeAttribute(methodAttribute(),
                          QString::fromLatin1(method.data(), qsizetype(method.size())));
    for (const auto& parameter : parameters(settings.baseline))
        writer.writeAttribute(parameter.first, parameter.second);
    if (settings.range)
        RecordText::writeAttribute(&writer, rangeAttribute(),
                                   RecordText::storedExpression(*settings.range));
    if (settings.along)
        writer.writeAttribute(alongAttribute(), alongName(*settings.along));
    if (settings.output)
        writer.writeAttribute(outputAttribute(), outputName(*settings.output));
    writer.writeEndElement();
    return bytes;
}
