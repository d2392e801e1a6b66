// Every statistic, as a function of y, of x and as one number, over ranges that make
// the edge cases (a band, scattered points, NaN values, empty slices, one and two
// points, ties, a gap in a band) on non-uniform axes, against a reference walk written
// plainly here. The reference does the same operations in the same order, so every
// result must match it to the bit, whichever way the points are fed: along a slice or
// across the slices, with flags or index lists, in blocks of any size.

#include "gridmeasure.h"
#include "measurestatistic.h"
#include "slicemeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kind = MeasureStatistic::Kind;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- the reference: one slice as the plain list of its points -------------------------

struct Point
{
    double coordinate;
    double value;
    bool selected;
};

bool kept(const Point& p)
{
    return p.selected && !std::isnan(p.value);
}

struct Expected
{
    double value;
    std::int64_t count;
    bool hasArea;
};

bool hasPair(const std::vector<Point>& slice)
{
    for (std::size_t i = 1; i < slice.size(); ++i) {
        if (kept(slice[i - 1]) && kept(slice[i]))
            return true;
    }
    return false;
}

// The trapezoids between neighbouring kept points of @p slice, of the values @p of.
double trapezoids(const std::vector<Point>& slice, const std::function<double(const Point&)>& of)
{
    double area = 0.0;
    for (std::size_t i = 1; i < slice.size(); ++i) {
        const Point& a = slice[i - 1];
        const Point& b = slice[i];
        if (kept(a) && kept(b))
            area += (b.coordinate - a.coordinate) * (of(a) + of(b)) / 2.0;
    }
    return area;
}

Expected reference(Kind statistic, const std::vector<Point>& slice)
{
    std::vector<Point> points;
    for (const Point& p : slice) {
        if (kept(p))
            points.push_back(p);
    }
    const std::int64_t n = std::int64_t(points.size());
    const bool area = hasPair(slice);
    if (statistic == Kind::Count)
        return {double(n), n, area};
    if (n == 0)
        return {NaN, 0, area};

    double sum = 0.0;
    for (const Point& p : points)
        sum += p.value;
    const double mean = sum / double(n);
    std::size_t smallest = 0;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].value < points[smallest].value)
            smallest = i;
        if (points[i].value > points[largest].value)
            largest = i;
    }
    const Point& first = points.front();
    const Point& last = points.back();
    auto line = [&](const Point& p) {
        if (last.coordinate == first.coordinate)
            return first.value;
        const double t = (p.coordinate - first.coordinate) / (last.coordinate - first.coordinate);
        return (1 - t) * first.value + t * last.value;
    };
    auto above = [&](const Point& p) { return p.value - line(p); };

    switch (statistic) {
    case Kind::Mean:
        return {mean, n, area};
    case Kind::Sum:
        return {sum, n, area};
    case Kind::Count:
        break;
    case Kind::Min:
        return {points[smallest].value, n, area};
    case Kind::Max:
        return {points[largest].value, n, area};
    case Kind::Argmin:
        return {points[smallest].coordinate, n, area};
    case Kind::Argmax:
        return {points[largest].coordinate, n, area};
    case Kind::Median: {
        std::vector<double> sorted;
        for (const Point& p : points)
            sorted.push_back(p.value);
        std::sort(sorted.begin(), sorted.end());
        const std::size_t m = sorted.size() / 2;
        const double median = sorted.size() % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2.0;
        return {median, n, area};
    }
    case Kind::Std: {
        double squares = 0.0;
        for (const Point& p : points)
            squares += (p.value - mean) * (p.value - mean);
        return {std::sqrt(squares / double(n)), n, area};
    }
    case Kind::Integral:
        return {trapezoids(slice, [](const Point& p) { return p.value; }), n, area};
    case Kind::IntegralAboveLine:
        return {trapezoids(slice, above), n, area};
    case Kind::PeakAboveLine: {
        double peak = above(points.front());
        for (const Point& p : points)
            peak = std::max(peak, above(p));
        return {peak, n, area};
    }
    }
    return {NaN, 0, false};
}

bool integrates(Kind statistic)
{
    return statistic == Kind::Integral || statistic == Kind::IntegralAboveLine ||
           statistic == Kind::PeakAboveLine;
}

// ---- the grids and ranges -------------------------------------------------------------

struct Grid
{
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> z; // x fastest

    double at(std::size_t i, std::size_t j) const { return z[j * xs.size() + i]; }
};

