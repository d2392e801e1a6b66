#ifndef TOLMARA_FILTERFORM_H
#define TOLMARA_FILTERFORM_H

#include "tolmarawidgets_export.h"

class DataFilter;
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
     * Makes @p filter take over the values typed into its open form, if it has one.
     *
     * The filter interface has no operation for this: a filter takes its form's values
     * only as the first step of apply(). So the filter is applied to an empty grid, which
     * takes them over and computes nothing that is kept, and a save, a load or a switch
     * to another filter keeps what the user typed. An error of the filter's expressions
     * is not reported here; it shows when the chain is applied for real.
     */
    static void takeOverValues(DataFilter& filter);
};

#endif
