#ifndef TOLMARA_FORMVALUES_H
#define TOLMARA_FORMVALUES_H

#include "tolmaracore_export.h"
#include "variablemap.h"

#include <QtPlugin>

class DataFilter;

/**
 * The face through which a host talks to a filter's open settings form without
 * applying the filter: takeFormValues() makes the filter take over what was typed into
 * the form (before a save, a load or a switch to another filter), offerVariables()
 * tells the form's editors which variables the filters before it define. A filter
 * offers it besides DataFilter; the host finds it with of().
 *
 * A kind without it takes its form's values only as the first step of apply(); the
 * host then falls back on applying it to an empty grid.
 */
class TOLMARACORE_EXPORT FormValues
{
public:
    virtual ~FormValues();

    /** Takes over the values of the open form; nothing without one. Throws nothing. */
    virtual void takeFormValues() = 0;
    /**
     * @p variables is the table the filter will see: its form's editors accept the
     * names in it that the filter's expressions can use. Throws nothing.
     */
    virtual void offerVariables(const VariableMap& variables) = 0;

    /** @p filter's face, or null for a kind without it. */
    static FormValues* of(DataFilter* filter);
};

#define FormValues_iid "tolmara.FormValues/0.1"
Q_DECLARE_INTERFACE(FormValues, FormValues_iid)

#endif
