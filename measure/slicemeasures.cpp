#include "slicemeasures.h"

#include "measurekernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Calls @p run(from, to) for each run [from, to) of consecutive indices in @p indices.
template <typename Run> void forRuns(const std::int32_t* indices, std::size_t indexCount, Run run)
{
    if (indexCount == 0)
        return;
    // Ascending and distinct: one run where the last is as far from the first as the count.
    if (indices[indexCount - 1] - indices[0] == std::int32_t(indexCount - 1)) {
        run(indices[0], indices[indexCount - 1] + 1);
        return;
    }
    std::size_t k = 0;
    while (k < indexCount) {
        const std::int32_t from = indices[k];
        std::size_t end = k + 1;
        while (end < indexCount && indices[end] == from + std::int32_t(end - k))
            ++end;
        run(from, from + std::int32_t(end - k));
        k = end;
    }
}

// Whether none of the @p n values is NaN: one pass the compiler vectorises, after which
// a run of kept points needs no test per point.
bool noneIsNan(const double* values, std::size_t n)
{
    std::int64_t nan = 0;
    for (std::size_t k = 0; k < n; ++k)
        nan |= values[k] != values[k] ? 1 : 0;
    return nan == 0;
}

} // namespace

// Pointers into the arrays of every slice, indexed by slice.
struct SliceMeasures::State
{
    std::int64_t* count;
    std::int64_t* lastKept;
    double* sum;
    double* best;
    double* bestAt;
    double* lastCoordinate;
    double* lastValue;
    std::uint8_t* hasArea;
    std::vector<double>* values;
    std::vector<LinePoint>* points;
};

// One slice's state as locals, indexed by 0: nothing the values could alias, so the
// sums stay in registers for the length of a block.
struct SliceMeasures::LocalState
{
    std::int64_t count[1];
    std::int64_t lastKept[1];
    double sum[1];
    double best[1];
    double bestAt[1];
    double lastCoordinate[1];
    double lastValue[1];
    std::uint8_t hasArea[1];
    std::vector<double>* values;
    std::vector<LinePoint>* points;
};

// Up to groupSize slices' state as locals, indexed by the slice's place in the group.
struct SliceMeasures::GroupState
{
    std::int64_t count[groupSize];
    std::int64_t lastKept[groupSize];
    double sum[groupSize];
    double best[groupSize];
    double bestAt[groupSize];
    double lastCoordinate[groupSize];
    double lastValue[groupSize];
    std::uint8_t hasArea[groupSize];
    std::vector<double>* values;
    std::vector<LinePoint>* points;
};

// The steps take one kept point of slice i: its position among the slice's points, its
// coordinate and its (not NaN) value.

struct SliceMeasures::SumStep
{
    template <typename S> void operator()(S& s, std::size_t i, std::int64_t, double, double v) const
    {
        s.sum[i] += v;
        ++s.count[i];
    }
};

struct SliceMeasures::MinStep
{
    template <typename S>
    void operator()(S& s, std::size_t i, std::int64_t, double c, double v) const
    {
        if (s.count[i] == 0 || v < s.best[i]) {
            s.best[i] = v;
            s.bestAt[i] = c;
        }
        ++s.count[i];
    }
};

struct SliceMeasures::MaxStep
{
    template <typename S>
    void operator()(S& s, std::size_t i, std::int64_t, double c, double v) const
    {
        if (s.count[i] == 0 || v > s.best[i]) {
            s.best[i] = v;
            s.bestAt[i] = c;
        }
        ++s.count[i];
    }
};

struct SliceMeasures::KeepValueStep
{
    template <typename S> void operator()(S& s, std::size_t i, std::int64_t, double, double v) const
    {
        s.values[i].push_back(v);
        ++s.count[i];
    }
};

