#include "chainrun.h"

#include "datafilter.h"
#include "filterchain.h"
#include "gridtransform.h"

#include <QElapsedTimer>

ChainRun::Outcome ChainRun::run(const FilterChain& chain, const DataGrid& grid, int count,
                                const Observer& afterEach)
{
    if (!afterEach)
        return run(chain, grid, count, ResultObserver());
    return run(chain, grid, count,
               [&afterEach](int index, DataFilter* filter, qint64 nanoseconds, const DataGrid& seen,
                            const DataGrid&, const VariableMap& variables) {
                   afterEach(index, filter, nanoseconds, seen, variables);
               });
}

ChainRun::Outcome ChainRun::run(const FilterChain& chain, const DataGrid& grid, int count,
                                const ResultObserver& afterEach)
{
    Outcome outcome;
    outcome.grid = grid;
    const int end = count < 0 || count > chain.count() ? chain.count() : count;
    for (int i = 0; i < end; ++i) {
        DataFilter* filter = chain.at(i);
        QElapsedTimer timer;
        timer.start();
        // The grid this filter sees; a transform's result replaces it for the next one.
        const DataGrid seen = outcome.grid;
        try {
            if (GridTransform* transform = GridTransform::of(filter))
                outcome.grid = transform->transformGrid(seen, outcome.variables);
            else
                filter->apply(seen, outcome.variables);
        } catch (...) {
            outcome.failedIndex = i;
            outcome.error = std::current_exception();
            return outcome;
        }
        const qint64 elapsed = timer.nsecsElapsed();
        if (afterEach)
            afterEach(i, filter, elapsed, seen, outcome.grid, outcome.variables);
    }
    return outcome;
}
