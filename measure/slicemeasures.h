#ifndef TOLMARA_SLICEMEASURES_H
#define TOLMARA_SLICEMEASURES_H

#include "measurekernels.h"
#include "measurestatistic.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/**
 * One statistic over a set of slices (one per y value for a function of y, one per x
 * value for a function of x), fed with the points of each slice in ascending index
 * order, block by block, and finished slice by slice.
 *
 * Each point comes with its coordinate along the slice (x for a slice per y, y for a
 * slice per x), its value and whether it is selected. A point is kept when it is
 * selected and its value is not NaN; every statistic works on the kept points only.
 * Points can be handed along one slice (add, addSelected: a run of consecutive points
 * of slice @p slice) or across the slices (addAcross, addAcrossSelected: the next point
 * of every slice at once, as a grid row gives the next point of every per-x slice, in
 * one call or in parts).
 * Both forms come with selection flags or with a compacted list of the selected
 * points' indices; the statistic is chosen once per call, never per point. A set of
 * slices is fed one way, along or across, from its construction or reset on.
 *
 * The rules, per slice, over its kept points:
 * - mean, sum, count, min, max: the sum runs from +0.0 in ascending index order; mean is
 *   that sum divided by the count; min and max take the first of equal values.
 * - median: the middle value, or of an even count the mean of the two middle values.
 * - std: population standard deviation in two passes, the mean and then the mean of the
 *   squared deviations from it.
 * - integral: the trapezoid rule over each run of consecutive kept points, one running
 *   sum from +0.0 of (c1 - c0) * (v0 + v1) / 2 in ascending order; an unselected or NaN
 *   point ends a run and no area is added across it. One point alone adds nothing.
 * - integral_above_line, peak_above_line: the same integral, and the largest value, of
 *   d = v - line(c), the line running through the first and the last kept point (a NaN
 *   at the band's edge moves the edge inwards to the nearest kept point):
 *   line(c) = (1 - t) * v_first + t * v_last, t = (c - c_first) / (c_last - c_first),
 *   and line(c) = v_first where c_last equals c_first (one point).
 * - argmax, argmin: the coordinate of the first largest or smallest value.
 * A slice without kept points gives NaN (count gives 0), and its result says so.
 *
 * Median, std and the two line statistics keep the slice's kept values (and for the
 * line its coordinates) until the slice is finished; the others keep a few numbers.
 */
class SliceMeasures
{
public:
    using Kind = MeasureStatistic::Kind;

    /** A finished slice. */
    struct Result
    {
        double value;       ///< the statistic; NaN (count: 0) when nothing is kept
        std::int64_t count; ///< the kept points
        bool hasArea;       ///< the integrals: two consecutive points added a trapezoid

        bool empty() const { return count == 0; }
    };

    SliceMeasures(Kind statistic, std::size_t sliceCount);

    Kind statistic() const { return statistic_; }
    std::size_t sliceCount() const { return sliceCount_; }

    /** Starts again with @p sliceCount empty slices (kept buffers are reused). */
    void reset(std::size_t sliceCount);

    /**
     * The next @p count points of slice @p slice: coordinates, values and flags (a
     * point is selected where its flag is not 0), each @p count long.
     */
    void add(std::size_t slice, const double* coordinates, const double* values,
             const std::uint8_t* selected, std::size_t count);

    /**
     * The next @p count points of slice @p slice, of which the @p indexCount points at
     * @p indices (ascending, each below @p count) are selected; @p coordinates and
     * @p values are @p count long, and only the selected entries are read.
     */
    void addSelected(std::size_t slice, const double* coordinates, const double* values,
                     const std::int32_t* indices, std::size_t indexCount, std::size_t count);

    /** The most slices addGroupSelected() takes at once. */
    static constexpr std::size_t groupSize = 8;

    /**
     * The next @p count points of each of the @p groupCount slices from @p firstSlice on
     * (at most groupSize), all selected at the same @p indexCount points at @p indices
     * (ascending, each below @p count): as addSelected() for each slice, with
     * @p values[r] the values of slice firstSlice + r. The slices are walked side by
     * side, so their additions overlap; each result is that of addSelected().
     */
    void addGroupSelected(std::size_t firstSlice, std::size_t groupCount, const double* coordinates,
                          const double* const* values, const std::int32_t* indices,
                          std::size_t indexCount, std::size_t count);

    /** The most slices addLinesSelected() takes at once. */
    static constexpr std::size_t linesAtOnce = 16;

    /** Whether addLinesSelected() takes @p statistic. */
    static bool takesLines(Kind statistic);

    /**
     * As addGroupSelected() for the @p lineCount slices from @p firstSlice on (at most
     * linesAtOnce), with the slices in vector lanes (MeasureKernels::addRows) and a
     * further @p selection of each point: a point at one of @p indices is selected in
     * slice firstSlice + r where the selection's test passes, its lines (where it has
     * them) lineCount long. Only for a statistic takesLines() takes.
     */
    void addLinesSelected(std::size_t firstSlice, std::size_t lineCount, const double* coordinates,
                          const double* const* values,
                          const MeasureKernels::RowSelection& selection,
                          const std::int32_t* indices, std::size_t indexCount, std::size_t count);

