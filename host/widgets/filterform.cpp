#include "filterform.h"

#include "datafilter.h"
#include "datagrid.h"
#include "variablemap.h"

#include <QWidget>

QWidget* FilterForm::open(DataFilter& filter)
{
    QWidget* form = filter.createWidget();
    filter.settingsWidget = form;
    return form;
}

void FilterForm::takeOverValues(DataFilter& filter)
{
    if (!filter.settingsWidget)
        return;
    VariableMap scratch;
    try {
        filter.apply(DataGrid(), scratch);
    } catch (...) {
        // Shown when the chain is applied for real.
    }
}
