// The shapes the fast paths take, against the same points fed with selection flags (the
// plain steps, one point at a time): slices across in vector lanes at and around the
// vector widths, runs of kept points along a slice, in groups of rows and in rows side
// by side, a NaN inside a run or a band, a slice of one point. Each case under SSE2 and,
// where the processor has it, AVX2; every result to the bit.

#include "measurekernels.h"

#include "slicemeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kind = MeasureStatistic::Kind;

const double NaN = std::numeric_limits<double>::quiet_NaN();

const Kind laneKinds[] = {Kind::Mean,
                          Kind::Sum,
                          Kind::Count,
                          Kind::Min,
                          Kind::Max,
                          Kind::Argmin,
                          Kind::Argmax,
                          Kind::Integral,
                          Kind::Median,
                          Kind::Std,
                          Kind::IntegralAboveLine};

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A value per point, with ties (-0.0 against +0.0 among them), repeated values and a
// NaN wherever @p nanAt says so.
double valueAt(int row, int column, int nanAt)
{
    if (nanAt >= 0 && (row * 7 + column) % 11 == nanAt)
        return NaN;
    static const double pattern[] = {0.25, -0.0, 3.5, 0.0, -1.75, 3.5, 0.1, -1.75, 2e-17, 0.3};
    return pattern[(row / 2 + column) % 10] + (column % 4 == 3 ? 1e-3 * row : 0.0);
}

void expectSame(SliceMeasures& ours, SliceMeasures& reference, const std::string& where)
{
    for (std::size_t s = 0; s < ours.sliceCount(); ++s) {
        const SliceMeasures::Result a = ours.finish(s);
        const SliceMeasures::Result b = reference.finish(s);
        EXPECT_TRUE(sameBits(a.value, b.value))
            << where << " slice " << s << ": " << a.value << " against " << b.value;
        EXPECT_EQ(a.count, b.count) << where << " slice " << s;
        EXPECT_EQ(a.hasArea, b.hasArea) << where << " slice " << s;
    }
}

class MeasureKernelsTest : public ::testing::TestWithParam<MeasureKernels::InstructionSet>
{
protected:
    void SetUp() override
    {
        before = MeasureKernels::instructionSetInUse();
        if (!MeasureKernels::useInstructionSet(GetParam()))
            GTEST_SKIP() << "the processor has no AVX2";
    }
    void TearDown() override { MeasureKernels::useInstructionSet(before); }

    MeasureKernels::InstructionSet before = MeasureKernels::InstructionSet::Sse2;
};

// Slices per x fed a row at a time: bands of 1 to 17 consecutive slices (below, at and
// past the widths of two and four lanes, and their remainders) starting at several
// offsets, some rows unselected (which splits the integrals), NaN inside the band or
// none.
TEST_P(MeasureKernelsTest, slicesAcrossInLanesAsThePlainSteps)
{
    const int slices = 24;
    const int rows = 6;
    for (Kind statistic : laneKinds) {
        for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17}) {
            for (int offset : {0, 1, 3}) {
                for (int nanAt : {-1, 4}) {
                    SliceMeasures ours(statistic, slices);
                    SliceMeasures reference(statistic, slices);
                    for (int j = 0; j < rows; ++j) {
                        std::vector<double> values(slices);
                        std::vector<std::uint8_t> flags(slices, 0);
                        std::vector<std::int32_t> indices;
                        const bool rowSelected = j != 3;
                        for (int i = 0; i < slices; ++i) {
                            values[std::size_t(i)] = valueAt(j, i, nanAt);
                            if (rowSelected && i >= offset && i < offset + width) {
                                flags[std::size_t(i)] = 1;
                                indices.push_back(i);
                            }
                        }
                        const double y = 0.5 * j * j;
                        ours.addAcrossSelected(y, values.data(), indices.data(), indices.size());
                        reference.addAcross(y, values.data(), flags.data());
                    }
                    expectSame(ours, reference,
                               std::string(MeasureStatistic::name(statistic)) + " width " +
                                   std::to_string(width) + " offset " + std::to_string(offset) +
                                   " nan " + std::to_string(nanAt));
                }
            }
        }
    }
}

