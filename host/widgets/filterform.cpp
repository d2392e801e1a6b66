#include "filterform.h"

#include "datafilter.h"

#include <QWidget>

QWidget* FilterForm::open(DataFilter& filter)
{
    QWidget* form = filter.createWidget();
    filter.settingsWidget = form;
    return form;
}
