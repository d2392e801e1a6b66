// The least-squares polynomial baseline: polynomials recovered from their own values,
// the least-squares property on noisy spectra, NaN and unselected points, the errors,
// and the kept factorisation against fresh ones.

#include "polynomialbaseline.h"

#include "testnames.h"
#include "testspectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

enum class Axis
{
    Uniform,
    Uneven,
    Falling,
};

enum class Points
{
    All,
    // Two windows at the ends selected, the middle not; two NaN values inside them.
    WindowsWithNan,
};

std::vector<double> makeAxis(Axis axis, std::size_t count)
{
    switch (axis) {
    case Axis::Uniform:
        return TestSpectra::uniformAxis(count, 400, 900);
    case Axis::Uneven:
        return TestSpectra::unevenAxis(count, 400, 900);
    case Axis::Falling: {
        std::vector<double> falling = TestSpectra::unevenAxis(count, 400, 900);
        std::reverse(falling.begin(), falling.end());
        return falling;
    }
    }
    return {};
}

// The polynomial of degree @p degree with coefficients from @p seed in (x - 650) / 250,
// evaluated in long double.
std::vector<double> polynomialValues(int degree, unsigned seed, const std::vector<double>& x)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coefficient(-1, 1);
    std::vector<long double> coefficients(static_cast<std::size_t>(degree) + 1);
    for (long double& c : coefficients)
        c = coefficient(random);
    std::vector<double> values(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double s = (static_cast<long double>(x[i]) - 650) / 250;
        long double sum = 0;
        for (std::size_t k = coefficients.size(); k-- > 0;)
            sum = sum * s + coefficients[k];
        values[i] = static_cast<double>(sum);
    }
    return values;
}

using RecoveryCase = std::tuple<int, Axis, Points>;

class PolynomialRecoveryTest : public ::testing::TestWithParam<RecoveryCase>
{
};

TEST_P(PolynomialRecoveryTest, recoversThePolynomialAtEveryPoint)
{
    const auto [degree, axisKind, points] = GetParam();
    const std::vector<double> x = makeAxis(axisKind, 40);
    const std::vector<double> exact = polynomialValues(degree, 100 + degree, x);
    std::vector<double> z = exact;
    std::vector<unsigned char> selected(x.size(), 1);
    if (points == Points::WindowsWithNan) {
        for (std::size_t i = 0; i < x.size(); ++i)
            selected[i] = x[i] < 560 || x[i] > 820 ? 1 : 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (selected[i] != 0 && (i == 3 || i == 36)) {
                z[i] = nan;
            }
        }
        ASSERT_TRUE(std::isnan(z[3]) && std::isnan(z[36]));
    }
    PolynomialBaseline fitter;
    std::vector<double> baseline(x.size(), -1);
    ASSERT_EQ(fitter.fit(degree, x.data(), z.data(), selected.data(), x.size(), baseline.data()),
              "");
    const double tolerance = 1e-12 * TestSpectra::largest(exact);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(z[i]))
            EXPECT_TRUE(std::isnan(baseline[i])) << "point " << i;
        else
            EXPECT_NEAR(baseline[i], exact[i], tolerance) << "point " << i << " at " << x[i];
    }
}

