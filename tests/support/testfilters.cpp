#include "testfilters.h"

#include <QFormLayout>
#include <QLabel>
#include <QWidget>
#include <QXmlStreamReader>

#include <stdexcept>

void TestFilters::read(RangeVariableFilter& filter, const RangeVariableRecord::Settings& settings)
{
    QXmlStreamReader reader(RangeVariableRecord::element(settings));
    reader.readNextStartElement();
    filter.unserializeFromXml(&reader);
    if (reader.hasError() || !reader.isEndElement())
        throw std::logic_error("the filter did not read its element to the end");
}

std::unique_ptr<RangeVariableFilter>
TestFilters::make(const RangeVariableRecord::Settings& settings)
{
    auto filter = std::make_unique<RangeVariableFilter>();
    read(*filter, settings);
    return filter;
}

QWidget* TestFilters::formField(QWidget* form, const QString& label)
{
    auto* layout = form ? qobject_cast<QFormLayout*>(form->layout()) : nullptr;
    if (!layout)
        return nullptr;
    for (int row = 0; row < layout->rowCount(); ++row) {
        QLayoutItem* labelItem = layout->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* fieldItem = layout->itemAt(row, QFormLayout::FieldRole);
        auto* rowLabel = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        if (rowLabel && rowLabel->text() == label && fieldItem)
            return fieldItem->widget();
    }
    return nullptr;
}
