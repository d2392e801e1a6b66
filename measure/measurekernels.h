#ifndef TOLMARA_MEASUREKERNELS_H
#define TOLMARA_MEASUREKERNELS_H

#include <cstddef>
#include <cstdint>

/**
 * The statistics' steps over a row of slices fed across (one slice per x value, each
 * taking its next point, all at one coordinate), vectorised: each vector lane is one
 * slice, so every slice still takes its points one after the other in ascending index
 * order and every sum is the double of the plain step's. The loops take @p n slices,
 * every one selected; a NaN value is skipped, as the plain steps skip it, by selecting
 * rather than branching.
 *
 * The loops are compiled twice, for SSE2 (every x86-64 processor) and for AVX2, and
 * the AVX2 ones are taken where the processor has AVX2. TOLMARA_VECTOR=sse2 in the
 * environment, read once, chooses the SSE2 loops; so does useInstructionSet(). No
 * multiply and add is fused.
 *
 * min and max expect the best value of a slice without kept points to be NaN.
 */
class MeasureKernels
{
public:
    enum class InstructionSet
    {
        Sse2,
        Avx2
    };

    /** The loops in use: AVX2 where the processor has it, unless SSE2 was asked for. */
    static InstructionSet instructionSetInUse();
    /** "AVX2" or "SSE2". */
    static const char* instructionSet();
    /** Uses the loops of @p set from now on (AVX2 only where the processor has it). */
    static bool useInstructionSet(InstructionSet set);

    /** sum[i] += values[i], ++count[i]. */
    static void addSums(double* sum, std::int64_t* count, const double* values, std::size_t n);
    /** The smallest value, first on ties, and its coordinate @p c. */
    static void addMins(double* best, double* bestAt, std::int64_t* count, const double* values,
                        double c, std::size_t n);
    /** The largest value, first on ties, and its coordinate @p c. */
    static void addMaxes(double* best, double* bestAt, std::int64_t* count, const double* values,
                         double c, std::size_t n);
    /**
     * The trapezoid from each slice's last kept point where that is at @p position - 1,
     * then the point at @p position, coordinate @p c, becomes the last kept one.
     */
    static void addTrapezoids(double* sum, std::int64_t* lastKept, double* lastCoordinate,
                              double* lastValue, std::uint8_t* hasArea, std::int64_t* count,
                              const double* values, double c, std::int64_t position, std::size_t n);

    /** What addRows() does at each kept point of a line. */
    enum class RowOperation
    {
        Sum,      ///< sum += v, the mean's, the sum's and the count's step
        Min,      ///< the smallest value, first on ties, and its coordinate
        Max,      ///< the largest value, first on ties, and its coordinate
        Trapezoid ///< the integral's step, as addTrapezoids() along the line
    };

    /**
     * The state of the lines addRows() takes, an entry per line, every one a double:
     * counts and positions (exact below 2^53) and hasArea (the number of trapezoids
     * added) too. lastPosition is the position of the line's last kept point.
     */
    struct RowState
    {
        double* sum;
        double* count;
        double* best;
        double* bestAt;
        double* lastPosition;
        double* lastCoordinate;
        double* lastValue;
        double* hasArea;
        /**
         * Min and Max: whether bestAt is wanted (argmin, argmax); where it is not, a run
         * may leave it as it was.
         */
        bool keepsBestAt = true;
    };

    /**
     * Which points of the lines addRows() keeps, beside those whose value is NaN: all
     * (test None), or those where test(selection, constant) holds, the selection being
     * the value itself (ofValues) or that of the selection lines. The comparisons are
     * the parser's: false with a NaN, but for NotEqual (so NotEqual with 0 is "not
     * zero, NaN counting as not zero").
     */
    struct RowSelection
    {
        enum Test
        {
            None,
            Less,
            LessOrEqual,
            Greater,
            GreaterOrEqual,
            Equal,
            NotEqual
        };
        Test test = None;
        double constant = 0;
        bool ofValues = false;
        const double* const* lines = nullptr;
        /**
         * Where not null, a line for each line taken (as many as addRows() takes) whose
         * points at the same x indices are fetched from memory while these are taken:
         * the rows of the next call. Only min and max over points taken whole fetch them.
         */
        const double* const* ahead = nullptr;
    };