struct SliceMeasures::TrapezoidStep
{
    template <typename S>
    void operator()(S& s, std::size_t i, std::int64_t position, double c, double v) const
    {
        if (position == s.lastKept[i] + 1) {
            s.sum[i] += (c - s.lastCoordinate[i]) * (s.lastValue[i] + v) / 2.0;
            s.hasArea[i] = 1;
        }
        s.lastCoordinate[i] = c;
        s.lastValue[i] = v;
        s.lastKept[i] = position;
        ++s.count[i];
    }
};

struct SliceMeasures::KeepPointStep
{
    template <typename S>
    void operator()(S& s, std::size_t i, std::int64_t position, double c, double v) const
    {
        const bool startsRun = position != s.lastKept[i] + 1;
        if (!startsRun)
            s.hasArea[i] = 1;
        s.points[i].push_back(LinePoint{c, v, startsRun});
        s.lastKept[i] = position;
        ++s.count[i];
    }
};

SliceMeasures::SliceMeasures(Kind statistic, std::size_t sliceCount) : statistic_(statistic)
{
    reset(sliceCount);
}

void SliceMeasures::reset(std::size_t sliceCount)
{
    sliceCount_ = sliceCount;
    rowsAcross_ = 0;
    seen_.assign(sliceCount, 0);
    count_.assign(sliceCount, 0);
    lastKept_.assign(sliceCount, -2);
    sum_.assign(sliceCount, 0.0);
    best_.assign(sliceCount, notANumber); // MeasureKernels' empty best
    bestAt_.assign(sliceCount, 0.0);
    lastCoordinate_.assign(sliceCount, 0.0);
    lastValue_.assign(sliceCount, 0.0);
    hasArea_.assign(sliceCount, 0);
    finished_.assign(sliceCount, 0);
    // A result is read only once its slice is finished, which writes it.
    results_.resize(sliceCount, Result{notANumber, 0, false});
    // The buffers keep their room for the next run; only the statistics that keep values
    // fill them.
    values_.resize(sliceCount);
    points_.resize(sliceCount);
    if (statistic_ != Kind::Median && statistic_ != Kind::Std &&
        statistic_ != Kind::IntegralAboveLine && statistic_ != Kind::PeakAboveLine)
        return;
    for (std::vector<double>& values : values_)
        values.clear();
    for (std::vector<LinePoint>& points : points_)
        points.clear();
}

SliceMeasures::State SliceMeasures::state()
{
    return State{count_.data(),  lastKept_.data(),       sum_.data(),       best_.data(),
                 bestAt_.data(), lastCoordinate_.data(), lastValue_.data(), hasArea_.data(),
                 values_.data(), points_.data()};
}

template <typename Walk> void SliceMeasures::dispatch(Walk walk)
{
    switch (statistic_) {
    case Kind::Mean:
    case Kind::Sum:
    case Kind::Count:
        return walk(SumStep());
    case Kind::Min:
    case Kind::Argmin:
        return walk(MinStep());
    case Kind::Max:
    case Kind::Argmax:
        return walk(MaxStep());
    case Kind::Median:
    case Kind::Std:
        return walk(KeepValueStep());
    case Kind::Integral:
        return walk(TrapezoidStep());
    case Kind::IntegralAboveLine:
    case Kind::PeakAboveLine:
        return walk(KeepPointStep());
    }
}

template <typename Walk> void SliceMeasures::along(std::size_t slice, Walk walk)
{
    assert(slice < sliceCount_ && finished_[slice] == 0 && rowsAcross_ == 0);
    LocalState s{{count_[slice]},  {lastKept_[slice]},       {sum_[slice]},       {best_[slice]},
                 {bestAt_[slice]}, {lastCoordinate_[slice]}, {lastValue_[slice]}, {hasArea_[slice]},
                 &values_[slice],  &points_[slice]};
    dispatch([&](auto step) { walk(s, step); });
    count_[slice] = s.count[0];
    lastKept_[slice] = s.lastKept[0];
    sum_[slice] = s.sum[0];
    best_[slice] = s.best[0];
    bestAt_[slice] = s.bestAt[0];
    lastCoordinate_[slice] = s.lastCoordinate[0];
    lastValue_[slice] = s.lastValue[0];
    hasArea_[slice] = s.hasArea[0];
}