// Slices along x, one at a time and in groups of rows: runs of kept points broken by
// unselected points, a NaN inside a run, a run of one point, fed in blocks.
TEST_P(MeasureKernelsTest, runsAlongASliceAndInGroupsAsThePlainSteps)
{
    const int length = 40;
    const int block = 16;
    const std::vector<std::vector<std::int32_t>> selections = {
        {5},                                                              // one point
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},                                   // one run from the start
        {3, 4, 5, 9, 10, 11, 12, 20, 31, 32, 33, 34, 35, 36, 37, 38, 39}, // runs and gaps
        {15, 16, 17},                                                     // a run across two blocks
    };
    std::vector<double> xs(length);
    for (int i = 0; i < length; ++i)
        xs[std::size_t(i)] = 0.1 * i * i;
    for (Kind statistic : laneKinds) {
        for (const std::vector<std::int32_t>& selection : selections) {
            for (int nanAt : {-1, 6}) {
                const int rows = 5;
                SliceMeasures along(statistic, rows);
                SliceMeasures grouped(statistic, rows);
                SliceMeasures reference(statistic, rows);
                std::vector<std::vector<double>> lines(rows, std::vector<double>(length));
                for (int r = 0; r < rows; ++r)
                    for (int i = 0; i < length; ++i)
                        lines[std::size_t(r)][std::size_t(i)] = valueAt(r, i, nanAt);
                for (int first = 0; first < length; first += block) {
                    const int n = std::min(block, length - first);
                    std::vector<std::int32_t> indices;
                    std::vector<std::uint8_t> flags(std::size_t(n), 0);
                    for (std::int32_t i : selection) {
                        if (i >= first && i < first + n) {
                            indices.push_back(i - first);
                            flags[std::size_t(i - first)] = 1;
                        }
                    }
                    const double* group[SliceMeasures::groupSize];
                    for (int r = 0; r < rows; ++r) {
                        const double* line = lines[std::size_t(r)].data() + first;
                        group[r] = line;
                        along.addSelected(std::size_t(r), xs.data() + first, line, indices.data(),
                                          indices.size(), std::size_t(n));
                        reference.add(std::size_t(r), xs.data() + first, line, flags.data(),
                                      std::size_t(n));
                    }
                    grouped.addGroupSelected(0, rows, xs.data() + first, group, indices.data(),
                                             indices.size(), std::size_t(n));
                }
                const std::string where = std::string(MeasureStatistic::name(statistic)) +
                                          " selection of " + std::to_string(selection.size()) +
                                          " nan " + std::to_string(nanAt);
                expectSame(along, reference, where + " along");
                for (std::size_t s = 0; s < std::size_t(rows); ++s) {
                    const SliceMeasures::Result a = grouped.finish(s);
                    const SliceMeasures::Result b = reference.finish(s);
                    EXPECT_TRUE(sameBits(a.value, b.value)) << where << " grouped slice " << s;
                    EXPECT_EQ(a.count, b.count) << where << " grouped slice " << s;
                }
            }
        }
    }
}

// Line @p row's value at @p column for the rows side by side: a line of NaN, of +inf,
// of -inf, of +inf and NaN, zeros of both signs in either order among positive or among
// negative values (the best a zero), ties of one value, NaN inside, and mixed values.
double lineValue(int row, int column)
{
    const double inf = std::numeric_limits<double>::infinity();
    const bool zero = column % 7 == 2 || column % 7 == 5;
    const double firstSign = column % 7 == 2 ? 1.0 : -1.0;
    switch (row % 12) {
    case 0:
        return NaN;
    case 1:
        return inf;
    case 2:
        return -inf;
    case 3:
        return column % 3 == 1 ? NaN : inf;
    case 4:
        return zero ? std::copysign(0.0, -firstSign) : 1.5 + column;
    case 5:
        return zero ? std::copysign(0.0, firstSign) : 1.5 + column;
    case 6:
        return zero ? std::copysign(0.0, -firstSign) : -1.5 - column;
    case 7:
        return zero ? std::copysign(0.0, firstSign) : -1.5 - column;
    case 8:
        return column % 5 == 1 ? -2.0 : column % 5 == 3 ? 2.0 : 0.5;
    case 9:
        return column % 6 == 4 ? NaN : std::sin(0.7 * column + row);
    default:
        return valueAt(row, column, -1);
    }
}

