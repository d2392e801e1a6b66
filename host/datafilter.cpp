#include "datafilter.h"

DataFilter::DataFilter(Factory* factory) : FactoryObject(factory) {}

DataFilter::~DataFilter() = default;

QWidget* DataFilter::makeSettingsWidget()
{
    QWidget* form = createWidget();
    settingsWidget = form;
    return form;
}
