#include "filterform.h"

#include "datafilter.h"
#include "datagrid.h"
#include "formmodule.h"
#include "formvalues.h"
#include "gridtransform.h"
#include "variablemap.h"

#include <QWidget>

QWidget* FilterForm::open(DataFilter& filter)
{
    return open(filter, nullptr);
}

QWidget* FilterForm::open(DataFilter& filter, QString* failure)
{
    // A plug-in's form comes from its form module, which says why it cannot be had.
    FormModule::clearError();
    QWidget* form = filter.createWidget();
    filter.settingsWidget = form;
    if (failure)
        *failure = form ? QString() : FormModule::lastError();
    return form;
}

void FilterForm::takeOverValues(DataFilter& filter)
{
    if (!filter.settingsWidget)
        return;
    if (FormValues* face = FormValues::of(&filter)) {
        face->takeFormValues();
        return;
    }
    VariableMap scratch;
    try {
        filter.apply(DataGrid(), scratch);
    } catch (...) {
        // Shown when the chain is applied for real.
    }
}

void FilterForm::offerVariables(DataFilter& filter, const DataGrid& grid,
                                const VariableMap& variables)
{
    if (FormValues* face = FormValues::of(&filter)) {
        face->offerVariables(variables);
        return;
    }
    if (!GridTransform::of(&filter))
        return;
    // Such a filter's apply() only checks its expressions against the table it will
    // see, and defines nothing.
    VariableMap seen = variables;
    try {
        filter.apply(grid, seen);
    } catch (...) {
        // The editors show what is wrong; applying the chain names the filter.
    }
}