// Non-uniform axes; values whose sums round, with a NaN inside a band and one at its edge.
Grid withNaN()
{
    Grid g{{400, 401, 403, 406, 410, 411, 413.5}, {0, 0.5, 2, 2.25, 5}, {}};
    for (std::size_t j = 0; j < g.ys.size(); ++j) {
        for (std::size_t i = 0; i < g.xs.size(); ++i)
            g.z.push_back(0.1 * double(i + 1) + 0.37 * double(j * j) - 0.05 * double(i * i));
    }
    g.z[2 * 7 + 3] = NaN;
    g.z[4 * 7 + 1] = NaN;
    g.z[0 * 7 + 4] = NaN;
    return g;
}

// Few distinct values, so that minima, maxima and medians tie.
Grid ties()
{
    Grid g{{1, 1.5, 2.5, 3, 5, 5.25}, {10, 11, 13, 16}, {}};
    for (std::size_t j = 0; j < g.ys.size(); ++j) {
        for (std::size_t i = 0; i < g.xs.size(); ++i)
            g.z.push_back(double((i * j + i) % 3) * 0.3);
    }
    return g;
}

using Range = std::function<bool(std::size_t i, std::size_t j, double x, double y, double z)>;

struct RangeCase
{
    const char* label;
    Grid grid;
    Range range;
};

std::vector<RangeCase> ranges()
{
    const Grid nan = withNaN();
    const Grid tie = ties();
    auto band = [](std::size_t, std::size_t, double x, double, double) {
        return x > 400.5 && x < 412;
    };
    return {
        {"a band over NaN values", nan, band},
        {"every point", nan, [](std::size_t, std::size_t, double, double, double) { return true; }},
        {"scattered points", nan,
         [](std::size_t, std::size_t, double, double, double z) { return z > 0.3; }},
        {"an empty row and column", nan,
         [&](std::size_t i, std::size_t j, double x, double y, double z) {
             return band(i, j, x, y, z) && j != 1 && i != 2;
         }},
        {"nothing", nan, [](std::size_t, std::size_t, double, double, double) { return false; }},
        {"one point per slice", nan,
         [](std::size_t i, std::size_t j, double, double, double) { return i == j + 1; }},
        {"two neighbours per slice", nan,
         [](std::size_t i, std::size_t j, double, double, double) { return i == j || i == j + 1; }},
        {"two apart per slice", nan,
         [](std::size_t i, std::size_t j, double, double, double) { return i == 0 || i == j + 2; }},
        {"one point in all", nan,
         [](std::size_t i, std::size_t j, double, double, double) { return i == 2 && j == 3; }},
        {"a gap in the middle of a band", nan,
         [](std::size_t, std::size_t, double x, double, double) {
             return x > 400.5 && x < 412 && x != 403;
         }},
        {"ties", tie, [](std::size_t, std::size_t, double, double, double) { return true; }},
        {"ties in a band", tie,
         [](std::size_t, std::size_t, double x, double y, double) { return x > 1 && y < 15; }},
    };
}

std::vector<std::uint8_t> selection(const RangeCase& c)
{
    const Grid& g = c.grid;
    std::vector<std::uint8_t> flags;
    for (std::size_t j = 0; j < g.ys.size(); ++j) {
        for (std::size_t i = 0; i < g.xs.size(); ++i)
            flags.push_back(c.range(i, j, g.xs[i], g.ys[j], g.at(i, j)) ? 1 : 0);
    }
    return flags;
}

std::vector<Point> row(const Grid& g, const std::vector<std::uint8_t>& flags, std::size_t j)
{
    std::vector<Point> slice;
    for (std::size_t i = 0; i < g.xs.size(); ++i)
        slice.push_back({g.xs[i], g.at(i, j), flags[j * g.xs.size() + i] != 0});
    return slice;
}

std::vector<Point> column(const Grid& g, const std::vector<std::uint8_t>& flags, std::size_t i)
{
    std::vector<Point> slice;
    for (std::size_t j = 0; j < g.ys.size(); ++j)
        slice.push_back({g.ys[j], g.at(i, j), flags[j * g.xs.size() + i] != 0});
    return slice;
}

