// The statistics' names, both ways, and the messages that refuse a name or a statistic
// that has no single value.

#include "measurestatistic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = MeasureStatistic::Kind;

TEST(MeasureStatisticTest, namesAndKindsGoBothWays)
{
    const std::vector<std::string> expected = {"mean",
                                               "sum",
                                               "count",
                                               "min",
                                               "max",
                                               "median",
                                               "std",
                                               "integral",
                                               "integral_above_line",
                                               "peak_above_line",
                                               "argmax",
                                               "argmin"};
    EXPECT_EQ(MeasureStatistic::names(), expected);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const Kind kind = Kind(k);
        EXPECT_EQ(MeasureStatistic::name(kind), expected[k]);
        EXPECT_EQ(MeasureStatistic::fromName(expected[k]), kind);
    }
}

TEST(MeasureStatisticTest, onlyTheExactNamesAreKnown)
{
    for (const char* name : {"", "Mean", "MEAN", " mean", "mean ", "integral above line",
                             "integral-above-line", "stdev", "average"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MeasureStatistic::fromName(name).has_value());
    }
    EXPECT_EQ(MeasureStatistic::unknownMessage("average"),
              "unknown statistic \"average\"; the statistics are mean, sum, count, min, max, "
              "median, std, integral, integral_above_line, peak_above_line, argmax, argmin");
}

TEST(MeasureStatisticTest, onlyTheCoordinatesAreRefusedAsOneNumber)
{
    for (const std::string& name : MeasureStatistic::names()) {
        SCOPED_TRACE(name);
        const Kind kind = *MeasureStatistic::fromName(name);
        const std::string refusal = MeasureStatistic::singleValueRefusal(kind);
        if (name == "argmax" || name == "argmin") {
            EXPECT_TRUE(MeasureStatistic::givesCoordinate(kind));
            EXPECT_NE(refusal.find("\"" + name + "\""), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("function of y or of x"), std::string::npos) << refusal;
        } else {
            EXPECT_FALSE(MeasureStatistic::givesCoordinate(kind));
            EXPECT_EQ(refusal, "");
        }
    }
}

} // namespace
