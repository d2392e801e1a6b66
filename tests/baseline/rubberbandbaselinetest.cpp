// The rubber band: under convex data with peaks, flat beyond its ends, on axes in any
// order, with NaN and unselected points, one point and none.

#include "rubberbandbaseline.h"

#include "testspectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// A convex curve on 0, 1, ..., 30 with peaks at the points in @p peaks.
struct ConvexWithPeaks
{
    std::vector<double> x;
    std::vector<double> convex;
    std::vector<double> z;
    std::vector<bool> peak;
};

ConvexWithPeaks convexWithPeaks()
{
    ConvexWithPeaks data;
    for (int i = 0; i <= 30; ++i) {
        const double x = i;
        data.x.push_back(x);
        data.convex.push_back(0.01 * (x - 12) * (x - 12) + 0.05 * x);
        data.peak.push_back(i == 4 || (i >= 14 && i <= 17) || i == 25);
        data.z.push_back(data.convex.back() + (data.peak.back() ? 3 + std::sin(x) : 0));
    }
    return data;
}

// The straight line between the nearest points on either side of @p i that are no peak.
double chordOverPeak(const ConvexWithPeaks& data, std::size_t i)
{
    std::size_t left = i;
    std::size_t right = i;
    while (data.peak[left])
        --left;
    while (data.peak[right])
        ++right;
    const double fraction = (data.x[i] - data.x[left]) / (data.x[right] - data.x[left]);
    return data.convex[left] + fraction * (data.convex[right] - data.convex[left]);
}

TEST(RubberbandBaselineTest, liesOnConvexDataAndStretchesOverPeaks)
{
    const ConvexWithPeaks data = convexWithPeaks();
    RubberbandBaseline band;
    std::vector<double> baseline(data.x.size());
    ASSERT_EQ(band.fit(data.x.data(), data.z.data(), nullptr, data.x.size(), baseline.data()), "");
    for (std::size_t i = 0; i < data.x.size(); ++i) {
        const double expected = data.peak[i] ? chordOverPeak(data, i) : data.convex[i];
        EXPECT_NEAR(baseline[i], expected, 1e-14) << "x " << data.x[i];
    }
}

// The axis falling or in no order gives each point the band it has on the rising axis.
TEST(RubberbandBaselineTest, axisOrderDoesNotMatter)
{
    const ConvexWithPeaks data = convexWithPeaks();
    RubberbandBaseline band;
    std::vector<double> rising(data.x.size());
    ASSERT_EQ(band.fit(data.x.data(), data.z.data(), nullptr, data.x.size(), rising.data()), "");

    std::vector<std::size_t> falling(data.x.size());
    std::iota(falling.rbegin(), falling.rend(), 0);
    std::vector<std::size_t> shuffled(data.x.size());
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    for (const std::vector<std::size_t>* order : {&falling, &shuffled}) {
        std::vector<double> x;
        std::vector<double> z;
        for (std::size_t i : *order) {
            x.push_back(data.x[i]);
            z.push_back(data.z[i]);
        }
        std::vector<double> baseline(x.size());
        ASSERT_EQ(band.fit(x.data(), z.data(), nullptr, x.size(), baseline.data()), "");
        for (std::size_t k = 0; k < order->size(); ++k)
            EXPECT_EQ(baseline[k], rising[(*order)[k]]) << "x " << x[k];
    }
}

// Only selected points that are not NaN hold the band up: a deep unselected point and
// NaN do not pull it; beyond the first and last usable points it runs flat.
TEST(RubberbandBaselineTest, usesOnlyUsablePointsAndRunsFlatBeyondThem)
{
    const std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> z{-9, 5, 2, 4, -50, 3, nan, 1, 6, -9};
    const std::vector<unsigned char> selected{0, 1, 1, 1, 0, 1, 1, 1, 1, 0};
    // Usable: (1, 5), (2, 2), (3, 4), (5, 3), (7, 1), (8, 6). Lower hull: (1, 5), (2, 2),
    // (7, 1), (8, 6).
    const std::vector<double> expected{5, 5, 2, 2 - 0.2, 2 - 0.4, 2 - 0.6, nan, 1, 6, 6};
    RubberbandBaseline band;
    std::vector<double> baseline(x.size());
    ASSERT_EQ(band.fit(x.data(), z.data(), selected.data(), x.size(), baseline.data()), "");
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(baseline[i])) << "x " << x[i];
        else
            EXPECT_NEAR(baseline[i], expected[i], 1e-15) << "x " << x[i];
    }
}

TEST(RubberbandBaselineTest, onePointGivesAFlatBand)
{
    const std::vector<double> x{1, 2, 3};
    const std::vector<double> z{nan, 7.5, 9};
    const std::vector<unsigned char> selected{1, 1, 0};
    RubberbandBaseline band;
    std::vector<double> baseline(3);
    ASSERT_EQ(band.fit(x.data(), z.data(), selected.data(), 3, baseline.data()), "");
    EXPECT_TRUE(std::isnan(baseline[0]));
    EXPECT_EQ(baseline[1], 7.5);
    EXPECT_EQ(baseline[2], 7.5);

    const double single = 4;
    double under = 0;
    ASSERT_EQ(band.fit(&single, &single, nullptr, 1, &under), "");
    EXPECT_EQ(under, 4);
}

TEST(RubberbandBaselineTest, noUsablePointIsAnError)
{
    const std::vector<double> x{1, 2, 3};
    const std::vector<double> z{nan, 2, 3};
    const std::vector<unsigned char> selected{1, 0, 0};
    RubberbandBaseline band;
    std::vector<double> baseline(3, 42);
    EXPECT_EQ(band.fit(x.data(), z.data(), selected.data(), 3, baseline.data()),
              "a rubber band needs at least 1 point to lie under, the spectrum has 0 (selected "
              "and not NaN)");
    EXPECT_EQ(baseline, std::vector<double>(3, 42));
    EXPECT_NE(band.fit(x.data(), z.data(), nullptr, 0, baseline.data()), "");
}

} // namespace