// The whole grid as one number: every point in index order, or, for the integrals, the
// rows' results integrated along y (the peak: their largest).
Expected referenceSingle(Kind statistic, const Grid& g, const std::vector<std::uint8_t>& flags)
{
    if (!integrates(statistic)) {
        std::vector<Point> all;
        for (std::size_t j = 0; j < g.ys.size(); ++j) {
            for (const Point& p : row(g, flags, j))
                all.push_back(p);
        }
        return reference(statistic, all);
    }
    std::vector<Point> rows;
    std::int64_t count = 0;
    for (std::size_t j = 0; j < g.ys.size(); ++j) {
        const std::vector<Point> r = row(g, flags, j);
        const Expected e = reference(statistic, r);
        count += e.count;
        const bool counts = statistic == Kind::PeakAboveLine ? e.count > 0 : hasPair(r);
        rows.push_back({g.ys[j], e.value, counts});
    }
    const Expected alongY =
        reference(statistic == Kind::PeakAboveLine ? Kind::Max : Kind::Integral, rows);
    if (count == 0)
        return {NaN, 0, alongY.hasArea};
    return {alongY.count == 0 ? 0.0 : alongY.value, count, alongY.hasArea};
}

// ---- feeding the core -----------------------------------------------------------------

std::vector<std::int32_t> indicesOf(const std::uint8_t* flags, std::size_t count)
{
    std::vector<std::int32_t> indices;
    for (std::size_t i = 0; i < count; ++i) {
        if (flags[i] != 0)
            indices.push_back(std::int32_t(i));
    }
    return indices;
}

// Feeds one slice's points along it in blocks of @p block, with flags or index lists.
void feedAlong(SliceMeasures& measures, std::size_t slice, const std::vector<Point>& points,
               std::size_t block, bool asIndices)
{
    for (std::size_t begin = 0; begin < points.size(); begin += block) {
        const std::size_t count = std::min(block, points.size() - begin);
        std::vector<double> coordinates;
        std::vector<double> values;
        std::vector<std::uint8_t> flags;
        for (std::size_t k = begin; k < begin + count; ++k) {
            coordinates.push_back(points[k].coordinate);
            values.push_back(points[k].value);
            flags.push_back(points[k].selected ? 1 : 0);
        }
        if (asIndices) {
            const std::vector<std::int32_t> indices = indicesOf(flags.data(), count);
            measures.addSelected(slice, coordinates.data(), values.data(), indices.data(),
                                 indices.size(), count);
        } else {
            measures.add(slice, coordinates.data(), values.data(), flags.data(), count);
        }
    }
}

std::string same(double expected, double got)
{
    if ((std::isnan(expected) && std::isnan(got)) ||
        (expected == got && std::signbit(expected) == std::signbit(got)))
        return std::string();
    char text[96];
    std::snprintf(text, sizeof text, "expected %.17g, got %.17g", expected, got);
    return text;
}

void expectSame(Kind statistic, const Expected& expected, const SliceMeasures::Result& got,
                std::size_t slice)
{
    SCOPED_TRACE("slice " + std::to_string(slice));
    EXPECT_EQ(same(expected.value, got.value), "");
    EXPECT_EQ(got.count, expected.count);
    EXPECT_EQ(got.empty(), expected.count == 0);
    if (integrates(statistic)) {
        EXPECT_EQ(got.hasArea, expected.hasArea);
    }
}

class MeasureTableTest : public ::testing::TestWithParam<Kind>
{
};

TEST_P(MeasureTableTest, functionOfYAlongEachRow)
{
    const Kind statistic = GetParam();
    for (const RangeCase& c : ranges()) {
        SCOPED_TRACE(c.label);
        const Grid& g = c.grid;
        const std::vector<std::uint8_t> flags = selection(c);
        for (const std::size_t block : {std::size_t(1), std::size_t(3), g.xs.size()}) {
            for (const bool asIndices : {false, true}) {
                SCOPED_TRACE("block " + std::to_string(block) + (asIndices ? ", indices" : ""));
                SliceMeasures measures(statistic, g.ys.size());
                for (std::size_t j = 0; j < g.ys.size(); ++j)
                    feedAlong(measures, j, row(g, flags, j), block, asIndices);
                for (std::size_t j = 0; j < g.ys.size(); ++j)
                    expectSame(statistic, reference(statistic, row(g, flags, j)),
                               measures.finish(j), j);
            }
        }
    }
}

