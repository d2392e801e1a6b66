#ifndef TOLMARA_EVALUATIONCOUNTER_H
#define TOLMARA_EVALUATIONCOUNTER_H

#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "rangevariablerecord.h"
#include "testfilters.h"

#include <string>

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

    /**
     * Defines the counting functions on the filter's parsers and resets the counts. The
     * parsers have no public face for this; the inspector reaches them.
     */
    static void install(RangeVariableFilter& filter, bool optimisable)
    {
        RangeVariableFilterInspector::rangeParser(filter).DefineFun("countRange", countRange,
                                                                    optimisable);
        RangeVariableFilterInspector::valueParser(filter).DefineFun("countValue", countValue,
                                                                    optimisable);
        rangeCalls = 0;
        valueCalls = 0;
    }

    /** Sets the filter's expressions and variable type through its record. */
    static void setUp(RangeVariableFilter& filter, const std::string& range,
                      const std::string& value, int type)
    {
        RangeVariableRecord::Settings settings;
        settings.range = QString::fromStdString(range);
        settings.value = QString::fromStdString(value);
        settings.type = type;
        TestFilters::read(filter, settings);
    }
};

#endif
