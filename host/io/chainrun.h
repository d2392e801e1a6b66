#ifndef TOLMARA_CHAINRUN_H
#define TOLMARA_CHAINRUN_H

#include "datagrid.h"
#include "tolmaraio_export.h"
#include "variablemap.h"

#include <QtGlobal>

#include <exception>
#include <functional>

class DataFilter;
class FilterChain;

/**
 * Runs a filter chain over a grid: the filters in order, one variable table for all.
 * Each filter sees the grid as the filters before it left it (a filter with a
 * GridTransform face hands on the grid it makes) and the variables they defined.
 * Every program runs its chains here.
 */
class TOLMARAIO_EXPORT ChainRun
{
public:
    struct Outcome
    {
        /** The grid as the filters that ran left it. */
        DataGrid grid;
        /** The variables the filters that ran defined. */
        VariableMap variables;
        /** The position (from 0) of the filter that failed, or -1. */
        int failedIndex = -1;
        /** What the failed filter threw; rethrow it to tell what it was. */
        std::exception_ptr error;

        bool ok() const { return failedIndex < 0; }
    };

    /**
     * Called after each filter that succeeded, with its position, its time, the grid it
     * was applied to and the variables defined so far.
     */
    using Observer = std::function<void(int index, DataFilter* filter, qint64 nanoseconds,
                                        const DataGrid& grid, const VariableMap& variables)>;
    /** The same, also with the grid the filter left: its own result for a transform. */
    using ResultObserver =
        std::function<void(int index, DataFilter* filter, qint64 nanoseconds, const DataGrid& grid,
                           const DataGrid& result, const VariableMap& variables)>;

    /**
     * Runs the first @p count filters of @p chain (all when @p count is negative or
     * beyond the chain) over @p grid. Stops at the first filter that throws; the
     * outcome then holds the grid and variables as the filters before it left them.
     * Throws nothing itself; @p afterEach may.
     */
    static Outcome run(const FilterChain& chain, const DataGrid& grid, int count = -1,
                       const Observer& afterEach = Observer());
    static Outcome run(const FilterChain& chain, const DataGrid& grid, int count,
                       const ResultObserver& afterEach);
};

#endif
