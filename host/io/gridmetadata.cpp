#include "gridmetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Numbers as JSON, NaN and the infinities (JSON has none) as text.
QJsonValue numberJson(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

bool numberFromJson(const QJsonValue& value, double* number)
{
    if (value.isDouble()) {
        *number = value.toDouble();
        return true;
    }
    const QString text = value.toString();
    if (text == QLatin1String("nan"))
        *number = std::numeric_limits<double>::quiet_NaN();
    else if (text == QLatin1String("inf"))
        *number = std::numeric_limits<double>::infinity();
    else if (text == QLatin1String("-inf"))
        *number = -std::numeric_limits<double>::infinity();
    else
        return false;
    return true;
}

QJsonArray attributesJson(const GridMetadata::Attributes& attributes)
{
    QJsonArray list;
    for (const GridMetadata::Attribute& attribute : attributes) {
        QJsonObject object;
        object[QStringLiteral("name")] = attribute.name;
        if (attribute.isText) {
            object[QStringLiteral("text")] = attribute.text;
        } else {
            QJsonArray numbers;
            for (double value : attribute.numbers)
                numbers.append(numberJson(value));
            object[QStringLiteral("numbers")] = numbers;
            object[QStringLiteral("type")] = attribute.numberType;
        }
        list.append(object);
    }
    return list;
}

bool attributesFromJson(const QJsonValue& value, GridMetadata::Attributes* attributes)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue& entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        GridMetadata::Attribute attribute;
        attribute.name = object.value(QStringLiteral("name")).toString();
        if (attribute.name.isEmpty())
            return false;
        if (object.contains(QStringLiteral("numbers"))) {
            attribute.isText = false;
            attribute.numberType = object.value(QStringLiteral("type")).toInt();
            for (const QJsonValue& number : object.value(QStringLiteral("numbers")).toArray()) {
                double read = 0;
                if (!numberFromJson(number, &read))
                    return false;
                attribute.numbers.append(read);
            }
        } else {
            attribute.text = object.value(QStringLiteral("text")).toString();
        }
        attributes->append(attribute);
    }
    return true;
}

bool sameNumbers(const QVector<double>& a, const QVector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    }
    return true;
}

} // namespace

bool GridMetadata::Attribute::operator==(const Attribute& other) const
{
    return name == other.name && isText == other.isText && text == other.text &&
           numberType == other.numberType && sameNumbers(numbers, other.numbers);
}

bool GridMetadata::isEmpty() const
{
    return variableName.isEmpty() && xDimension.isEmpty() && yDimension.isEmpty() &&
           variableAttributes.isEmpty() && xAttributes.isEmpty() && yAttributes.isEmpty() &&
           fileAttributes.isEmpty();
}

const GridMetadata::Attribute* GridMetadata::find(const Attributes& attributes, const QString& name)
{
    for (const Attribute& attribute : attributes) {
        if (attribute.name == name)
            return &attribute;
    }
    return nullptr;
}

QString GridMetadata::text(const Attributes& attributes, const QString& name)
{
    const Attribute* attribute = find(attributes, name);
    return attribute && attribute->isText ? attribute->text : QString();
}

QByteArray GridMetadata::toJson() const
{
    QJsonObject object;
    object[QStringLiteral("variable")] = variableName;
    object[QStringLiteral("x_dimension")] = xDimension;
    object[QStringLiteral("y_dimension")] = yDimension;
    object[QStringLiteral("attributes")] = attributesJson(variableAttributes);
    object[QStringLiteral("x_attributes")] = attributesJson(xAttributes);
    object[QStringLiteral("y_attributes")] = attributesJson(yAttributes);
    object[QStringLiteral("file_attributes")] = attributesJson(fileAttributes);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool GridMetadata::fromJson(const QByteArray& json, GridMetadata* metadata)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    GridMetadata read;
    read.variableName = object.value(QStringLiteral("variable")).toString();
    read.xDimension = object.value(QStringLiteral("x_dimension")).toString();
    read.yDimension = object.value(QStringLiteral("y_dimension")).toString();
    if (!attributesFromJson(object.value(QStringLiteral("attributes")), &read.variableAttributes) ||
        !attributesFromJson(object.value(QStringLiteral("x_attributes")), &read.xAttributes) ||
        !attributesFromJson(object.value(QStringLiteral("y_attributes")), &read.yAttributes) ||
        !attributesFromJson(object.value(QStringLiteral("file_attributes")), &read.fileAttributes))
        return false;
    *metadata = read;
    return true;
}

bool GridMetadata::operator==(const GridMetadata& other) const
{
    return variableName == other.variableName && xDimension == other.xDimension &&
           yDimension == other.yDimension && variableAttributes == other.variableAttributes &&
           xAttributes == other.xAttributes && yAttributes == other.yAttributes &&
           fileAttributes == other.fileAttributes;
}
