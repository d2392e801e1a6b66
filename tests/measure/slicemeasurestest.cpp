// One slice worked by hand: each statistic's value on a small non-uniform slice with a
// NaN in it, what a slice without kept points gives, and reuse after reset. (The table
// test compares every way of feeding against a reference walk.)

#include "slicemeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Kind = MeasureStatistic::Kind;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// x 0, 1, 2, 4, 5 with values 2, 4, NaN, 6, 1, all selected: the NaN at x = 2 splits the
// slice into the runs (0, 2)-(1, 4) and (4, 6)-(5, 1). The band's line runs from (0, 2) to
// (5, 1): 2 - x / 5, so the values stand 0, 2.2, 4.8 and 0 above it.
const std::vector<double> xs = {0, 1, 2, 4, 5};
const std::vector<double> values = {2, 4, NaN, 6, 1};
const std::vector<std::uint8_t> everything = {1, 1, 1, 1, 1};

SliceMeasures::Result measured(Kind statistic, const std::vector<std::uint8_t>& selected)
{
    SliceMeasures measures(statistic, 1);
    measures.add(0, xs.data(), values.data(), selected.data(), xs.size());
    return measures.finish(0);
}

TEST(SliceMeasuresTest, eachStatisticOnAWorkedSlice)
{
    struct Case
    {
        Kind statistic;
        double expected;
    };
    const Case cases[] = {
        {Kind::Mean, 13.0 / 4},
        {Kind::Sum, 13},
        {Kind::Count, 4},
        {Kind::Min, 1},
        {Kind::Max, 6},
        {Kind::Median, 3},                    // (2 + 4) / 2
        {Kind::Std, std::sqrt(14.75 / 4)},    // deviations -1.25, 0.75, 2.75, -2.25
        {Kind::Integral, 3 + 3.5},            // no area across the NaN
        {Kind::IntegralAboveLine, 1.1 + 2.4}, // (0 + 2.2) / 2 and (4.8 + 0) / 2
        {Kind::PeakAboveLine, 4.8},
        {Kind::Argmax, 4},
        {Kind::Argmin, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MeasureStatistic::name(c.statistic));
        const SliceMeasures::Result result = measured(c.statistic, everything);
        EXPECT_DOUBLE_EQ(result.value, c.expected);
        EXPECT_EQ(result.count, 4);
        EXPECT_FALSE(result.empty());
    }
}

TEST(SliceMeasuresTest, unselectedPointsSplitTheIntegralsAndMoveTheLine)
{
    // Without x = 1 the first run is (0, 2) alone and adds nothing; the line still runs
    // from (0, 2) to (5, 1). Without x = 0 and x = 5 the edges move inwards to (1, 4) and
    // (4, 6), whose line 10/3 + 2x/3 stands 0 and 0 at them: no area and no peak.
    EXPECT_DOUBLE_EQ(measured(Kind::Integral, {1, 0, 1, 1, 1}).value, 3.5);
    EXPECT_DOUBLE_EQ(measured(Kind::IntegralAboveLine, {1, 0, 1, 1, 1}).value, 2.4);
    EXPECT_EQ(measured(Kind::IntegralAboveLine, {0, 1, 1, 1, 0}).value, 0);
    EXPECT_EQ(measured(Kind::PeakAboveLine, {0, 1, 1, 1, 0}).value, 0);
    EXPECT_FALSE(measured(Kind::Integral, {1, 0, 1, 0, 1}).hasArea);
    EXPECT_EQ(measured(Kind::Integral, {1, 0, 1, 0, 1}).value, 0); // points, but no run
}

TEST(SliceMeasuresTest, aSliceWithNothingKeptIsNaNAndSaysSo)
{
    // Selected only where the value is NaN, and nothing selected at all.
    for (const std::vector<std::uint8_t>& selected :
         {std::vector<std::uint8_t>{0, 0, 1, 0, 0}, std::vector<std::uint8_t>(5, 0)}) {
        for (int k = 0; k <= int(Kind::Argmin); ++k) {
            const Kind statistic = Kind(k);
            SCOPED_TRACE(MeasureStatistic::name(statistic));
            const SliceMeasures::Result result = measured(statistic, selected);
            EXPECT_TRUE(result.empty());
            EXPECT_EQ(result.count, 0);
            if (statistic == Kind::Count) {
                EXPECT_EQ(result.value, 0); // the count of nothing is a count
            } else {
                EXPECT_TRUE(std::isnan(result.value)) << result.value;
            }
        }
    }
}

TEST(SliceMeasuresTest, sumsStartFromPositiveZero)
{
    // -0.0 + -0.0 is -0.0, but a sum that starts from +0.0 stays +0.0.
    const double negativeZero = -0.0;
    const std::uint8_t selected = 1;
    SliceMeasures measures(Kind::Sum, 1);
    measures.add(0, &negativeZero, &negativeZero, &selected, 1);
    measures.add(0, &negativeZero, &negativeZero, &selected, 1);
    const double sum = measures.finish(0).value;
    EXPECT_EQ(sum, 0);
    EXPECT_FALSE(std::signbit(sum));
}

TEST(SliceMeasuresTest, finishingTwiceAndResetting)
{
    SliceMeasures measures(Kind::Median, 2);
    const std::vector<double> other = {9, 7, 8};
    measures.add(0, xs.data(), values.data(), everything.data(), xs.size());
    measures.add(1, xs.data(), other.data(), everything.data(), other.size());
    EXPECT_EQ(measures.finish(0).value, 3);
    EXPECT_EQ(measures.finish(0).value, 3); // the selection reordered nothing it needs
    EXPECT_EQ(measures.finish(1).value, 8);

    measures.reset(1);
    EXPECT_EQ(measures.sliceCount(), 1);
    measures.add(0, xs.data(), other.data(), everything.data(), 2);
    EXPECT_EQ(measures.finish(0).value, 8); // (9 + 7) / 2, nothing left from before
    EXPECT_EQ(measures.finish(0).count, 2);
}

} // namespace
