#ifndef TOLMARA_GRIDMEASURE_H
#define TOLMARA_GRIDMEASURE_H

#include "measurestatistic.h"
#include "slicemeasures.h"

#include <cstddef>
#include <cstdint>

/**
 * One statistic as one number over the whole grid, fed row by row (one row per y
 * value, in ascending y index order, its points in ascending x index order).
 *
 * mean, sum, count, min, max, median and std take every kept point of the grid as one
 * slice, in index order (y outer, x inner), by the rules of SliceMeasures.
 * integral and integral_above_line integrate each row along x (the latter above the
 * row's own line through its first and last kept points), then integrate the row
 * results along y by the same trapezoid rule: a row where no two consecutive points
 * added an area is a split, as an unselected point is within a row. peak_above_line
 * is the largest of the rows' peaks. With kept points but no two rows in a run the
 * integrals are 0; with no kept point at all every statistic gives NaN (count 0).
 * argmax and argmin have no single value and are refused.
 */
class GridMeasure
{
public:
    using Kind = MeasureStatistic::Kind;
    using Result = SliceMeasures::Result;

    /**
     * Throws std::invalid_argument, with MeasureStatistic::singleValueRefusal's message,
     * for argmax and argmin.
     */
    explicit GridMeasure(Kind statistic);

    Kind statistic() const { return statistic_; }

    /** Starts again, with no rows. */
    void reset();

    /**
     * The next row, at @p y: x values, values and flags (a point is selected where its
     * flag is not 0), each @p count long.
     */
    void addRow(double y, const double* xs, const double* values, const std::uint8_t* selected,
                std::size_t count);

    /**
     * The next row, at @p y, of @p count points of which the @p indexCount at
     * @p indices (ascending, each below @p count) are selected.
     */
    void addSelectedRow(double y, const double* xs, const double* values,
                        const std::int32_t* indices, std::size_t indexCount, std::size_t count);

    /**
     * The next @p count points of the current row, as addRow's, for a row handed in
     * parts; endRow ends it.
     */
    void add(const double* xs, const double* values, const std::uint8_t* selected,
             std::size_t count);

    /** The next @p count points of the current row, as addSelectedRow's. */
    void addSelected(const double* xs, const double* values, const std::int32_t* indices,
                     std::size_t indexCount, std::size_t count);

    /** Ends the current row, at @p y. */
    void endRow(double y);

    /** The grid's result; its count is the grid's kept points. */
    Result finish();

    /**
     * Whether finishRows() takes @p statistic: min, max, count and integral, whose
     * result over the grid follows from each row's alone.
     */
    static bool takesRows(Kind statistic);

    /**
     * The grid's result from @p rows, the same statistic over each row of the grid as
     * a slice per y (one slice per row, at @p ys), when nothing was fed here since the
     * last reset: as feeding the rows one by one and finishing. Only for a statistic
     * takesRows() takes; the rows are finished.
     */
    Result finishRows(SliceMeasures& rows, const double* ys);

    /**
     * The grid's mean or sum from @p sum, the sum from +0.0 of its @p count kept values
     * in index order, when nothing was fed here since the last reset.
     */
    Result finishSum(double sum, std::int64_t count) const;

private:
    void addRowResult(double y, const Result& row);
    Result integrateRows(SliceMeasures& rows, const double* ys);

    Kind statistic_;
    bool perRow_;
    SliceMeasures points_; ///< the whole grid, or the current row
    SliceMeasures rows_;   ///< the row results along y
    std::int64_t count_ = 0;
};

#endif