void SliceMeasures::add(std::size_t slice, const double* coordinates, const double* values,
                        const std::uint8_t* selected, std::size_t count)
{
    const std::int64_t seen = seen_[slice];
    along(slice, [&](LocalState& s, auto step) {
        // The value is read only where the point is selected: a narrow band then reads
        // little more than its flags.
        for (std::size_t i = 0; i < count; ++i) {
            if (selected[i] == 0)
                continue;
            const double v = values[i];
            if (!std::isnan(v))
                step(s, 0, seen + std::int64_t(i), coordinates[i], v);
        }
    });
    seen_[slice] = seen + std::int64_t(count);
}

void SliceMeasures::addSelected(std::size_t slice, const double* coordinates, const double* values,
                                const std::int32_t* indices, std::size_t indexCount,
                                std::size_t count)
{
    const std::int64_t seen = seen_[slice];
    along(slice, [&](LocalState& s, auto step) {
        forRuns(indices, indexCount, [&](std::int32_t from, std::int32_t to) {
            assert(from >= 0 && std::size_t(to) <= count);
            if (noneIsNan(values + from, std::size_t(to - from))) {
                for (std::int32_t i = from; i < to; ++i)
                    step(s, 0, seen + i, coordinates[i], values[i]);
                return;
            }
            for (std::int32_t i = from; i < to; ++i) {
                const double v = values[i];
                if (!std::isnan(v))
                    step(s, 0, seen + i, coordinates[i], v);
            }
        });
    });
    seen_[slice] = seen + std::int64_t(count);
}

void SliceMeasures::addGroupSelected(std::size_t firstSlice, std::size_t groupCount,
                                     const double* coordinates, const double* const* values,
                                     const std::int32_t* indices, std::size_t indexCount,
                                     std::size_t count)
{
    static_assert(groupSize == 8, "one case per group size");
    switch (groupCount) {
    case 8:
        return addGroup<8>(firstSlice, coordinates, values, indices, indexCount, count);
    case 7:
        return addGroup<7>(firstSlice, coordinates, values, indices, indexCount, count);
    case 6:
        return addGroup<6>(firstSlice, coordinates, values, indices, indexCount, count);
    case 5:
        return addGroup<5>(firstSlice, coordinates, values, indices, indexCount, count);
    case 4:
        return addGroup<4>(firstSlice, coordinates, values, indices, indexCount, count);
    case 3:
        return addGroup<3>(firstSlice, coordinates, values, indices, indexCount, count);
    case 2:
        return addGroup<2>(firstSlice, coordinates, values, indices, indexCount, count);
    case 1:
        return addGroup<1>(firstSlice, coordinates, values, indices, indexCount, count);
    default:
        assert(groupCount == 0);
    }
}

