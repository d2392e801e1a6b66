#ifndef TOLMARA_FILTERPROBE_H
#define TOLMARA_FILTERPROBE_H

#include "datagrid.h"
#include "filterdescription.h"
#include "filterrecord.h"
#include "tolmaradiagnostics_export.h"
#include "variable.h"
#include "variablemap.h"

#include <QVector>

#include <memory>

class DataFilter;

/**
 * Probe filters: new filters of a filter's own kind, read from a record, that the
 * diagnostics apply or write back to learn what the filter does, without ever touching
 * the filter itself.
 */
class TOLMARADIAGNOSTICS_EXPORT FilterProbe
{
public:
    /**
     * A new filter made by @p kind's factory and read from @p record; null when the
     * factory makes none. Throws what the filter's reading throws.
     */
    static std::unique_ptr<DataFilter> make(const DataFilter& kind, const FilterRecord& record);

    /**
     * Applies a probe made from @p record to @p grid and returns the one variable it
     * defined (an empty single value if it defined none). Throws what apply() throws.
     */
    static Variable apply(const DataFilter& kind, const FilterRecord& record, const DataGrid& grid);

    /**
     * Applies a probe made from @p record to @p grid with a copy of @p variables, for
     * the errors it throws alone.
     */
    static void check(const DataFilter& kind, const FilterRecord& record, const DataGrid& grid,
                      const VariableMap& variables);

    /**
     * The grid that a probe made from @p record makes of @p grid through its
     * GridTransform face; @p grid itself for a kind without one. Throws what
     * transformGrid() throws.
     */
    static DataGrid transform(const DataFilter& kind, const FilterRecord& record,
                              const DataGrid& grid, const VariableMap& variables);

    /** What a probe made from @p record writes back; an empty record if none is made. */
    static FilterRecord writtenBack(const DataFilter& kind, const FilterRecord& record);

    /**
     * What a probe writes back after reading @p first and then @p second: shows whether
     * @p second's values replace those of @p first.
     */
    static FilterRecord writtenBackAfter(const DataFilter& kind, const FilterRecord& first,
                                         const FilterRecord& second);

    /** @p record with each of @p settings set. */
    static FilterRecord with(const FilterRecord& record,
                             const QVector<FilterDescription::Setting>& settings);
};

#endif