    /**
     * The points from x index @p from to before @p to of @p lineCount lines side by side
     * (a multiple of 4, at most 16): lines[r][k] is the value of line r at x index k,
     * @p selection.lines[r][k] its selection (where the test reads them), coordinates[k]
     * its coordinate and @p position + k its position along the line. Each line takes
     * its points in ascending k, as the plain steps, in a vector lane of its own.
     */
    static void addRows(RowOperation operation, const double* const* lines,
                        const RowSelection& selection, int lineCount, int from, int to,
                        const double* coordinates, double position, RowState& state);

    /**
     * One number's smallest (@p operation Min) or largest (Max) value over @p rows rows
     * of @p z (row j from z + j * @p stride on): in each row the points from x index
     * runs[2u] to before runs[2u + 1] for each of the @p runCount runs (ascending, not
     * overlapping), kept where they pass @p test (a RowSelection::Test, on the value
     * itself) against @p constant and are not NaN. As the plain walk in index order
     * (rows outer) gives it: the first of equal values, so of zeros of either sign the
     * first; NaN where no point is kept.
     */
    static double bestOfRows(RowOperation operation, const double* z, std::ptrdiff_t stride,
                             int rows, const std::int32_t* runs, int runCount, int test,
                             double constant);

    /** The rows addRowsAcross() takes at once for Sum, Min and Max. */
    static constexpr int rowsAcross = 8;
    /**
     * The rows it takes at once for Trapezoid, whose state per slice (sum, last value,
     * coordinate and position, count, area flag) is the most to read and write a pass.
     */
    static constexpr int trapezoidRowsAcross = 16;
    /** The most rows addRowsAcross() takes at once, of any operation. */
    static constexpr int mostRowsAcross =
        trapezoidRowsAcross > rowsAcross ? trapezoidRowsAcross : rowsAcross;
    /** The rows addRowsAcross() takes at once for @p operation. */
    static constexpr int rowsAcrossOf(RowOperation operation)
    {
        return operation == RowOperation::Trapezoid ? trapezoidRowsAcross : rowsAcross;
    }

    /**
     * The state of slices fed across, an entry per slice (as SliceMeasures keeps it).
     * bestAt may be null where min and max need no coordinate (not argmin or argmax).
     */
    struct AcrossState
    {
        double* sum;
        std::int64_t* count;
        double* best;
        double* bestAt;
        std::int64_t* lastKept;
        double* lastCoordinate;
        double* lastValue;
        std::uint8_t* hasArea;
    };

    /**
     * The next rowsAcrossOf(@p operation) points of each of @p n slices fed across: point
     * r of slice i is lines[r][i], at @p coordinates[r] and position @p position + r along
     * the slice, taken in ascending r, and kept where it passes @p test (a RowSelection::Test)
     * against @p constant on its value and is not NaN. Sum (mean, sum, count), Min and
     * Max, as addSums(), addMins() and addMaxes(), and Trapezoid, as addTrapezoids().
     */
    static void addRowsAcross(RowOperation operation, const AcrossState& state,
                              const double* const* lines, const double* coordinates, int test,
                              double constant, std::int64_t position, std::size_t n);

    struct Path
    {
        const char* name;
        void (*addSums)(double*, std::int64_t*, const double*, std::size_t);
        void (*addMins)(double*, double*, std::int64_t*, const double*, double, std::size_t);
        void (*addMaxes)(double*, double*, std::int64_t*, const double*, double, std::size_t);
        void (*addTrapezoids)(double*, std::int64_t*, double*, double*, std::uint8_t*,
                              std::int64_t*, const double*, double, std::int64_t, std::size_t);
        void (*addRows)(RowOperation, const double* const*, const RowSelection&, int, int, int,
                        const double*, double, RowState&);
        void (*addRowsAcross)(RowOperation, const AcrossState&, const double* const*, const double*,
                              int, double, std::int64_t, std::size_t);
        double (*bestOfRows)(RowOperation, const double*, std::ptrdiff_t, int, const std::int32_t*,
                             int, int, double);
    };

private:
    static const Path& path();
    static const Path& sse2Path();
    static const Path& avx2Path();
};

#endif