// Whether a point whose selection is @p s passes @p test against @p c, as the parser
// compares (false with a NaN, but for "not equal").
bool passes(MeasureKernels::RowSelection::Test test, double s, double c)
{
    using Selection = MeasureKernels::RowSelection;
    switch (test) {
    case Selection::None:
        return true;
    case Selection::Less:
        return s < c;
    case Selection::LessOrEqual:
        return s <= c;
    case Selection::Greater:
        return s > c;
    case Selection::GreaterOrEqual:
        return s >= c;
    case Selection::Equal:
        return s == c;
    case Selection::NotEqual:
        return s != c;
    }
    return false;
}

// A selection of the points of lines of rows side by side: each point kept, or those
// passing a test on the value or on a selection line of their own.
struct LineTest
{
    MeasureKernels::RowSelection::Test test;
    double constant;
    bool ofValues;
};

// Feeds the points [@p from, @p to) of @p lines, in blocks of @p block, to
// SliceMeasures::addLinesSelected (rows side by side, at most linesAtOnce a call) and to
// the plain steps, point by point, and expects the same results to the bit.
void expectLinesAsPlainSteps(Kind statistic, const std::vector<std::vector<double>>& lines,
                             const std::vector<std::vector<double>>& chosen,
                             const std::vector<double>& xs, const LineTest& test, int from, int to,
                             int block, const std::string& label)
{
    using Selection = MeasureKernels::RowSelection;
    const int rows = int(lines.size());
    const int length = int(xs.size());
    SliceMeasures ours(statistic, std::size_t(rows));
    SliceMeasures reference(statistic, std::size_t(rows));
    for (int first = 0; first < length; first += block) {
        const int n = std::min(block, length - first);
        std::vector<std::int32_t> indices;
        for (int i = std::max(from, first); i < std::min(to, first + n); ++i)
            indices.push_back(i - first);
        std::vector<const double*> group(lines.size());
        std::vector<const double*> selections(lines.size());
        for (int r = 0; r < rows; ++r) {
            group[std::size_t(r)] = lines[std::size_t(r)].data() + first;
            selections[std::size_t(r)] = chosen[std::size_t(r)].data() + first;
            std::vector<std::uint8_t> flags(std::size_t(n), 0);
            for (const std::int32_t i : indices)
                flags[std::size_t(i)] =
                    passes(test.test,
                           test.ofValues ? group[std::size_t(r)][i] : selections[std::size_t(r)][i],
                           test.constant);
            reference.add(std::size_t(r), xs.data() + first, group[std::size_t(r)], flags.data(),
                          std::size_t(n));
        }
        const std::size_t most = SliceMeasures::linesAtOnce;
        for (std::size_t r = 0; r < std::size_t(rows); r += most) {
            Selection selection;
            selection.test = test.test;
            selection.constant = test.constant;
            selection.ofValues = test.ofValues;
            selection.lines = test.ofValues ? nullptr : selections.data() + r;
            ours.addLinesSelected(r, std::min(most, std::size_t(rows) - r), xs.data() + first,
                                  group.data() + r, selection, indices.data(), indices.size(),
                                  std::size_t(n));
        }
    }
    expectSame(ours, reference, label);
}

