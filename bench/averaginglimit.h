#ifndef TOLMARA_AVERAGINGLIMIT_H
#define TOLMARA_AVERAGINGLIMIT_H

#include <cstddef>
#include <vector>

/**
 * The practical limit of an averaging run: the benchmark's ranges and values written
 * out by hand in C++, giving bit for bit the filter's slices. The selected x of a band
 * are summed as contiguous runs, eight slices per y at once (independent sums, each in
 * ascending x), slices per x row after row; ranges that need every point test every
 * point with the same comparisons and add 0.0 where they do not select, which leaves a
 * sum (never -0.0) as it is. Compiled on its own at -O3.
 */
class AveragingLimit
{
public:
    enum class Range
    {
        XBand,      ///< lower < x and x < upper
        YBand,      ///< lower < y and y < upper
        ZAbove,     ///< z > lower
        XPlusYAbove ///< x + y > lower
    };
    enum class Value
    {
        Z,
        ZSquared,
        Log10Z
    };

    struct Slices
    {
        std::vector<double> means;
        std::vector<int> counts;
    };

    /**
     * The slices over the grid of @p nx × @p ny points (z x fastest): one per x value
     * when @p perX is set, otherwise one per y value.
     */
    static Slices run(const double* xs, int nx, const double* ys, int ny, const double* z,
                      Range range, double lower, double upper, Value value, bool perX);

    /** A plain sum over @p count doubles, eight at once: the cost of reading them. */
    static double sum(const double* values, std::size_t count);
};

#endif
