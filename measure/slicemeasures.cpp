#include "slicemeasures.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The steps take one kept point of a slice: its position among the slice's points, its
// coordinate and its (not NaN) value.

struct SliceMeasures::SumStep
{
    void operator()(Slice& s, std::int64_t, double, double v) const
    {
        s.sum += v;
        ++s.count;
    }
};

struct SliceMeasures::MinStep
{
    void operator()(Slice& s, std::int64_t, double c, double v) const
    {
        if (s.count == 0 || v < s.best) {
            s.best = v;
            s.bestAt = c;
        }
        ++s.count;
    }
};

struct SliceMeasures::MaxStep
{
    void operator()(Slice& s, std::int64_t, double c, double v) const
    {
        if (s.count == 0 || v > s.best) {
            s.best = v;
            s.bestAt = c;
        }
        ++s.count;
    }
};

struct SliceMeasures::KeepValueStep
{
    void operator()(Slice& s, std::int64_t, double, double v) const
    {
        s.values.push_back(v);
        ++s.count;
    }
};

struct SliceMeasures::TrapezoidStep
{
    void operator()(Slice& s, std::int64_t position, double c, double v) const
    {
        if (position == s.lastKept + 1) {
            s.sum += (c - s.lastCoordinate) * (s.lastValue + v) / 2.0;
            s.hasArea = true;
        }
        s.lastCoordinate = c;
        s.lastValue = v;
        s.lastKept = position;
        ++s.count;
    }
};

struct SliceMeasures::KeepPointStep
{
    void operator()(Slice& s, std::int64_t position, double c, double v) const
    {
        const bool startsRun = position != s.lastKept + 1;
        s.hasArea = s.hasArea || !startsRun;
        s.points.push_back(LinePoint{c, v, startsRun});
        s.lastKept = position;
        ++s.count;
    }
};

SliceMeasures::SliceMeasures(Kind statistic, std::size_t sliceCount)
    : statistic_(statistic), slices_(sliceCount)
{
}

void SliceMeasures::reset(std::size_t sliceCount)
{
    slices_.resize(sliceCount);
    for (Slice& slice : slices_) {
        std::vector<double> values = std::move(slice.values);
        std::vector<LinePoint> points = std::move(slice.points);
        values.clear();
        points.clear();
        slice = Slice();
        slice.values = std::move(values);
        slice.points = std::move(points);
    }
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

void SliceMeasures::add(std::size_t slice, const double* coordinates, const double* values,
                        const std::uint8_t* selected, std::size_t count)
{
    assert(slice < slices_.size() && !slices_[slice].finished);
    Slice& s = slices_[slice];
    dispatch([&](auto step) {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = values[i];
            if (selected[i] != 0 && !std::isnan(v))
                step(s, s.seen + std::int64_t(i), coordinates[i], v);
        }
    });
    s.seen += std::int64_t(count);
}

void SliceMeasures::addSelected(std::size_t slice, const double* coordinates, const double* values,
                                const std::int32_t* indices, std::size_t indexCount,
                                std::size_t count)
{
    assert(slice < slices_.size() && !slices_[slice].finished);
    Slice& s = slices_[slice];
    dispatch([&](auto step) {
        for (std::size_t k = 0; k < indexCount; ++k) {
            const std::int32_t i = indices[k];
            assert(i >= 0 && std::size_t(i) < count);
            const double v = values[i];
            if (!std::isnan(v))
                step(s, s.seen + i, coordinates[i], v);
        }
    });
    s.seen += std::int64_t(count);
}

void SliceMeasures::addAcross(double coordinate, const double* values, const std::uint8_t* selected)
{
    const std::size_t count = slices_.size();
    dispatch([&](auto step) {
        for (std::size_t i = 0; i < count; ++i) {
            Slice& s = slices_[i];
            assert(!s.finished);
            const double v = values[i];
            if (selected[i] != 0 && !std::isnan(v))
                step(s, s.seen, coordinate, v);
            ++s.seen;
        }
    });
}

void SliceMeasures::addAcrossSelected(double coordinate, const double* values,
                                      const std::int32_t* indices, std::size_t indexCount)
{
    dispatch([&](auto step) {
        for (std::size_t k = 0; k < indexCount; ++k) {
            const std::int32_t i = indices[k];
            assert(i >= 0 && std::size_t(i) < slices_.size());
            Slice& s = slices_[std::size_t(i)];
            assert(!s.finished);
            const double v = values[i];
            if (!std::isnan(v))
                step(s, s.seen, coordinate, v);
        }
    });
    for (Slice& s : slices_)
        ++s.seen;
}

SliceMeasures::Result SliceMeasures::finish(std::size_t slice)
{
    assert(slice < slices_.size());
    Slice& s = slices_[slice];
    if (!s.finished) {
        s.result = compute(s);
        s.finished = true;
        std::vector<double>().swap(s.values);
        std::vector<LinePoint>().swap(s.points);
    }
    return s.result;
}

SliceMeasures::Result SliceMeasures::compute(Slice& s) const
{
    Result result{notANumber, s.count, s.hasArea};
    if (statistic_ == Kind::Count) {
        result.value = double(s.count);
        return result;
    }
    if (s.count == 0)
        return result;
    switch (statistic_) {
    case Kind::Mean:
        result.value = s.sum / double(s.count);
        break;
    case Kind::Sum:
    case Kind::Integral:
        result.value = s.sum;
        break;
    case Kind::Count:
        break;
    case Kind::Min:
    case Kind::Max:
        result.value = s.best;
        break;
    case Kind::Argmin:
    case Kind::Argmax:
        result.value = s.bestAt;
        break;
    case Kind::Median:
        result.value = median(s.values);
        break;
    case Kind::Std:
        result.value = deviation(s.values);
        break;
    case Kind::IntegralAboveLine:
        result.value = aboveLine(s.points, false);
        break;
    case Kind::PeakAboveLine:
        result.value = aboveLine(s.points, true);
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