// Rows side by side (sixteen and three) taken over bands of consecutive points, fed in
// blocks so that a band goes on from the block before: bands of one point to past two
// vectors starting at every offset within a vector, each line a shape the bests' loops
// treat apart (see lineValue), every point of the band kept or those passing a test on
// the value or on selection lines of their own (NaN, zeros and ones among them); every
// result to the bit.
TEST_P(MeasureKernelsTest, bandsOfRowsSideBySideAsThePlainSteps)
{
    using Selection = MeasureKernels::RowSelection;
    const int length = 40;
    const int block = 16;
    const int rows = 19;
    std::vector<double> xs(length);
    for (int i = 0; i < length; ++i)
        xs[std::size_t(i)] = 0.1 * i * i;
    std::vector<std::vector<double>> lines(rows, std::vector<double>(length));
    std::vector<std::vector<double>> chosen(rows, std::vector<double>(length));
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < length; ++i) {
            lines[std::size_t(r)][std::size_t(i)] = lineValue(r, i);
            chosen[std::size_t(r)][std::size_t(i)] = (r + i) % 5 == 0       ? NaN
                                                     : (3 * r + i) % 4 == 0 ? 0.0
                                                     : i % 3 != 0           ? 1.0
                                                                            : 0.25;
        }
    }
    const LineTest tests[] = {
        {Selection::None, 0, false},        {Selection::Greater, 0.2, true},
        {Selection::LessOrEqual, -1, true}, {Selection::Equal, 0, true},
        {Selection::NotEqual, 0, true},     {Selection::GreaterOrEqual, 2, true},
        {Selection::NotEqual, 0, false},    {Selection::Less, 0.5, false},
    };
    for (Kind statistic : laneKinds) {
        if (!SliceMeasures::takesLines(statistic))
            continue;
        for (const LineTest& test : tests) {
            for (int from : {0, 1, 2, 3, 5, 14}) {
                for (int size : {1, 2, 3, 4, 5, 7, 8, 9, 13, 26}) {
                    const int to = std::min(length, from + size);
                    expectLinesAsPlainSteps(statistic, lines, chosen, xs, test, from, to, block,
                                            std::string(MeasureStatistic::name(statistic)) +
                                                " test " + std::to_string(int(test.test)) + " of " +
                                                (test.ofValues ? "values" : "lines") +
                                                " band from " + std::to_string(from) + " to " +
                                                std::to_string(to));
                }
            }
        }
    }
}

// Long runs of rows side by side, as a grid's whole rows or a wide band give them: runs
// past several of the loops' chunks (64 points), ending short of a chunk and of a vector
// at several offsets, taken in one call or in blocks that end inside a chunk, every
// point kept or those passing a test on the value or on selection lines; each line a
// shape of lineValue() (NaN, +inf, -inf, zeros of both signs, ties, NaN inside) or
// clean values (NaN only where a test leaves it out), on an uneven axis; every result to
// the bit.
TEST_P(MeasureKernelsTest, longRunsOfRowsSideBySideAsThePlainSteps)
{
    using Selection = MeasureKernels::RowSelection;
    const int length = 301;
    const int rows = 19;
    std::vector<double> xs(length);
    for (int i = 0; i < length; ++i)
        xs[std::size_t(i)] = 0.01 * i * i - 3.0 * i;
    std::vector<std::vector<double>> lines(rows, std::vector<double>(length));
    std::vector<std::vector<double>> chosen(rows, std::vector<double>(length));
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < length; ++i) {
            lines[std::size_t(r)][std::size_t(i)] =
                r < 12 ? lineValue(r, i) : std::sin(0.05 * i + r) + (i == 130 + r ? NaN : 0.0);
            chosen[std::size_t(r)][std::size_t(i)] = (i / 37 + r) % 3 == 0 ? 0.0 : 1.0;
        }
    }
    const LineTest tests[] = {{Selection::None, 0, false},
                              {Selection::Greater, 0.2, true},
                              {Selection::NotEqual, 0, true},
                              {Selection::NotEqual, 0, false}};
    struct Run
    {
        int from, to;
    };
    const Run runs[] = {{0, 301}, {1, 300}, {3, 194}, {64, 129}, {7, 70}};
    for (Kind statistic : {Kind::Integral, Kind::Sum, Kind::Min, Kind::Argmax}) {
        for (const LineTest& test : tests) {
            for (const Run& run : runs) {
                for (int block : {length, 100})
                    expectLinesAsPlainSteps(
                        statistic, lines, chosen, xs, test, run.from, run.to, block,
                        std::string(MeasureStatistic::name(statistic)) + " test " +
                            std::to_string(int(test.test)) + " of " +
                            (test.ofValues ? "values" : "lines") + " run from " +
                            std::to_string(run.from) + " to " + std::to_string(run.to) +
                            " in blocks of " + std::to_string(block));
            }
        }
    }
}