template <std::size_t Group>
void SliceMeasures::addGroup(std::size_t firstSlice, const double* coordinates,
                             const double* const* values, const std::int32_t* indices,
                             std::size_t indexCount, std::size_t count)
{
    assert(firstSlice + Group <= sliceCount_ && rowsAcross_ == 0);
    GroupState s{};
    std::int64_t seen[Group];
    const double* line[Group];
    for (std::size_t r = 0; r < Group; ++r) {
        const std::size_t slice = firstSlice + r;
        assert(finished_[slice] == 0);
        s.count[r] = count_[slice];
        s.lastKept[r] = lastKept_[slice];
        s.sum[r] = sum_[slice];
        s.best[r] = best_[slice];
        s.bestAt[r] = bestAt_[slice];
        s.lastCoordinate[r] = lastCoordinate_[slice];
        s.lastValue[r] = lastValue_[slice];
        s.hasArea[r] = hasArea_[slice];
        seen[r] = seen_[slice];
        line[r] = values[r];
    }
    s.values = &values_[firstSlice];
    s.points = &points_[firstSlice];
    dispatch([&](auto step) {
        forRuns(indices, indexCount, [&](std::int32_t from, std::int32_t to) {
            assert(from >= 0 && std::size_t(to) <= count);
            bool clean = true;
            for (std::size_t r = 0; r < Group; ++r)
                clean = clean && noneIsNan(line[r] + from, std::size_t(to - from));
            if (clean) {
                for (std::int32_t i = from; i < to; ++i) {
                    const double c = coordinates[i];
                    for (std::size_t r = 0; r < Group; ++r)
                        step(s, r, seen[r] + i, c, line[r][i]);
                }
                return;
            }
            for (std::int32_t i = from; i < to; ++i) {
                const double c = coordinates[i];
                for (std::size_t r = 0; r < Group; ++r) {
                    const double v = line[r][i];
                    if (!std::isnan(v))
                        step(s, r, seen[r] + i, c, v);
                }
            }
        });
    });
    for (std::size_t r = 0; r < Group; ++r) {
        const std::size_t slice = firstSlice + r;
        count_[slice] = s.count[r];
        lastKept_[slice] = s.lastKept[r];
        sum_[slice] = s.sum[r];
        best_[slice] = s.best[r];
        bestAt_[slice] = s.bestAt[r];
        lastCoordinate_[slice] = s.lastCoordinate[r];
        lastValue_[slice] = s.lastValue[r];
        hasArea_[slice] = s.hasArea[r];
        seen_[slice] = seen[r] + std::int64_t(count);
    }
}

bool SliceMeasures::takesLines(Kind statistic)
{
    switch (statistic) {
    case Kind::Mean:
    case Kind::Sum:
    case Kind::Count:
    case Kind::Min:
    case Kind::Max:
    case Kind::Argmin:
    case Kind::Argmax:
    case Kind::Integral:
        return true;
    default:
        return false;
    }
}

