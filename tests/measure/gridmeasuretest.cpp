// One number over the whole grid, worked by hand: every point counts alike (not the mean
// of row means), rows integrate along y with empty rows as splits, the peak is the
// largest row peak, and argmax and argmin are refused.

#include "gridmeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Kind = MeasureStatistic::Kind;

// Feeds the rows of a grid with x values @p xs, y values @p ys and values @p z (x
// fastest), selected where @p flags is not 0.
GridMeasure::Result measured(Kind statistic, const std::vector<double>& xs,
                             const std::vector<double>& ys, const std::vector<double>& z,
                             const std::vector<std::uint8_t>& flags)
{
    GridMeasure measure(statistic);
    for (std::size_t j = 0; j < ys.size(); ++j) {
        const std::size_t at = j * xs.size();
        measure.addRow(ys[j], xs.data(), &z[at], &flags[at], xs.size());
    }
    return measure.finish();
}

const std::vector<double> xs = {0, 1, 2};
const std::vector<double> ys = {0, 2, 3};

TEST(GridMeasureTest, everyPointCountsAlike)
{
    // Row y = 0 keeps one point (1), row y = 2 three (2, 3, 4): 10 / 4, not (1 + 3) / 2.
    const std::vector<double> z = {1, 9, 9, 2, 3, 4, 9, 9, 9};
    const std::vector<std::uint8_t> flags = {1, 0, 0, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(measured(Kind::Mean, xs, ys, z, flags).value, 2.5);
    EXPECT_EQ(measured(Kind::Median, xs, ys, z, flags).value, 2.5);
    EXPECT_EQ(measured(Kind::Count, xs, ys, z, flags).value, 4);
}

TEST(GridMeasureTest, rowIntegralsAreIntegratedAlongY)
{
    // z = 1 on a 2 x 3 rectangle: rows of area 2, along y 2 * (2 + 2) / 2 + 1 * (2 + 2) / 2.
    const std::vector<double> ones(9, 1.0);
    EXPECT_EQ(measured(Kind::Integral, xs, ys, ones, std::vector<std::uint8_t>(9, 1)).value, 6);

    // The middle row keeps one point only: no area, so a split along y, and the two rows
    // left are apart: no area at all, though points are kept.
    const std::vector<std::uint8_t> split = {1, 1, 1, 0, 1, 0, 1, 1, 1};
    const GridMeasure::Result result = measured(Kind::Integral, xs, ys, ones, split);
    EXPECT_EQ(result.value, 0);
    EXPECT_EQ(result.count, 7);
    EXPECT_FALSE(result.empty());

    // Above each row's own line: row y = 0 is flat (0), rows y = 2 and 3 are tents of
    // height 1 over x 0..2 (area 1 each); along y 2 * (0 + 1) / 2 + 1 * (1 + 1) / 2.
    const std::vector<double> tents = {5, 5, 5, 0, 1, 0, 7, 8, 7};
    const std::vector<std::uint8_t> all(9, 1);
    EXPECT_EQ(measured(Kind::IntegralAboveLine, xs, ys, tents, all).value, 2);
    EXPECT_EQ(measured(Kind::PeakAboveLine, xs, ys, tents, all).value, 1);
}

TEST(GridMeasureTest, nothingKeptGivesNaN)
{
    const std::vector<double> z(9, 1.0);
    for (const Kind statistic : {Kind::Mean, Kind::Std, Kind::Integral, Kind::PeakAboveLine}) {
        SCOPED_TRACE(MeasureStatistic::name(statistic));
        const GridMeasure::Result result =
            measured(statistic, xs, ys, z, std::vector<std::uint8_t>(9, 0));
        EXPECT_TRUE(result.empty());
        EXPECT_TRUE(std::isnan(result.value));
    }
}

TEST(GridMeasureTest, coordinatesAreRefused)
{
    for (const Kind statistic : {Kind::Argmax, Kind::Argmin}) {
        try {
            GridMeasure measure(statistic);
            ADD_FAILURE() << "accepted " << MeasureStatistic::name(statistic);
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), MeasureStatistic::singleValueRefusal(statistic));
        }
    }
}

} // namespace