std::string recoveryName(const ::testing::TestParamInfo<RecoveryCase>& info)
{
    const char* axes[] = {"uniform", "uneven", "falling"};
    const char* points[] = {"all", "windows_with_nan"};
    return "degree" + std::to_string(std::get<0>(info.param)) + "_" +
           axes[static_cast<int>(std::get<1>(info.param))] + "_" +
           points[static_cast<int>(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Degrees, PolynomialRecoveryTest,
                         ::testing::Combine(::testing::Range(0, 11),
                                            ::testing::Values(Axis::Uniform, Axis::Uneven,
                                                              Axis::Falling),
                                            ::testing::Values(Points::All, Points::WindowsWithNan)),
                         recoveryName);

// On a noisy spectrum the residual of a least-squares fit is orthogonal to every
// polynomial of the degree: sum r_i s_i^k = 0 for k up to the degree.
TEST(PolynomialBaselineTest, residualIsOrthogonalToThePolynomials)
{
    const std::vector<double> x = TestSpectra::unevenAxis(300, 400, 900);
    const std::vector<double> z = TestSpectra::spectrum(x, 5);
    std::vector<unsigned char> selected(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        selected[i] = x[i] < 450 || (x[i] > 600 && x[i] < 700) || x[i] > 850 ? 1 : 0;
    for (int degree : {0, 1, 3, 6, 10}) {
        SCOPED_TRACE("degree " + std::to_string(degree));
        PolynomialBaseline fitter;
        std::vector<double> baseline(x.size());
        ASSERT_EQ(
            fitter.fit(degree, x.data(), z.data(), selected.data(), x.size(), baseline.data()), "");
        for (int k = 0; k <= degree; ++k) {
            long double dot = 0;
            long double scale = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (selected[i] == 0)
                    continue;
                const long double power = std::pow((static_cast<long double>(x[i]) - 650) / 250, k);
                dot += (z[i] - baseline[i]) * power;
                scale += std::fabs(z[i] * power);
            }
            EXPECT_LE(std::fabs(static_cast<double>(dot)), 1e-12 * static_cast<double>(scale))
                << "power " << k;
        }
    }
}

struct ErrorCase
{
    std::string name;
    int degree;
    std::vector<double> x;
    std::vector<double> z;
    std::vector<unsigned char> selected;
    std::string message;
};

// The row's name, for GoogleTest's messages.
void PrintTo(const ErrorCase& row, std::ostream* out)
{
    *out << row.name;
}

class PolynomialErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(PolynomialErrorTest, refusesAndLeavesTheBaselineAsItWas)
{
    const ErrorCase& row = GetParam();
    PolynomialBaseline fitter;
    std::vector<double> baseline(row.x.size(), 42);
    EXPECT_EQ(fitter.fit(row.degree, row.x.data(), row.z.data(),
                         row.selected.empty() ? nullptr : row.selected.data(), row.x.size(),
                         baseline.data()),
              row.message);
    EXPECT_EQ(baseline, std::vector<double>(row.x.size(), 42));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolynomialErrorTest,
    ::testing::Values(
        ErrorCase{"three selected points for degree 3",
                  3,
                  {1, 2, 3, 4, 5},
                  {1, 2, 3, 4, 5},
                  {1, 1, 0, 1, 0},
                  "a polynomial of degree 3 needs at least 4 points to fit, the spectrum has 3 "
                  "(selected and not NaN)"},
        ErrorCase{"a NaN value takes the last point away",
                  1,
                  {1, 2, 3},
                  {nan, 2, nan},
                  {},
                  "a polynomial of degree 1 needs at least 2 points to fit, the spectrum has 1 "
                  "(selected and not NaN)"},
        ErrorCase{"an empty spectrum",
                  0,
                  {},
                  {},
                  {},
                  "a polynomial of degree 0 needs at least 1 point to fit, the spectrum has 0 "
                  "(selected and not NaN)"},
        ErrorCase{"a one-point spectrum for degree 1",
                  1,
                  {7},
                  {3},
                  {},
                  "a polynomial of degree 1 needs at least 2 points to fit, the spectrum has 1 "
                  "(selected and not NaN)"},
        ErrorCase{"repeated coordinates fix no parabola",
                  2,
                  {1, 1, 2, 2},
                  {0, 1, 2, 3},
                  {},
                  "the spectrum's usable points fix no polynomial of degree 2: they have fewer "
                  "than 3 distinct coordinates"},
        ErrorCase{"degree 11",
                  11,
                  {1, 2},
                  {1, 2},
                  {},
                  "degree must be a whole number from 0 to 10, is 11"}),
    TestNames());

TEST(PolynomialBaselineTest, onePointSpectrumOfDegreeZeroIsItsValue)
{
    const double x = 500;
    const double z = -2.5;
    double baseline = 0;
    PolynomialBaseline fitter;
    ASSERT_EQ(fitter.fit(0, &x, &z, nullptr, 1, &baseline), "");
    EXPECT_EQ(baseline, -2.5);
}

// A fitter that has fitted other spectra gives each spectrum the result a new fitter
// gives it: a kept factorisation is used only for the same coordinates, usable points
// and degree.
TEST(PolynomialBaselineTest, keptFactorisationGivesWhatAFreshOneGives)
{
    const std::vector<double> x = TestSpectra::uniformAxis(60, 400, 900);
    const std::vector<double> shifted = TestSpectra::uniformAxis(60, 410, 910);
    const std::vector<double> shorter = TestSpectra::uniformAxis(59, 400, 900);
    std::vector<double> a = TestSpectra::spectrum(x, 1);
    std::vector<double> withNan = TestSpectra::spectrum(x, 2);
    withNan[10] = nan;
    std::vector<unsigned char> all(60, 1);
    std::vector<unsigned char> some(60, 1);
    some[30] = 0;
    struct Step
    {
        const char* what;
        int degree;
        const std::vector<double>* x;
        const std::vector<double>* z;
        const std::vector<unsigned char>* selected;
    };
    const Step steps[] = {
        {"first spectrum", 3, &x, &a, &all},
        {"another spectrum, same points", 3, &x, &withNan, &all},
        {"a NaN moved away", 3, &x, &a, &all},
        {"another selection", 3, &x, &a, &some},
        {"another degree", 4, &x, &a, &some},
        {"other coordinates", 4, &shifted, &a, &some},
        {"fewer points", 4, &shorter, &a, &some},
        {"the first again", 3, &x, &a, &all},
    };
    PolynomialBaseline kept;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t count = step.x->size();
        std::vector<double> keptBaseline(count);
        std::vector<double> freshBaseline(count);
        ASSERT_EQ(kept.fit(step.degree, step.x->data(), step.z->data(), step.selected->data(),
                           count, keptBaseline.data()),
                  "");
        PolynomialBaseline fresh;
        ASSERT_EQ(fresh.fit(step.degree, step.x->data(), step.z->data(), step.selected->data(),
                            count, freshBaseline.data()),
                  "");
        for (std::size_t i = 0; i < count; ++i) {
            if (std::isnan(freshBaseline[i]))
                EXPECT_TRUE(std::isnan(keptBaseline[i])) << i;
            else
                EXPECT_EQ(keptBaseline[i], freshBaseline[i]) << i;
        }
    }
}

} // namespace
