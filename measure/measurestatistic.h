#ifndef TOLMARA_MEASURESTATISTIC_H
#define TOLMARA_MEASURESTATISTIC_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/**
 * The statistics a "Measure a region" filter computes over the selected points of a
 * slice, with the names documents, the runner and Python use for them.
 */
class MeasureStatistic
{
public:
    enum class Kind
    {
        Mean,
        Sum,
        Count,
        Min,
        Max,
        Median,
        Std,
        Integral,
        IntegralAboveLine,
        PeakAboveLine,
        Argmax,
        Argmin
    };

    /** The name of @p kind: "mean", "sum", ..., "integral_above_line", "argmin". */
    static std::string name(Kind kind);

    /** The statistic called @p name (exactly, in lower case), or nothing. */
    static std::optional<Kind> fromName(std::string_view name);

    /** Every statistic's name, in the order of Kind. */
    static std::vector<std::string> names();

    /**
     * The message for a statistic name that is none of ours:
     * unknown statistic "NAME"; the statistics are mean, sum, ..., argmin
     */
    static std::string unknownMessage(std::string_view name);

    /** True for argmax and argmin, which give a coordinate along a slice. */
    static bool givesCoordinate(Kind kind);

    /**
     * Empty when @p kind can make one number of the whole grid; otherwise the message
     * that refuses it (argmax and argmin have no single coordinate to give).
     */
    static std::string singleValueRefusal(Kind kind);
};

#endif
