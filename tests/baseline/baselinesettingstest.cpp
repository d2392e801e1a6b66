// Method names and the parameter text of the runner's --baseline option: what is read,
// and what is refused with which message.

#include "baselinesettings.h"

#include "testnames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(BaselineSettingsTest, methodNamesGoBothWays)
{
    const std::vector<std::string_view> expected{"poly", "rubberband", "asls"};
    EXPECT_EQ(BaselineSettings::methodNames(), expected);
    for (std::string_view name : expected) {
        BaselineMethod method = BaselineMethod::Asls;
        ASSERT_TRUE(BaselineSettings::methodFromName(name, &method)) << name;
        EXPECT_EQ(BaselineSettings::methodName(method), name);
    }
    BaselineMethod untouched = BaselineMethod::Rubberband;
    for (std::string_view wrong : {"Poly", "polynomial", "", " poly"})
        EXPECT_FALSE(BaselineSettings::methodFromName(wrong, &untouched)) << wrong;
    EXPECT_EQ(untouched, BaselineMethod::Rubberband);
    EXPECT_EQ(BaselineSettings::unknownMethodMessage("spline"),
              "unknown baseline method \"spline\" (the methods: poly, rubberband, asls)");
}

struct ParseCase
{
    std::string name;
    std::string option;
    // What is read when error is empty.
    BaselineMethod method;
    int degree;
    double lam;
    double p;
    int iterations;
    std::string error;
};

// The row's name, for GoogleTest's messages.
void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.name;
}

class BaselineOptionTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(BaselineOptionTest, readsOrRefuses)
{
    const ParseCase& row = GetParam();
    // Settings far from every default, so that what is not read shows.
    BaselineSettings settings;
    settings.method = BaselineMethod::Rubberband;
    settings.degree = 7;
    settings.lam = 3;
    settings.p = 0.5;
    settings.iterations = 99;
    const BaselineSettings before = settings;
    ASSERT_EQ(BaselineSettings::parseOption(row.option, &settings), row.error);
    if (!row.error.empty()) {
        EXPECT_EQ(settings.method, before.method);
        EXPECT_EQ(settings.degree, before.degree);
        EXPECT_EQ(settings.lam, before.lam);
        return;
    }
    EXPECT_EQ(settings.method, row.method);
    EXPECT_EQ(settings.degree, row.degree);
    EXPECT_EQ(settings.lam, row.lam);
    EXPECT_EQ(settings.p, row.p);
    EXPECT_EQ(settings.iterations, row.iterations);
    EXPECT_EQ(settings.check(), "");
}

const BaselineMethod poly = BaselineMethod::Poly;
const BaselineMethod band = BaselineMethod::Rubberband;
const BaselineMethod asls = BaselineMethod::Asls;

INSTANTIATE_TEST_SUITE_P(
    Read, BaselineOptionTest,
    ::testing::Values(
        ParseCase{"poly alone takes degree 1", "poly", poly, 1, 1e5, 0.01, 10, ""},
        ParseCase{"poly with a colon and nothing", "poly:", poly, 1, 1e5, 0.01, 10, ""},
        ParseCase{"degree 2", "poly:degree=2", poly, 2, 1e5, 0.01, 10, ""},
        ParseCase{"degree 0 and 10", "poly:degree=10", poly, 10, 1e5, 0.01, 10, ""},
        ParseCase{"blanks around", "poly: degree = 3 ", poly, 3, 1e5, 0.01, 10, ""},
        ParseCase{"degree as 2.0", "poly:degree=2.0", poly, 2, 1e5, 0.01, 10, ""},
        ParseCase{"rubberband", "rubberband", band, 1, 1e5, 0.01, 10, ""},
        ParseCase{"asls defaults", "asls", asls, 1, 1e5, 0.01, 10, ""},
        ParseCase{"asls lam and p", "asls:lam=1e6,p=0.001", asls, 1, 1e6, 0.001, 10, ""},
        ParseCase{"asls all three", "asls:iterations=20, p=.05, lam=+2.5E3", asls, 1, 2500, 0.05,
                  20, ""}),
    TestNames());

