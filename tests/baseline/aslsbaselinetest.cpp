// Asymmetric least squares against a dense solve of the same equations written out in
// full, with NaN and unselected points, short spectra and the parameters' errors.

#include "aslsbaseline.h"

#include "testnames.h"
#include "testspectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

using Matrix = std::vector<std::vector<long double>>;

// Solves a x = b by Gaussian elimination with partial pivoting.
std::vector<long double> denseSolve(Matrix a, std::vector<long double> b)
{
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i) {
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
                pivot = i;
        }
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const long double factor = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j)
                a[i][j] -= factor * a[k][j];
            b[i] -= factor * b[k];
        }
    }
    std::vector<long double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        long double sum = b[k];
        for (std::size_t j = k + 1; j < n; ++j)
            sum -= a[k][j] * x[j];
        x[k] = sum / a[k][k];
    }
    return x;
}

// The method as it is defined: D the (n - 2) x n second differences, W the weights;
// each step solves (W + lam D^T D) b = W z in full and re-weighs the usable points.
std::vector<double> denseAsls(const std::vector<double>& z,
                              const std::vector<unsigned char>& selected, double lam, double p,
                              int iterations)
{
    const std::size_t n = z.size();
    // lam D^T D, row k of D being 1, -2, 1 at columns k, k + 1, k + 2.
    const long double row[] = {1, -2, 1};
    Matrix penalty(n, std::vector<long double>(n, 0));
    for (std::size_t k = 0; k + 2 < n; ++k) {
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t c = 0; c < 3; ++c)
                penalty[k + a][k + c] += lam * row[a] * row[c];
        }
    }
    std::vector<long double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = selected[i] != 0 && !std::isnan(z[i]) ? 1 : 0;
    std::vector<long double> b;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        Matrix a = penalty;
        std::vector<long double> rhs(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i][i] += w[i];
            rhs[i] = w[i] != 0 ? w[i] * z[i] : 0;
        }
        b = denseSolve(a, rhs);
        for (std::size_t i = 0; i < n; ++i) {
            if (w[i] != 0)
                w[i] = z[i] > b[i] ? p : 1 - p;
        }
    }
    std::vector<double> result(n);
    for (std::size_t i = 0; i < n; ++i)
        result[i] = std::isnan(z[i]) ? nan : static_cast<double>(b[i]);
    return result;
}

struct ReferenceCase
{
    std::string name;
    std::size_t count;
    double lam;
    double p;
    int iterations;
    // Every k-th point left unselected (0: all selected), and NaN values at these points.
    std::size_t unselectedEvery;
    std::vector<std::size_t> nanAt;
};

// The row's name, for GoogleTest's messages.
void PrintTo(const ReferenceCase& row, std::ostream* out)
{
    *out << row.name;
}

class AslsReferenceTest : public ::testing::TestWithParam<ReferenceCase>
{
};

// Whether long double carries more digits than double in this process: valgrind computes
// it as double, and then the reference is only as good as any solve in double.
bool longDoubleIsWider()
{
    volatile long double one = 1;
    volatile long double tiny = std::ldexp(1.0L, -60);
    return one + tiny != one;
}

TEST_P(AslsReferenceTest, matchesTheDenseSolve)
{
    const ReferenceCase& row = GetParam();
    const std::vector<double> x = TestSpectra::uniformAxis(row.count, 400, 900);
    std::vector<double> z = TestSpectra::spectrum(x, 11);
    std::vector<unsigned char> selected(row.count, 1);
    for (std::size_t i = 0; row.unselectedEvery != 0 && i < row.count; i += row.unselectedEvery)
        selected[i] = 0;
    for (std::size_t i : row.nanAt)
        z[i] = nan;

    const std::vector<double> expected = denseAsls(z, selected, row.lam, row.p, row.iterations);
    AslsBaseline asls;
    std::vector<double> baseline(row.count);
    ASSERT_EQ(asls.fit(row.lam, row.p, row.iterations, z.data(), selected.data(), row.count,
                       baseline.data()),
              "");
    const double tolerance = (longDoubleIsWider() ? 1e-10 : 1e-7) * TestSpectra::largest(expected);
    for (std::size_t i = 0; i < row.count; ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(baseline[i])) << "point " << i;
        else
            EXPECT_NEAR(baseline[i], expected[i], tolerance) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AslsReferenceTest,
    ::testing::Values(ReferenceCase{"defaults", 120, 1e5, 0.01, 10, 0, {}},
                      ReferenceCase{"one solve is the weighted smoother", 120, 1e5, 0.01, 1, 0, {}},
                      ReferenceCase{"stiff", 150, 1e7, 0.001, 10, 0, {}},
                      ReferenceCase{"loose", 120, 1, 0.1, 10, 0, {}},
                      ReferenceCase{"unselected points", 120, 1e4, 0.01, 10, 3, {}},
                      ReferenceCase{"NaN values", 120, 1e4, 0.01, 10, 0, {0, 1, 50, 119}},
                      ReferenceCase{"NaN and unselected", 90, 1e3, 0.05, 5, 4, {7, 88}},
                      ReferenceCase{"three points", 3, 10, 0.01, 10, 0, {}},
                      ReferenceCase{"four points", 4, 10, 0.2, 3, 0, {}},
                      ReferenceCase{"two usable points of five", 5, 100, 0.01, 4, 0, {0, 2, 3}}),
    TestNames());