void SliceMeasures::addLinesSelected(std::size_t firstSlice, std::size_t lineCount,
                                     const double* coordinates, const double* const* values,
                                     const MeasureKernels::RowSelection& selection,
                                     const std::int32_t* indices, std::size_t indexCount,
                                     std::size_t count)
{
    using Operation = MeasureKernels::RowOperation;
    assert(takesLines(statistic_) && lineCount <= linesAtOnce && rowsAcross_ == 0);
    if (lineCount == 0)
        return;
    constexpr std::size_t most = linesAtOnce;
    // The slices' state in lanes, padded to a multiple of four lines with copies of the
    // first, whose results are dropped.
    double sum[most], kept[most], best[most], bestAt[most], lastPosition[most],
        lastCoordinate[most], lastValue[most], hasArea[most];
    const double* lines[most];
    const double* chosen[most];
    const std::size_t padded = (lineCount + 3) / 4 * 4;
    // min and max (argmin, argmax) read and change only the counts and the bests: the
    // other fields are not carried in and out.
    const bool bestsOnly = statistic_ == Kind::Min || statistic_ == Kind::Max ||
                           statistic_ == Kind::Argmin || statistic_ == Kind::Argmax;
    for (std::size_t r = 0; bestsOnly && r < padded; ++r) {
        const std::size_t slice = firstSlice + (r < lineCount ? r : 0);
        assert(finished_[slice] == 0 && seen_[slice] == seen_[firstSlice]);
        kept[r] = 0;
        best[r] = best_[slice];
        bestAt[r] = bestAt_[slice];
        sum[r] = lastPosition[r] = lastCoordinate[r] = lastValue[r] = hasArea[r] = 0;
        lines[r] = values[r < lineCount ? r : 0];
        chosen[r] = selection.lines ? selection.lines[r < lineCount ? r : 0] : nullptr;
    }
    // The integral's lanes carry no best: only its own fields come in, read through
    // pointers of their own (a store of a flag could otherwise be any field's).
    const bool integral = statistic_ == Kind::Integral;
    if (integral) {
        const double* const sums = sum_.data();
        const std::int64_t* const lastKept = lastKept_.data();
        const double* const lastCoordinates = lastCoordinate_.data();
        const double* const lastValues = lastValue_.data();
        for (std::size_t r = 0; r < padded; ++r) {
            const std::size_t slice = firstSlice + (r < lineCount ? r : 0);
            assert(finished_[slice] == 0 && seen_[slice] == seen_[firstSlice]);
            sum[r] = sums[slice];
            kept[r] = best[r] = bestAt[r] = hasArea[r] = 0;
            lastPosition[r] = double(lastKept[slice]);
            lastCoordinate[r] = lastCoordinates[slice];
            lastValue[r] = lastValues[slice];
            lines[r] = values[r < lineCount ? r : 0];
            chosen[r] = selection.lines ? selection.lines[r < lineCount ? r : 0] : nullptr;
        }
    }
    for (std::size_t r = 0; !bestsOnly && !integral && r < padded; ++r) {
        const std::size_t slice = firstSlice + (r < lineCount ? r : 0);
        assert(finished_[slice] == 0 && seen_[slice] == seen_[firstSlice]);
        sum[r] = sum_[slice];
        kept[r] = 0;
        best[r] = best_[slice];
        bestAt[r] = bestAt_[slice];
        lastPosition[r] = double(lastKept_[slice]);
        lastCoordinate[r] = lastCoordinate_[slice];
        lastValue[r] = lastValue_[slice];
        hasArea[r] = 0;
        lines[r] = values[r < lineCount ? r : 0];
        chosen[r] = selection.lines ? selection.lines[r < lineCount ? r : 0] : nullptr;
    }
    const Operation operation =
        statistic_ == Kind::Min || statistic_ == Kind::Argmin   ? Operation::Min
        : statistic_ == Kind::Max || statistic_ == Kind::Argmax ? Operation::Max
        : statistic_ == Kind::Integral                          ? Operation::Trapezoid
                                                                : Operation::Sum;
    MeasureKernels::RowState state{sum,          kept,           best,      bestAt,
                                   lastPosition, lastCoordinate, lastValue, hasArea};
    state.keepsBestAt = statistic_ == Kind::Argmin || statistic_ == Kind::Argmax;
    MeasureKernels::RowSelection padding = selection;
    if (selection.lines)
        padding.lines = chosen;
    const double position = double(seen_[firstSlice]);
    forRuns(indices, indexCount, [&](std::int32_t from, std::int32_t to) {
        assert(from >= 0 && std::size_t(to) <= count);
        MeasureKernels::addRows(operation, lines, padding, int(padded), from, to, coordinates,
                                position, state);
    });
    for (std::size_t r = 0; bestsOnly && r < lineCount; ++r) {
        const std::size_t slice = firstSlice + r;
        count_[slice] += std::int64_t(kept[r]);
        best_[slice] = best[r];
        bestAt_[slice] = bestAt[r];
        seen_[slice] += std::int64_t(count);
    }
    if (integral) {
        double* const sums = sum_.data();
        std::int64_t* const counts = count_.data();
        std::int64_t* const lastKept = lastKept_.data();
        double* const lastCoordinates = lastCoordinate_.data();
        double* const lastValues = lastValue_.data();
        std::uint8_t* const hasAreas = hasArea_.data();
        std::int64_t* const seen = seen_.data();
        for (std::size_t r = 0; r < lineCount; ++r) {
            const std::size_t slice = firstSlice + r;
            sums[slice] = sum[r];
            counts[slice] += std::int64_t(kept[r]);
            lastKept[slice] = std::int64_t(lastPosition[r]);
            lastCoordinates[slice] = lastCoordinate[r];
            lastValues[slice] = lastValue[r];
            hasAreas[slice] = std::uint8_t(hasAreas[slice] | (hasArea[r] != 0 ? 1 : 0));
            seen[slice] += std::int64_t(count);
        }
        return;
    }
    for (std::size_t r = 0; !bestsOnly && r < lineCount; ++r) {
        const std::size_t slice = firstSlice + r;
        sum_[slice] = sum[r];
        count_[slice] += std::int64_t(kept[r]);
        best_[slice] = best[r];
        bestAt_[slice] = bestAt[r];
        lastKept_[slice] = std::int64_t(lastPosition[r]);
        lastCoordinate_[slice] = lastCoordinate[r];
        lastValue_[slice] = lastValue[r];
        hasArea_[slice] = hasArea_[slice] != 0 || hasArea[r] != 0 ? 1 : 0;
        seen_[slice] += std::int64_t(count);
    }
}