// Lines of integrals handed no point, with or without a test: nothing is read and the
// lanes' state stays as it was (a run of lines side by side may come empty).
TEST_P(MeasureKernelsTest, integralLinesOfNoPointLeaveTheirState)
{
    constexpr int lines = 4;
    const double values[lines + 1] = {1, 2, 3, 4, 5};
    const double* line[lines] = {values, values + 1, values + 2, values + 3};
    double sum[lines] = {0.5, 0, 0, 0}, count[lines] = {1, 0, 0, 0}, best[lines] = {},
           bestAt[lines] = {}, lastPosition[lines] = {6, -2, -2, -2},
           lastCoordinate[lines] = {3, 0, 0, 0}, lastValue[lines] = {2, 0, 0, 0},
           hasArea[lines] = {1, 0, 0, 0};
    MeasureKernels::RowState state{sum,          count,          best,      bestAt,
                                   lastPosition, lastCoordinate, lastValue, hasArea};
    const double coordinates[2] = {3, 4};
    for (const auto test :
         {MeasureKernels::RowSelection::None, MeasureKernels::RowSelection::Greater}) {
        MeasureKernels::RowSelection selection;
        selection.test = test;
        selection.ofValues = true;
        MeasureKernels::addRows(MeasureKernels::RowOperation::Trapezoid, line, selection, lines, 1,
                                1, coordinates, 7, state);
        EXPECT_EQ(sum[0], 0.5);
        EXPECT_EQ(count[0], 1);
        EXPECT_EQ(lastPosition[0], 6);
        EXPECT_EQ(lastValue[0], 2);
        EXPECT_EQ(hasArea[0], 1);
        EXPECT_EQ(count[3], 0);
    }
}

// The values of the passes' cases, at row j of slice i.
enum class Values
{
    Ties,        // repeated values, zeros of both signs
    NanInside,   // a NaN here and there, at and around the passes' first and last rows
    NanSlice,    // slice 5 all NaN
    Infinities,  // slice 2 all +inf, slice 3 all -inf, slice 6 +inf and -inf in turn
    SignedZeros, // -0.0 and +0.0 only
    NanFar,      // a NaN in slice 77 of row 3 and slice 141 of row 12, -0.0 in slice 100
    NanLate,     // NaN only in the second half of sixteen rows, and in the first row after
};

double passValue(Values values, int j, int i)
{
    const double inf = std::numeric_limits<double>::infinity();
    switch (values) {
    case Values::Ties:
        return valueAt(j, i, -1);
    case Values::NanInside:
        return (j % 8 == 0 && i % 3 == 1) || (j % 8 == 7 && i % 5 == 2) || (j == 9 && i == 4)
                   ? NaN
                   : valueAt(j, i, -1);
    case Values::NanSlice:
        return i == 5 ? NaN : valueAt(j, i, -1);
    case Values::Infinities:
        return i == 2   ? inf
               : i == 3 ? -inf
               : i == 6 ? (j % 2 == 0 ? inf : -inf)
                        : valueAt(j, i, -1);
    case Values::SignedZeros:
        return (i + j) % 3 == 0 ? -0.0 : 0.0;
    case Values::NanLate:
        return (j == 12 && i % 4 == 1) || (j == 16 && i == 9) || (j == 31 && i == 6)
                   ? NaN
                   : valueAt(j, i, -1);
    case Values::NanFar:
        return (j == 3 && i == 77) || (j == 12 && i == 141) ? NaN
               : i == 100 && j % 2 == 1                     ? -0.0
               : i == 100                                   ? 0.0
                                                            : valueAt(j, i, -1);
    }
    return 0;
}

bool passesTest(int test, double v, double c)
{
    using Selection = MeasureKernels::RowSelection;
    switch (test) {
    case Selection::Greater:
        return v > c;
    case Selection::NotEqual:
        return v != c;
    default:
        return true;
    }
}

struct PassTest
{
    int test;
    double constant;
};