TEST_P(MeasureTableTest, functionOfXAlongEachColumnAndAcrossRows)
{
    const Kind statistic = GetParam();
    for (const RangeCase& c : ranges()) {
        SCOPED_TRACE(c.label);
        const Grid& g = c.grid;
        const std::size_t nx = g.xs.size();
        const std::vector<std::uint8_t> flags = selection(c);
        // Along each column in blocks of two, or row by row across the columns, whole
        // rows or in parts of three; with flags or index lists.
        for (const std::size_t part : {std::size_t(0), nx, std::size_t(3)}) {
            for (const bool asIndices : {false, true}) {
                SCOPED_TRACE((part == 0 ? std::string("along")
                                        : "across in parts of " + std::to_string(part)) +
                             (asIndices ? ", indices" : ""));
                SliceMeasures measures(statistic, nx);
                if (part == 0) {
                    for (std::size_t i = 0; i < nx; ++i)
                        feedAlong(measures, i, column(g, flags, i), 2, asIndices);
                }
                for (std::size_t j = 0; part != 0 && j < g.ys.size(); ++j) {
                    const double* values = &g.z[j * nx];
                    const std::uint8_t* selected = &flags[j * nx];
                    if (part == nx && !asIndices) {
                        measures.addAcross(g.ys[j], values, selected);
                        continue;
                    }
                    if (part == nx) {
                        const std::vector<std::int32_t> indices = indicesOf(selected, nx);
                        measures.addAcrossSelected(g.ys[j], values, indices.data(), indices.size());
                        continue;
                    }
                    for (std::size_t first = 0; first < nx; first += part) {
                        const std::size_t count = std::min(part, nx - first);
                        if (asIndices) {
                            const std::vector<std::int32_t> indices =
                                indicesOf(selected + first, count);
                            measures.addAcrossSelected(g.ys[j], first, count, values + first,
                                                       indices.data(), indices.size());
                        } else {
                            measures.addAcross(g.ys[j], first, count, values + first,
                                               selected + first);
                        }
                    }
                }
                for (std::size_t i = 0; i < nx; ++i)
                    expectSame(statistic, reference(statistic, column(g, flags, i)),
                               measures.finish(i), i);
            }
        }
    }
}

TEST_P(MeasureTableTest, oneNumberRowByRow)
{
    const Kind statistic = GetParam();
    if (MeasureStatistic::givesCoordinate(statistic))
        GTEST_SKIP() << "refused as one number (GridMeasureTest)";
    for (const RangeCase& c : ranges()) {
        SCOPED_TRACE(c.label);
        const Grid& g = c.grid;
        const std::size_t nx = g.xs.size();
        const std::vector<std::uint8_t> flags = selection(c);
        const Expected expected = referenceSingle(statistic, g, flags);
        GridMeasure measure(statistic);
        // Whole rows, or rows in parts of three ended by endRow; flags or index lists.
        for (const std::size_t part : {nx, std::size_t(3)}) {
            for (const bool asIndices : {false, true}) {
                SCOPED_TRACE("parts of " + std::to_string(part) + (asIndices ? ", indices" : ""));
                measure.reset();
                for (std::size_t j = 0; j < g.ys.size(); ++j) {
                    const double* values = &g.z[j * nx];
                    const std::uint8_t* selected = &flags[j * nx];
                    if (part == nx && asIndices) {
                        const std::vector<std::int32_t> indices = indicesOf(selected, nx);
                        measure.addSelectedRow(g.ys[j], g.xs.data(), values, indices.data(),
                                               indices.size(), nx);
                        continue;
                    }
                    if (part == nx) {
                        measure.addRow(g.ys[j], g.xs.data(), values, selected, nx);
                        continue;
                    }
                    for (std::size_t first = 0; first < nx; first += part) {
                        const std::size_t count = std::min(part, nx - first);
                        if (asIndices) {
                            const std::vector<std::int32_t> indices =
                                indicesOf(selected + first, count);
                            measure.addSelected(&g.xs[first], values + first, indices.data(),
                                                indices.size(), count);
                        } else {
                            measure.add(&g.xs[first], values + first, selected + first, count);
                        }
                    }
                    measure.endRow(g.ys[j]);
                }
                const SliceMeasures::Result got = measure.finish();
                EXPECT_EQ(same(expected.value, got.value), "");
                EXPECT_EQ(got.count, expected.count);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStatistic, MeasureTableTest,
                         ::testing::Values(Kind::Mean, Kind::Sum, Kind::Count, Kind::Min, Kind::Max,
                                           Kind::Median, Kind::Std, Kind::Integral,
                                           Kind::IntegralAboveLine, Kind::PeakAboveLine,
                                           Kind::Argmax, Kind::Argmin),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return MeasureStatistic::name(info.param);
                         });

} // namespace