void SliceMeasures::addAcross(double coordinate, const double* values, const std::uint8_t* selected)
{
    addAcross(coordinate, 0, sliceCount_, values, selected);
}

void SliceMeasures::addAcross(double coordinate, std::size_t firstSlice, std::size_t count,
                              const double* values, const std::uint8_t* selected)
{
    assert(firstSlice + count <= sliceCount_);
    const std::int64_t position = rowsAcross_;
    State s = state();
    dispatch([&](auto step) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = firstSlice + k;
            assert(finished_[i] == 0 && seen_[i] == 0);
            if (selected[k] == 0)
                continue;
            const double v = values[k];
            if (!std::isnan(v))
                step(s, i, position, coordinate, v);
        }
    });
    if (firstSlice + count == sliceCount_)
        rowsAcross_ = position + 1;
}

void SliceMeasures::addAcrossSelected(double coordinate, const double* values,
                                      const std::int32_t* indices, std::size_t indexCount)
{
    addAcrossSelected(coordinate, 0, sliceCount_, values, indices, indexCount);
}

void SliceMeasures::addAcrossSelected(double coordinate, std::size_t firstSlice, std::size_t count,
                                      const double* values, const std::int32_t* indices,
                                      std::size_t indexCount)
{
    assert(firstSlice + count <= sliceCount_);
    const std::int64_t position = rowsAcross_;
    State s = state();
    forRuns(indices, indexCount, [&](std::int32_t from, std::int32_t to) {
        assert(from >= 0 && std::size_t(to) <= count);
        const std::size_t n = std::size_t(to - from);
        const std::size_t i = firstSlice + std::size_t(from);
        const double* v = values + from;
        if (acrossInLanes(i, v, n, coordinate, position))
            return;
        dispatch([&](auto step) {
            for (std::size_t k = 0; k < n; ++k) {
                assert(finished_[i + k] == 0 && seen_[i + k] == 0);
                if (!std::isnan(v[k]))
                    step(s, i + k, position, coordinate, v[k]);
            }
        });
    });
    if (firstSlice + count == sliceCount_)
        rowsAcross_ = position + 1;
}

bool SliceMeasures::takesRowsAcross(Kind statistic)
{
    return takesLines(statistic);
}

int SliceMeasures::rowsAcross() const
{
    return statistic_ == Kind::Integral ? MeasureKernels::trapezoidRowsAcross
                                        : MeasureKernels::rowsAcross;
}

void SliceMeasures::addRowsAcross(const double* coordinates, const double* const* values,
                                  const std::int32_t* indices, std::size_t indexCount, int test,
                                  double constant)
{
    using Operation = MeasureKernels::RowOperation;
    assert(takesLines(statistic_));
    const Operation operation =
        statistic_ == Kind::Min || statistic_ == Kind::Argmin   ? Operation::Min
        : statistic_ == Kind::Max || statistic_ == Kind::Argmax ? Operation::Max
        : statistic_ == Kind::Integral                          ? Operation::Trapezoid
                                                                : Operation::Sum;
    const int rows = MeasureKernels::rowsAcrossOf(operation);
    forRuns(indices, indexCount, [&](std::int32_t from, std::int32_t to) {
        const std::size_t i = std::size_t(from);
        const double* lines[MeasureKernels::mostRowsAcross];
        for (int r = 0; r < rows; ++r)
            lines[r] = values[r] + from;
        // min and max need no coordinate: without it the kernels may take the best as
        // the instructions give it.
        const bool at = statistic_ == Kind::Argmin || statistic_ == Kind::Argmax;
        const MeasureKernels::AcrossState state{
            &sum_[i],      &count_[i],          &best_[i],      at ? &bestAt_[i] : nullptr,
            &lastKept_[i], &lastCoordinate_[i], &lastValue_[i], &hasArea_[i]};
        MeasureKernels::addRowsAcross(operation, state, lines, coordinates, test, constant,
                                      rowsAcross_, std::size_t(to - from));
    });
    rowsAcross_ += rows;
}