    /** Whether addRowsAcross() takes @p statistic: those takesLines() takes. */
    static bool takesRowsAcross(Kind statistic);

    /**
     * The rows addRowsAcross() takes at once: MeasureKernels::trapezoidRowsAcross for the
     * integral, MeasureKernels::rowsAcross for the others.
     */
    int rowsAcross() const;

    /**
     * The next rowsAcross() points of every slice, selected at the same
     * @p indexCount slices at @p indices (ascending) and there where the value passes
     * @p test (a MeasureKernels::RowSelection::Test, None for every point) against
     * @p constant: as addAcrossSelected() for each row r, at @p coordinates[r] with
     * @p values[r] (sliceCount() entries each), in ascending r. Only for a statistic
     * takesRowsAcross() takes.
     */
    void addRowsAcross(const double* coordinates, const double* const* values,
                       const std::int32_t* indices, std::size_t indexCount, int test,
                       double constant);

    /**
     * The next point of every slice, all at @p coordinate: @p values and @p selected
     * hold sliceCount() entries, one per slice.
     */
    void addAcross(double coordinate, const double* values, const std::uint8_t* selected);

    /**
     * Part of the next point of every slice: the points of the @p count slices from
     * @p firstSlice on, all at @p coordinate, with @p values and @p selected @p count
     * long. A row's parts come in ascending order and cover every slice once; the part
     * that reaches the last slice ends the row.
     */
    void addAcross(double coordinate, std::size_t firstSlice, std::size_t count,
                   const double* values, const std::uint8_t* selected);

    /**
     * The next point of every slice, all at @p coordinate, selected in the @p indexCount
     * slices at @p indices (ascending); @p values holds sliceCount() entries, of which
     * only the selected ones are read.
     */
    void addAcrossSelected(double coordinate, const double* values, const std::int32_t* indices,
                           std::size_t indexCount);

    /**
     * Part of the next point of every slice, as addAcross's part: of the @p count slices
     * from @p firstSlice on, the @p indexCount at @p indices (ascending, counted from
     * @p firstSlice, each below @p count) are selected.
     */
    void addAcrossSelected(double coordinate, std::size_t firstSlice, std::size_t count,
                           const double* values, const std::int32_t* indices,
                           std::size_t indexCount);

    /**
     * The result of slice @p slice. Its kept values are released; the slice takes no
     * more points, and finishing it again gives the same result.
     */
    Result finish(std::size_t slice);

    /** Every slice finished: the value of slice s in @p values[s]. */
    void finishAll(double* values);

    /**
     * min and max: every slice finished, and the first smallest (largest) of their
     * results in slice order, NaN where no slice kept a point, with the kept points of
     * all as its count: as finishing the slices one by one and taking each result that
     * is below (above) the one so far.
     */
    Result bestOfSlices();

    /** Every slice finished: their results, sliceCount() of them, in slice order. */
    const Result* finishedResults();

private:
    struct LinePoint
    {
        double coordinate;
        double value;
        bool startsRun; ///< the point before it was not kept
    };

    // The running state of every slice, a field per array (fed across, a row touches
    // each array in order); fed along, one slice's entries are copied into a local
    // state of the same shape for the length of the call.
    struct State;
    struct LocalState;
    struct GroupState;

    struct SumStep;
    struct MinStep;
    struct MaxStep;
    struct KeepValueStep;
    struct TrapezoidStep;
    struct KeepPointStep;

    template <typename Walk> void dispatch(Walk walk);
    template <typename Walk> void along(std::size_t slice, Walk walk);
    template <std::size_t Group>
    void addGroup(std::size_t firstSlice, const double* coordinates, const double* const* values,
                  const std::int32_t* indices, std::size_t indexCount, std::size_t count);
    State state();
    // The next point of the @p n slices from @p first on, all selected, in vector lanes
    // (MeasureKernels); false, and nothing done, where the statistic has no such loop.
    bool acrossInLanes(std::size_t first, const double* values, std::size_t n, double coordinate,
                       std::int64_t position);
    Result compute(std::size_t slice);
    // Finishes every slice not yet finished as compute() would, its value
    // value(slice, count) where it has kept points; each slice's value into @p values
    // where that is not null.
    template <typename Value> void finishEach(double* values, Value value);
    static double median(std::vector<double>& values);
    static double deviation(const std::vector<double>& values);
    static double aboveLine(const std::vector<LinePoint>& points, bool peak);

    Kind statistic_;
    std::size_t sliceCount_ = 0;
    std::int64_t rowsAcross_ = 0;        ///< points handed to every slice at once
    std::vector<std::int64_t> seen_;     ///< points handed along each slice
    std::vector<std::int64_t> count_;    ///< kept points
    std::vector<std::int64_t> lastKept_; ///< the position of the last kept point
    std::vector<double> sum_;            ///< the sum, or the integral's area
    std::vector<double> best_;           ///< min or max so far
    std::vector<double> bestAt_;         ///< its coordinate
    std::vector<double> lastCoordinate_;
    std::vector<double> lastValue_;
    std::vector<std::uint8_t> hasArea_;
    std::vector<std::uint8_t> finished_;
    std::vector<Result> results_;
    std::vector<std::vector<double>> values_;    ///< median, std
    std::vector<std::vector<LinePoint>> points_; ///< the line statistics
};

#endif