TEST(AslsBaselineTest, shortSpectraKeepTheirValues)
{
    // Without second differences the weighted squares alone are minimised: b = z.
    AslsBaseline asls;
    const double one = 3.5;
    double under = 0;
    ASSERT_EQ(asls.fit(1e5, 0.01, 10, &one, nullptr, 1, &under), "");
    EXPECT_EQ(under, 3.5);
    const double two[] = {1.25, -4};
    double baseline[2] = {0, 0};
    ASSERT_EQ(asls.fit(1e5, 0.01, 10, two, nullptr, 2, baseline), "");
    EXPECT_EQ(baseline[0], 1.25);
    EXPECT_EQ(baseline[1], -4);
}

struct ErrorCase
{
    std::string name;
    double lam;
    double p;
    int iterations;
    std::vector<double> z;
    std::vector<unsigned char> selected;
    std::string message;
};

// The row's name, for GoogleTest's messages.
void PrintTo(const ErrorCase& row, std::ostream* out)
{
    *out << row.name;
}

class AslsErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(AslsErrorTest, refusesAndLeavesTheBaselineAsItWas)
{
    const ErrorCase& row = GetParam();
    AslsBaseline asls;
    std::vector<double> baseline(row.z.size(), 42);
    EXPECT_EQ(asls.fit(row.lam, row.p, row.iterations, row.z.data(),
                       row.selected.empty() ? nullptr : row.selected.data(), row.z.size(),
                       baseline.data()),
              row.message);
    EXPECT_EQ(baseline, std::vector<double>(row.z.size(), 42));
}

const std::vector<double> five{1, 2, 3, 4, 5};
const double inf = std::numeric_limits<double>::infinity();
const std::string lamMessage = "lam must be a finite number above 0";
const std::string pMessage = "p must lie strictly between 0 and 1";

INSTANTIATE_TEST_SUITE_P(
    Cases, AslsErrorTest,
    ::testing::Values(
        ErrorCase{"lam 0", 0, 0.01, 10, five, {}, lamMessage},
        ErrorCase{"lam negative", -1, 0.01, 10, five, {}, lamMessage},
        ErrorCase{"lam infinite", inf, 0.01, 10, five, {}, lamMessage},
        ErrorCase{"lam NaN", nan, 0.01, 10, five, {}, lamMessage},
        ErrorCase{"p 0", 1e5, 0, 10, five, {}, pMessage},
        ErrorCase{"p 1", 1e5, 1, 10, five, {}, pMessage},
        ErrorCase{"p NaN", 1e5, nan, 10, five, {}, pMessage},
        ErrorCase{"iterations 0", 1e5, 0.01, 0, five, {}, "iterations must be at least 1, is 0"},
        ErrorCase{"one usable point of five",
                  1e5,
                  0.01,
                  10,
                  {1, nan, 3, 4, 5},
                  {1, 1, 0, 0, 0},
                  "asymmetric least squares needs at least 2 points to fit (fewer leave a "
                  "straight line under them free), the spectrum has 1 (selected and not NaN)"},
        ErrorCase{"a NaN in a two-point spectrum",
                  1e5,
                  0.01,
                  10,
                  {nan, 5},
                  {},
                  "asymmetric least squares needs at least 2 points to fit (fewer leave a "
                  "straight line under them free), the spectrum has 1 (selected and not NaN)"},
        ErrorCase{"a one-point spectrum of NaN",
                  1e5,
                  0.01,
                  10,
                  {nan},
                  {},
                  "asymmetric least squares needs the one point of the spectrum to fit, which "
                  "is NaN or not selected"}),
    TestNames());

} // namespace