bool SliceMeasures::acrossInLanes(std::size_t first, const double* values, std::size_t n,
                                  double coordinate, std::int64_t position)
{
    switch (statistic_) {
    case Kind::Mean:
    case Kind::Sum:
    case Kind::Count:
        MeasureKernels::addSums(&sum_[first], &count_[first], values, n);
        return true;
    case Kind::Min:
    case Kind::Argmin:
        MeasureKernels::addMins(&best_[first], &bestAt_[first], &count_[first], values, coordinate,
                                n);
        return true;
    case Kind::Max:
    case Kind::Argmax:
        MeasureKernels::addMaxes(&best_[first], &bestAt_[first], &count_[first], values, coordinate,
                                 n);
        return true;
    case Kind::Integral:
        MeasureKernels::addTrapezoids(&sum_[first], &lastKept_[first], &lastCoordinate_[first],
                                      &lastValue_[first], &hasArea_[first], &count_[first], values,
                                      coordinate, position, n);
        return true;
    default:
        return false;
    }
}

SliceMeasures::Result SliceMeasures::finish(std::size_t slice)
{
    assert(slice < sliceCount_);
    if (finished_[slice] == 0) {
        results_[slice] = compute(slice);
        finished_[slice] = 1;
        if (values_[slice].capacity() != 0)
            std::vector<double>().swap(values_[slice]);
        if (points_[slice].capacity() != 0)
            std::vector<LinePoint>().swap(points_[slice]);
    }
    return results_[slice];
}

void SliceMeasures::finishAll(double* values)
{
    // Only the statistics that keep values have buffers to release.
    const bool keepsValues = statistic_ == Kind::Median || statistic_ == Kind::Std ||
                             statistic_ == Kind::IntegralAboveLine ||
                             statistic_ == Kind::PeakAboveLine;
    if (keepsValues) {
        for (std::size_t s = 0; s < sliceCount_; ++s)
            values[s] = finish(s).value;
        return;
    }
    // The others in one loop per statistic, each slice as compute() finishes it.
    switch (statistic_) {
    case Kind::Mean:
        return finishEach(values, [sums = sum_.data()](std::size_t s, std::int64_t count) {
            return sums[s] / double(count);
        });
    case Kind::Sum:
    case Kind::Integral:
        return finishEach(values,
                          [sums = sum_.data()](std::size_t s, std::int64_t) { return sums[s]; });
    case Kind::Min:
    case Kind::Max:
        return finishEach(values,
                          [bests = best_.data()](std::size_t s, std::int64_t) { return bests[s]; });
    case Kind::Argmin:
    case Kind::Argmax:
        return finishEach(values,
                          [at = bestAt_.data()](std::size_t s, std::int64_t) { return at[s]; });
    default:
        for (std::size_t s = 0; s < sliceCount_; ++s) {
            if (finished_[s] == 0) {
                results_[s] = compute(s);
                finished_[s] = 1;
            }
            values[s] = results_[s].value;
        }
    }
}

template <typename Value> void SliceMeasures::finishEach(double* values, Value value)
{
    // Through pointers of their own, and @p value through its own (a store of a flag
    // could otherwise be any field's).
    std::uint8_t* const finished = finished_.data();
    const std::int64_t* const counts = count_.data();
    const std::uint8_t* const hasArea = hasArea_.data();
    Result* const results = results_.data();
    for (std::size_t s = 0; s < sliceCount_; ++s) {
        if (finished[s] == 0) {
            const std::int64_t count = counts[s];
            results[s] = Result{count == 0 ? notANumber : value(s, count), count, hasArea[s] != 0};
            finished[s] = 1;
        }
        if (values)
            values[s] = results[s].value;
    }
}

