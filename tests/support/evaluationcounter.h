#ifndef TOLMARA_EVALUATIONCOUNTER_H
#define TOLMARA_EVALUATIONCOUNTER_H

#include <string>

#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"

// Shared set-up of the averaging tests: expressions and variable type of a filter, and
// two functions, countRange() and countValue(), that count how often they are called.
class EvaluationCounter
{
public:
    static inline int rangeCalls = 0;
    static inline int valueCalls = 0;

    static double countRange(double v)
    {
        ++rangeCalls;
        return v;
    }
    static double countValue(double v)
    {
        ++valueCalls;
        return v;
    }

    /** Defines the counting functions on the filter's parsers and resets the counts. */
    static void install(RangeVariableFilter& filter, bool optimisable)
    {
        RangeVariableFilterInspector::rangeParser(filter).DefineFun("countRange", countRange,
                                                                    optimisable);
        RangeVariableFilterInspector::valueParser(filter).DefineFun("countValue", countValue,
                                                                    optimisable);
        rangeCalls = 0;
        valueCalls = 0;
    }

    static void setUp(RangeVariableFilter& filter, const std::string& range,
                      const std::string& value, int type)
    {
        RangeVariableFilterInspector::rangeParser(filter).SetExpr(range);
        RangeVariableFilterInspector::valueParser(filter).SetExpr(value);
        RangeVariableFilterInspector::variableType(filter) = type;
    }
};

#endif
