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
};

#endif