INSTANTIATE_TEST_SUITE_P(
    Refused, BaselineOptionTest,
    ::testing::Values(
        ParseCase{"unknown method", "spline:s=1", poly, 0, 0, 0, 0,
                  "unknown baseline method \"spline\" (the methods: poly, rubberband, asls)"},
        ParseCase{"misspelt key", "poly:degre=2", poly, 0, 0, 0, 0,
                  "poly takes no parameter \"degre\" (its parameters: degree)"},
        ParseCase{"another method's key", "poly:lam=10", poly, 0, 0, 0, 0,
                  "poly takes no parameter \"lam\" (its parameters: degree)"},
        ParseCase{"rubberband takes none", "rubberband:degree=1", poly, 0, 0, 0, 0,
                  "rubberband takes no parameter \"degree\" (it takes none)"},
        ParseCase{"key twice", "asls:lam=1,lam=2", poly, 0, 0, 0, 0,
                  "asls parameter \"lam\" given twice"},
        ParseCase{"no value", "poly:degree", poly, 0, 0, 0, 0,
                  "poly parameter \"degree\": KEY=VALUE expected"},
        ParseCase{"a trailing comma", "poly:degree=2,", poly, 0, 0, 0, 0,
                  "poly parameter \"\": KEY=VALUE expected"},
        ParseCase{"a decimal comma", "asls:p=0,5", poly, 0, 0, 0, 0,
                  "asls parameter \"5\": KEY=VALUE expected"},
        ParseCase{"empty value", "asls:lam=", poly, 0, 0, 0, 0,
                  "asls parameter lam=: not a number"},
        ParseCase{"trailing text", "asls:lam=1e5x", poly, 0, 0, 0, 0,
                  "asls parameter lam=1e5x: not a number"},
        ParseCase{"two signs", "asls:lam=+-1", poly, 0, 0, 0, 0,
                  "asls parameter lam=+-1: not a number"},
        ParseCase{"beyond a double", "asls:lam=1e400", poly, 0, 0, 0, 0,
                  "asls parameter lam=1e400: out of the range of a double"},
        ParseCase{"degree 2.5", "poly:degree=2.5", poly, 0, 0, 0, 0,
                  "poly parameter degree=2.5: degree must be a whole number from 0 to 10"},
        ParseCase{"degree 11", "poly:degree=11", poly, 0, 0, 0, 0,
                  "poly parameter degree=11: degree must be a whole number from 0 to 10"},
        ParseCase{"degree -1", "poly:degree=-1", poly, 0, 0, 0, 0,
                  "poly parameter degree=-1: degree must be a whole number from 0 to 10"},
        ParseCase{"iterations 0", "asls:iterations=0", poly, 0, 0, 0, 0,
                  "asls parameter iterations=0: iterations must be a whole number from 1 to "
                  "2147483647"},
        ParseCase{"iterations NaN", "asls:iterations=nan", poly, 0, 0, 0, 0,
                  "asls parameter iterations=nan: iterations must be a whole number from 1 to "
                  "2147483647"},
        ParseCase{"lam 0", "asls:lam=0", poly, 0, 0, 0, 0,
                  "asls parameters: lam must be a finite number above 0"},
        ParseCase{"lam infinite", "asls:lam=inf", poly, 0, 0, 0, 0,
                  "asls parameters: lam must be a finite number above 0"},
        ParseCase{"p 1", "asls:p=1", poly, 0, 0, 0, 0,
                  "asls parameters: p must lie strictly between 0 and 1"},
        ParseCase{"p NaN", "asls:p=nan", poly, 0, 0, 0, 0,
                  "asls parameters: p must lie strictly between 0 and 1"}),
    TestNames());

TEST(BaselineSettingsTest, checkLooksAtTheChosenMethodOnly)
{
    BaselineSettings settings;
    settings.degree = 11;
    settings.lam = -1;
    EXPECT_EQ(settings.check(), "degree must be a whole number from 0 to 10, is 11");
    settings.method = BaselineMethod::Rubberband;
    EXPECT_EQ(settings.check(), "");
    settings.method = BaselineMethod::Asls;
    EXPECT_EQ(settings.check(), "lam must be a finite number above 0");
    settings.lam = 1;
    settings.iterations = 0;
    EXPECT_EQ(settings.check(), "iterations must be at least 1, is 0");
}

} // namespace
