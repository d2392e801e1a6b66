#ifndef TOLMARA_GRIDTRANSFORM_H
#define TOLMARA_GRIDTRANSFORM_H

#include "datagrid.h"
#include "tolmaracore_export.h"
#include "variablemap.h"

#include <QtPlugin>

class DataFilter;

/**
 * The second face of a filter that changes the grid: the host hands it the grid as the
 * filters before it left it, with the variables they defined, and the filters after it
 * see the grid it returns. A filter offers it besides DataFilter; the host finds it with
 * of().
 *
 * A host that knows this interface calls transformGrid() where it would call
 * DataFilter::apply(); such a filter's apply() defines no variable.
 */
class TOLMARACORE_EXPORT GridTransform
{
public:
    virtual ~GridTransform();

    /**
     * The grid that the filters after this one see, made from @p grid and the table
     * @p variables, neither of which changes. Failures leave as exceptions, expression
     * faults as mu::ParserError, as from DataFilter::apply().
     */
    virtual DataGrid transformGrid(const DataGrid& grid, const VariableMap& variables) = 0;

    /** @p filter's grid transform, or null for a filter that leaves the grid alone. */
    static GridTransform* of(DataFilter* filter);
};

#define GridTransform_iid "tolmara.GridTransform/0.1"
Q_DECLARE_INTERFACE(GridTransform, GridTransform_iid)

#endif
