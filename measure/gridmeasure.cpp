#include "gridmeasure.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Kind = MeasureStatistic::Kind;

bool integratesRows(Kind statistic)
{
    return statistic == Kind::Integral || statistic == Kind::IntegralAboveLine ||
           statistic == Kind::PeakAboveLine;
}

Kind alongY(Kind statistic)
{
    return statistic == Kind::PeakAboveLine ? Kind::Max : Kind::Integral;
}

Kind checked(Kind statistic)
{
    const std::string refusal = MeasureStatistic::singleValueRefusal(statistic);
    if (!refusal.empty())
        throw std::invalid_argument(refusal);
    return statistic;
}

} // namespace

GridMeasure::GridMeasure(Kind statistic)
    : statistic_(checked(statistic)), perRow_(integratesRows(statistic)), points_(statistic, 1),
      rows_(alongY(statistic), 1)
{
}

void GridMeasure::reset()
{
    points_.reset(1);
    rows_.reset(1);
    count_ = 0;
}

void GridMeasure::addRow(double y, const double* xs, const double* values,
                         const std::uint8_t* selected, std::size_t count)
{
    add(xs, values, selected, count);
    endRow(y);
}

void GridMeasure::addSelectedRow(double y, const double* xs, const double* values,
                                 const std::int32_t* indices, std::size_t indexCount,
                                 std::size_t count)
{
    addSelected(xs, values, indices, indexCount, count);
    endRow(y);
}

void GridMeasure::add(const double* xs, const double* values, const std::uint8_t* selected,
                      std::size_t count)
{
    points_.add(0, xs, values, selected, count);
}

void GridMeasure::addSelected(const double* xs, const double* values, const std::int32_t* indices,
                              std::size_t indexCount, std::size_t count)
{
    points_.addSelected(0, xs, values, indices, indexCount, count);
}

void GridMeasure::endRow(double y)
{
    // The point statistics take the grid as one slice: rows end nowhere.
    if (!perRow_)
        return;
    const Result row = points_.finish(0);
    points_.reset(1);
    addRowResult(y, row);
}

void GridMeasure::addRowResult(double y, const Result& row)
{
    count_ += row.count;
    // A row that adds no area ends the run along y; for the peak, every row with a
    // kept point has one.
    const bool counts = statistic_ == Kind::PeakAboveLine ? !row.empty() : row.hasArea;
    const std::uint8_t selected = counts ? 1 : 0;
    rows_.addAcross(y, &row.value, &selected);
}

GridMeasure::Result GridMeasure::finish()
{
    if (!perRow_)
        return points_.finish(0);
    const Result alongRows = rows_.finish(0);
    Result result{alongRows.value, count_, alongRows.hasArea};
    if (count_ == 0)
        result.value = std::numeric_limits<double>::quiet_NaN();
    else if (alongRows.empty())
        result.value = 0.0;
    return result;
}

bool GridMeasure::takesRows(Kind statistic)
{
    return statistic == Kind::Min || statistic == Kind::Max || statistic == Kind::Count ||
           statistic == Kind::Integral;
}

GridMeasure::Result GridMeasure::finishRows(SliceMeasures& rows, const double* ys)
{
    assert(takesRows(statistic_) && rows.statistic() == statistic_);
    if (statistic_ == Kind::Integral)
        return integrateRows(rows, ys);
    if (perRow_) {
        for (std::size_t j = 0; j < rows.sliceCount(); ++j)
            addRowResult(ys[j], rows.finish(j));
        return finish();
    }
    // The first smallest (largest) value of the grid in index order is that of the first
    // row whose own is the grid's, so of equal values (and zeros of either sign) the
    // rows' order keeps the first, as the plain walk does.
    if (statistic_ != Kind::Count)
        return rows.bestOfSlices();
    Result result{0.0, 0, false};
    for (std::size_t j = 0; j < rows.sliceCount(); ++j)
        result.count += rows.finish(j).count;
    result.value = double(result.count);
    return result;
}

GridMeasure::Result GridMeasure::integrateRows(SliceMeasures& rows, const double* ys)
{
    // As addRowResult() for each row and then finish(), in one loop: a row without area,
    // or whose area is NaN, is left out and ends the run along y; each two neighbouring
    // rows left in add (y1 - y0) * (a0 + a1) / 2 to a sum from +0.0, in row order.
    const SliceMeasures::Result* results = rows.finishedResults();
    double sum = 0.0;
    std::int64_t kept = 0;
    bool hasArea = false;
    bool joins = false;
    double lastY = 0.0;
    double lastArea = 0.0;
    for (std::size_t j = 0; j < rows.sliceCount(); ++j) {
        const SliceMeasures::Result& row = results[j];
        count_ += row.count;
        const bool counts = row.hasArea && !std::isnan(row.value);
        if (counts) {
            if (joins) {
                sum += (ys[j] - lastY) * (lastArea + row.value) / 2.0;
                hasArea = true;
            }
            lastY = ys[j];
            lastArea = row.value;
            ++kept;
        }
        joins = counts;
    }
    Result result{kept > 0 ? sum : std::numeric_limits<double>::quiet_NaN(), count_, hasArea};
    if (count_ == 0)
        result.value = std::numeric_limits<double>::quiet_NaN();
    else if (kept == 0)
        result.value = 0.0;
    return result;
}

GridMeasure::Result GridMeasure::finishSum(double sum, std::int64_t count) const
{
    assert(statistic_ == Kind::Mean || statistic_ == Kind::Sum);
    Result result{std::numeric_limits<double>::quiet_NaN(), count, false};
    if (count > 0)
        result.value = statistic_ == Kind::Mean ? sum / double(count) : sum;
    return result;
}
