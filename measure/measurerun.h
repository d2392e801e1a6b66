#ifndef TOLMARA_MEASURERUN_H
#define TOLMARA_MEASURERUN_H

#include "blockkernel.h"
#include "gridmeasure.h"
#include "measurestatistic.h"
#include "variable.h"

#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

class DataGrid;
class SliceMeasures;

namespace mu {
class Parser;
}

/**
 * One run of a "Measure a region" filter over a data grid: the range expression at every
 * point, the value expression where the range is not zero (NaN included), and the
 * statistic over each slice of the points kept (SliceMeasures, GridMeasure): per y value
 * along x (type 0), per x value along y (type 1), or over the whole grid (type 2).
 *
 * Every slice takes its points in ascending index order, whatever the walk, so every
 * result is that of the plain walk to the bit. Both expressions go through the block
 * kernel a block of a row at a time, the value only over the part of the block between
 * its first and its last selected point, so every statistic but the median takes one
 * pass over the selected points; the range is read once per run first: a range of x
 * alone is evaluated once per x value, one comparing z with a number is compared where
 * the points are taken, and of a range "a and b" whose a reads no z, b is evaluated only
 * where a selects. Slices per y are taken sixteen rows side by side in vector lanes
 * (SliceMeasures::addLinesSelected), slices per x of the value z eight rows to a pass,
 * sixteen for the integral (SliceMeasures::addRowsAcross); one number's count and
 * integral come from its rows (GridMeasure::finishRows), as do its min and max but of
 * the value z over a range of x alone or of z against a number, which are one running
 * best over the grid (MeasureKernels::bestOfRows), and its mean and sum of the value z
 * from one bare addition chain. An expression the kernel cannot follow in blocks (one
 * that assigns, one it does not compile) is evaluated point by point, by the kernel or
 * by its parser, range then value at each point in that order.
 *
 * Before the walk the range is evaluated at the first point and the value is parsed, so
 * their syntax errors are raised even where the range selects nothing. Errors are
 * mu::ParserError: those of the expressions, and the refusal of a statistic that gives
 * a coordinate as one number.
 */
class MeasureRun
{
public:
    /**
     * A run of @p range and @p value, whose x, y and z are bound to @p x, @p y, @p z. A
     * run can be run again; it keeps its statistic's buffers in between.
     */
    MeasureRun(mu::Parser& range, mu::Parser& value, double& x, double& y, double& z);
    ~MeasureRun();

    /** @p statistic over @p grid, split by @p type (0, 1 or 2, as the record stores it). */
    Variable run(const DataGrid& grid, MeasureStatistic::Kind statistic, int type);

    /** Whether the last run evaluated point by point. */
    bool walkedEveryPoint() const { return m_walkedEveryPoint; }

private:
    void walkInBlocks();
    void walkEveryPoint(double firstRange);
    // Hands the @p count points of row @p j from x index @p first on to the statistic:
    // values, readable at the selected points, and the selected points' indices.
    void feed(int j, int first, int count, const double* values, const std::int32_t* indices,
              int indexCount);
    void endRow(int j);
    // The value at the @p kept points at @p indices (counted from x index @p first) of
    // row @p j: a pointer readable there, into the grid or into @p buffer (a block long).
    const double* valuesAt(int j, int first, const std::int32_t* indices, int kept, double* buffer);
    // Slices per y in vector lanes, for a statistic SliceMeasures::takesLines() takes;
    // @p columns, where not null, the points a range of x alone selects, block by block.
    void walkLines(const std::vector<std::vector<std::int32_t>>* columns, bool rowsRange);
    // Slices per x of the value z, several rows at a time, for a range of x alone (its
    // @p columns) or, where @p columns is null, of z against a number; false, and nothing
    // done, for any other range.
    bool walkRowsAcross(const std::vector<std::vector<std::int32_t>>* columns);
    // One number's mean or sum of the value z, as one addition chain over the grid, for
    // a range of x alone or of z against a number; false, and nothing done, otherwise.
    bool addChain(GridMeasure::Result& result);
    // One number's min or max of the value z, for a range of x alone or of z against a
    // number, into @p value: one running best over the grid's points; false, and nothing
    // done, otherwise.
    bool bestOfGrid(MeasureStatistic::Kind statistic, double& value);
    // The x indices a range of x alone selects, ascending.
    std::vector<std::int32_t> selectedColumns();
    // Where a range "a and b" whose a reads no z can be other than zero: the x indices
    // from m_windowBegin to before m_windowEnd, in the rows m_rowsInWindow keeps.
    void narrowRange();
    // Whether the range is zero at the @p n points of row @p j from x index @p first on.
    bool outsideWindow(int j, int first, int n) const;
    void walkRowGroups(const std::vector<std::vector<std::int32_t>>& columns);
    void leaveLastPoint();

    mu::Parser& m_range;
    mu::Parser& m_value;
    double& m_x;
    double& m_y;
    double& m_z;
    BlockKernel m_rangeKernel;
    BlockKernel m_valueKernel;

    QVector<double> m_xs;
    QVector<double> m_ys;
    const double* m_zData = nullptr;
    int m_nx = 0;
    int m_ny = 0;
    int m_type = 0;
    SliceMeasures* m_slices = nullptr;
    GridMeasure* m_whole = nullptr;
    // Kept from run to run, so that their buffers are not allocated again.
    std::unique_ptr<SliceMeasures> m_slicesKept;
    std::unique_ptr<GridMeasure> m_wholeKept;
    std::unique_ptr<SliceMeasures> m_rowsKept; ///< a grid's rows, for GridMeasure::finishRows

    bool m_walkedEveryPoint = false;
    bool m_valueIsZ = false; ///< the value expression is z itself
    int m_windowBegin = 0;
    int m_windowEnd = 0;
    std::vector<std::uint8_t> m_rowsInWindow; ///< empty: every row
};

#endif
