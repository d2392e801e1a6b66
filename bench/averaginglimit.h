#ifndef TOLMARA_AVERAGINGLIMIT_H
#define TOLMARA_AVERAGINGLIMIT_H

#include <cstddef>
#include <vector>

/**
 * The practical limit of an averaging run: the benchmark's ranges and values written
 * out by hand in C++, giving bit for bit the filter's slices. Vectorised, with each
 * vector lane one slice and every slice summed in ascending index order from +0.0:
 * slices per y take four vectors of rows abreast, each square of rows transposed so that
 * a vector holds one column of them; slices per x add eight rows per pass, reading eight
 * streams of memory. Ranges that need every point test every point with the same
 * comparisons and add 0.0 where they do not select, which leaves a sum (never -0.0) as it
 * is. The loops are compiled on their own at -O3, once for SSE2 and once for AVX2, and
 * AVX2 is taken where the processor has it (TOLMARA_VECTOR=sse2 chooses SSE2).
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

    /** A plain sum over @p count doubles, several vectors at once: the cost of reading them. */
    static double sum(const double* values, std::size_t count);

    /** The instruction set of the loops in use: "AVX2" or "SSE2". */
    static const char* instructionSet();
};

#endif