// One case of the passes: @p rows rows, the slices from @p offset to before
// @p offset + @p width in the band, fed in passes (eight rows, sixteen for the integral)
// and the rows left over one at a time (as the run feeds them), against the same points
// fed a row at a time with flags.
void expectPassesAsPlainSteps(Kind statistic, Values values, PassTest test, int rows, int offset,
                              int width)
{
    const std::size_t slices = std::max<std::size_t>(24, std::size_t(offset + width));
    const auto count = static_cast<std::size_t>(rows);
    std::vector<std::vector<double>> grid(count, std::vector<double>(slices));
    std::vector<double> ys(count);
    for (int j = 0; j < rows; ++j) {
        ys[std::size_t(j)] = 0.5 * j * j - 3;
        for (std::size_t i = 0; i < slices; ++i)
            grid[std::size_t(j)][i] = passValue(values, j, int(i));
    }
    std::vector<std::int32_t> band;
    for (int i = offset; i < offset + width; ++i)
        band.push_back(i);
    SliceMeasures ours(statistic, slices);
    SliceMeasures reference(statistic, slices);
    const int pass = ours.rowsAcross();
    int j = 0;
    for (; j + pass <= rows; j += pass) {
        const double* lines[MeasureKernels::mostRowsAcross];
        for (int r = 0; r < pass; ++r)
            lines[r] = grid[std::size_t(j + r)].data();
        ours.addRowsAcross(ys.data() + j, lines, band.data(), band.size(), test.test,
                           test.constant);
    }
    for (; j < rows; ++j) {
        const std::vector<double>& row = grid[std::size_t(j)];
        std::vector<std::int32_t> kept;
        for (const std::int32_t i : band) {
            if (passesTest(test.test, row[std::size_t(i)], test.constant))
                kept.push_back(i);
        }
        ours.addAcrossSelected(ys[std::size_t(j)], row.data(), kept.data(), kept.size());
    }
    for (int r = 0; r < rows; ++r) {
        const std::vector<double>& row = grid[std::size_t(r)];
        std::vector<std::uint8_t> flags(slices, 0);
        for (const std::int32_t i : band)
            flags[std::size_t(i)] = passesTest(test.test, row[std::size_t(i)], test.constant);
        reference.addAcross(ys[std::size_t(r)], row.data(), flags.data());
    }
    expectSame(ours, reference,
               std::string(MeasureStatistic::name(statistic)) + " values " +
                   std::to_string(int(values)) + " test " + std::to_string(test.test) + " rows " +
                   std::to_string(rows) + " offset " + std::to_string(offset) + " width " +
                   std::to_string(width));
}

// Slices per x in passes of eight or sixteen rows: bands at every offset within a vector
// and of widths around the vector widths, 1 to 33 rows on an uneven y axis (around both
// passes' lengths and their multiples), with every point of the band or under a test of
// z, NaN inside the band, at the passes' edges and in a pass's second half alone, a
// slice of NaN only, infinities (a sum of both is NaN without any NaN value), zeros of
// both signs.
TEST_P(MeasureKernelsTest, rowsAcrossInPassesAsThePlainSteps)
{
    using Selection = MeasureKernels::RowSelection;
    const Kind kinds[] = {Kind::Mean, Kind::Sum,    Kind::Count,  Kind::Min,
                          Kind::Max,  Kind::Argmin, Kind::Argmax, Kind::Integral};
    const PassTest tests[] = {
        {Selection::None, 0}, {Selection::Greater, 0.2}, {Selection::NotEqual, 0}};
    for (Kind statistic : kinds)
        for (Values values : {Values::Ties, Values::NanInside, Values::NanSlice, Values::Infinities,
                              Values::SignedZeros, Values::NanLate})
            for (const PassTest& test : tests)
                for (int rows : {1, 7, 8, 9, 15, 16, 17, 33})
                    for (int offset : {0, 1, 2, 3})
                        for (int width : {1, 3, 4, 5, 8, 9, 13})
                            expectPassesAsPlainSteps(statistic, values, test, rows, offset, width);
}

