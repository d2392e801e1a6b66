#ifndef TOLMARA_FILTERFORM_H
#define TOLMARA_FILTERFORM_H

#include "tolmarawidgets_export.h"
#include "variablemap.h"

#include <QString>

class DataFilter;
class DataGrid;
class QWidget;

/** The host's side of a filter's settings form. */
class TOLMARAWIDGETS_EXPORT FilterForm
{
public:
    /**
     * Asks @p filter for a new form (DataFilter::createWidget()) and records it as the
     * filter's settingsWidget, which becomes null by itself when the form is destroyed.
     * The caller owns the form.
     */
    static QWidget* open(DataFilter& filter);
    /**
     * As open(); when the filter gives no form, @p failure says why if it knows (its form
     * module is missing or broken, say: the message names the file), else it is empty.
     */
    static QWidget* open(DataFilter& filter, QString* failure);

    /**
     * Makes @p filter take over the values typed into its open form, if it has one, so
     * that a save, a load or a switch to another filter keeps what the user typed.
     *
     * A filter with the FormValues face is asked to. Any other takes its form's values
     * only as the first step of apply(), so it is applied to an empty grid, which takes
     * them over and computes nothing that is kept. An error of the filter's expressions
     * is not reported here; it shows when the chain is applied for real.
     */
    static void takeOverValues(DataFilter& filter);

    /**
     * Tells @p filter's form which variables the table it will see holds: @p variables,
     * defined by the filters before it on @p grid. A filter with the FormValues face is
     * told; a filter that changes the grid (GridTransform) without it checks its
     * expressions against them in apply(), on a copy of the table. Other filters' forms
     * need not know. Errors are not reported here.
     */
    static void offerVariables(DataFilter& filter, const DataGrid& grid,
                               const VariableMap& variables);
};

#endif