SliceMeasures::Result SliceMeasures::bestOfSlices()
{
    assert(statistic_ == Kind::Min || statistic_ == Kind::Max);
    const bool min = statistic_ == Kind::Min;
    finishEach(nullptr, [bests = best_.data()](std::size_t s, std::int64_t) { return bests[s]; });
    Result best{notANumber, 0, false};
    for (std::size_t s = 0; s < sliceCount_; ++s) {
        const Result& slice = results_[s];
        if (slice.empty())
            continue;
        if (best.count == 0 || (min ? slice.value < best.value : slice.value > best.value))
            best.value = slice.value;
        best.count += slice.count;
    }
    return best;
}

const SliceMeasures::Result* SliceMeasures::finishedResults()
{
    if (statistic_ == Kind::Integral || statistic_ == Kind::Sum) {
        // Nothing kept to release: each slice as compute() finishes it, in one lean loop.
        finishEach(nullptr, [sums = sum_.data()](std::size_t s, std::int64_t) { return sums[s]; });
        return results_.data();
    }
    for (std::size_t s = 0; s < sliceCount_; ++s) {
        if (finished_[s] == 0)
            finish(s);
    }
    return results_.data();
}

SliceMeasures::Result SliceMeasures::compute(std::size_t slice)
{
    const std::int64_t count = count_[slice];
    Result result{notANumber, count, hasArea_[slice] != 0};
    if (statistic_ == Kind::Count) {
        result.value = double(count);
        return result;
    }
    if (count == 0)
        return result;
    switch (statistic_) {
    case Kind::Mean:
        result.value = sum_[slice] / double(count);
        break;
    case Kind::Sum:
    case Kind::Integral:
        result.value = sum_[slice];
        break;
    case Kind::Count:
        break;
    case Kind::Min:
    case Kind::Max:
        result.value = best_[slice];
        break;
    case Kind::Argmin:
    case Kind::Argmax:
        result.value = bestAt_[slice];
        break;
    case Kind::Median:
        result.value = median(values_[slice]);
        break;
    case Kind::Std:
        result.value = deviation(values_[slice]);
        break;
    case Kind::IntegralAboveLine:
        result.value = aboveLine(points_[slice], false);
        break;
    case Kind::PeakAboveLine:
        result.value = aboveLine(points_[slice], true);
        break;
    }
    return result;
}

double SliceMeasures::median(std::vector<double>& values)
{
    // Selection, not sorting: the upper middle by nth_element, and for an even count the
    // lower middle as the largest value below it.
    const std::size_t middle = values.size() / 2;
    const auto upper = values.begin() + std::ptrdiff_t(middle);
    std::nth_element(values.begin(), upper, values.end());
    if (values.size() % 2 == 1)
        return *upper;
    const double lower = *std::max_element(values.begin(), upper);
    return (lower + *upper) / 2.0;
}

double SliceMeasures::deviation(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    const double n = double(values.size());
    const double mean = sum / n;
    double squares = 0.0;
    for (double v : values) {
        const double d = v - mean;
        squares += d * d;
    }
    return std::sqrt(squares / n);
}

double SliceMeasures::aboveLine(const std::vector<LinePoint>& points, bool peak)
{
    const LinePoint& first = points.front();
    const LinePoint& last = points.back();
    const double span = last.coordinate - first.coordinate;
    auto above = [&](const LinePoint& p) {
        if (span == 0)
            return p.value - first.value;
        const double t = (p.coordinate - first.coordinate) / span;
        return p.value - ((1 - t) * first.value + t * last.value);
    };
    double largest = above(first);
    double area = 0.0;
    double previous = largest;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double d = above(points[i]);
        if (d > largest)
            largest = d;
        if (!points[i].startsRun)
            area += (points[i].coordinate - points[i - 1].coordinate) * (previous + d) / 2.0;
        previous = d;
    }
    return peak ? largest : area;
}