// Bands long enough for the loops that fetch ahead (over a hundred slices), with NaN
// inside them and past them.
TEST_P(MeasureKernelsTest, rowsAcrossOverLongBandsAsThePlainSteps)
{
    using Selection = MeasureKernels::RowSelection;
    const Kind kinds[] = {Kind::Mean, Kind::Min, Kind::Max, Kind::Argmax, Kind::Integral};
    for (Kind statistic : kinds)
        for (Values values : {Values::Ties, Values::NanFar})
            for (int rows : {8, 17, 33})
                for (int offset : {0, 3})
                    for (int width : {135, 136, 137, 150})
                        expectPassesAsPlainSteps(statistic, values, {Selection::None, 0}, rows,
                                                 offset, width);
}

// One number's best over rows at runs of columns: rows of every shape of lineValue()
// (all NaN, infinities alone, zeros of both signs in either order, ties), several rows
// or one, runs of one point to a whole row and several runs a row, every point kept or
// those passing a test on the value; to the bit against the plain walk in grid order.
TEST_P(MeasureKernelsTest, bestOfRowsAsThePlainWalkOverTheGrid)
{
    using Selection = MeasureKernels::RowSelection;
    using Operation = MeasureKernels::RowOperation;
    const int length = 40;
    const int rowCount = 12;
    std::vector<double> z(std::size_t(length) * rowCount);
    for (int r = 0; r < rowCount; ++r) {
        for (int i = 0; i < length; ++i)
            z[std::size_t(r * length + i)] = lineValue(r, i);
    }
    struct Rows
    {
        int first, count;
    };
    const Rows rowSets[] = {{0, 12}, {0, 1}, {1, 1}, {3, 1}, {1, 3}, {4, 2},
                            {5, 2},  {6, 2}, {7, 1}, {8, 4}, {9, 1}};
    const std::vector<std::vector<std::int32_t>> runSets = {
        {0, 40}, {2, 3}, {3, 6}, {1, 2, 5, 14, 20, 21, 30, 39}, {0, 4, 4, 9}, {33, 40},
    };
    const LineTest tests[] = {{Selection::None, 0, true},
                              {Selection::Greater, 0.2, true},
                              {Selection::NotEqual, 0, true},
                              {Selection::LessOrEqual, -1, true},
                              {Selection::Equal, 0, true}};
    const auto kept = [](const LineTest& test, double v) {
        switch (test.test) {
        case Selection::None:
            return v == v;
        case Selection::Greater:
            return v > test.constant;
        case Selection::NotEqual:
            return v != test.constant && v == v;
        case Selection::LessOrEqual:
            return v <= test.constant;
        default:
            return v == test.constant;
        }
    };
    for (const Operation operation : {Operation::Min, Operation::Max}) {
        const bool min = operation == Operation::Min;
        for (const LineTest& test : tests) {
            for (const Rows& rows : rowSets) {
                for (const std::vector<std::int32_t>& runs : runSets) {
                    double expected = NaN;
                    for (int r = rows.first; r < rows.first + rows.count; ++r) {
                        for (std::size_t u = 0; u < runs.size(); u += 2) {
                            for (int k = runs[u]; k < runs[u + 1]; ++k) {
                                const double v = z[std::size_t(r * length + k)];
                                if (kept(test, v) && (min ? !(v >= expected) : !(v <= expected)))
                                    expected = v;
                            }
                        }
                    }
                    const double best = MeasureKernels::bestOfRows(
                        operation, z.data() + std::size_t(rows.first * length), length, rows.count,
                        runs.data(), int(runs.size() / 2), test.test, test.constant);
                    EXPECT_TRUE(sameBits(best, expected))
                        << (min ? "min" : "max") << " test " << int(test.test) << " rows "
                        << rows.first << " + " << rows.count << " runs from " << runs[0] << ": "
                        << best << " against " << expected;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(InstructionSets, MeasureKernelsTest,
                         ::testing::Values(MeasureKernels::InstructionSet::Sse2,
                                           MeasureKernels::InstructionSet::Avx2),
                         [](const ::testing::TestParamInfo<MeasureKernels::InstructionSet>& info) {
                             return info.param == MeasureKernels::InstructionSet::Avx2
                                        ? std::string("Avx2")
                                        : std::string("Sse2");
                         });

} // namespace
