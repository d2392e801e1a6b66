// The fitter that the filter holds: each method through it, spectrum after spectrum of
// changing sizes, as a new fitter would give each; no allocation once a size has been
// seen; settings it refuses.

#include "baselinefitter.h"

#include "aslsbaseline.h"
#include "polynomialbaseline.h"
#include "rubberbandbaseline.h"
#include "testnames.h"
#include "testspectra.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <vector>

// Every allocation of the program is counted, so that a test can see whether a fit made any.
std::atomic<long> allocationCount{0};

void* operator new(std::size_t size)
{
    ++allocationCount;
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

struct MethodCase
{
    std::string name;
    std::string option;
};

// The row's name, for GoogleTest's messages.
void PrintTo(const MethodCase& row, std::ostream* out)
{
    *out << row.name;
}

class BaselineFitterTest : public ::testing::TestWithParam<MethodCase>
{
};

// Spectra of 500, 7, 1 and 500 points again, with NaN values and selections that change,
// through one fitter: each gets what a new fitter gives it.
TEST_P(BaselineFitterTest, spectrumAfterSpectrumAsANewFitterGives)
{
    BaselineSettings settings;
    ASSERT_EQ(BaselineSettings::parseOption(GetParam().option, &settings), "");
    BaselineFitter kept(settings);
    const std::size_t sizes[] = {500, 7, 1, 500, 500};
    unsigned seed = 1;
    for (std::size_t size : sizes) {
        SCOPED_TRACE("spectrum " + std::to_string(seed) + " of " + std::to_string(size));
        const std::vector<double> x = TestSpectra::unevenAxis(size, 400, 900);
        std::vector<double> z = TestSpectra::spectrum(x, seed);
        std::vector<unsigned char> selected(size, 1);
        if (size > 1) {
            z[seed % size] = std::numeric_limits<double>::quiet_NaN();
            for (std::size_t i = seed; i < size; i += 5)
                selected[i] = 0;
        }
        ++seed;
        std::vector<double> keptBaseline(size);
        std::vector<double> freshBaseline(size);
        ASSERT_EQ(kept.fit(x.data(), z.data(), selected.data(), size, keptBaseline.data()), "");
        BaselineFitter fresh(settings);
        ASSERT_EQ(fresh.fit(x.data(), z.data(), selected.data(), size, freshBaseline.data()), "");
        for (std::size_t i = 0; i < size; ++i) {
            if (std::isnan(freshBaseline[i]))
                EXPECT_TRUE(std::isnan(keptBaseline[i])) << i;
            else
                EXPECT_EQ(keptBaseline[i], freshBaseline[i]) << i;
        }
    }
}

// Once a fitter has fitted a spectrum of a size, the next spectra of that size and as many
// usable points allocate nothing, though their NaN values sit elsewhere (poly then
// factorises anew).
TEST_P(BaselineFitterTest, allocatesNothingForAnotherSpectrumOfTheSameSize)
{
    BaselineSettings settings;
    ASSERT_EQ(BaselineSettings::parseOption(GetParam().option, &settings), "");
    BaselineFitter fitter(settings);
    const std::vector<double> x = TestSpectra::uniformAxis(400, 400, 900);
    std::vector<double> first = TestSpectra::spectrum(x, 1);
    std::vector<double> second = TestSpectra::spectrum(x, 2);
    first[10] = std::numeric_limits<double>::quiet_NaN();
    second[300] = std::numeric_limits<double>::quiet_NaN();
    std::vector<unsigned char> selected(x.size(), 1);
    selected[50] = 0;
    std::vector<double> baseline(x.size());
    ASSERT_EQ(fitter.fit(x.data(), first.data(), selected.data(), x.size(), baseline.data()), "");

    const long before = allocationCount;
    const std::string error =
        fitter.fit(x.data(), second.data(), selected.data(), x.size(), baseline.data());
    const long allocations = allocationCount - before;
    EXPECT_EQ(error, "");
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(std::isnan(baseline[300]));
    EXPECT_FALSE(std::isnan(baseline[10]));
}

INSTANTIATE_TEST_SUITE_P(Methods, BaselineFitterTest,
                         ::testing::Values(MethodCase{"poly", "poly:degree=0"},
                                           MethodCase{"rubberband", "rubberband"},
                                           MethodCase{"asls", "asls:lam=1e3,iterations=4"}),
                         TestNames());

// The fitter hands each method its own parameters: its results are the method's.
TEST(BaselineFitterMethodTest, givesEachMethodItsParameters)
{
    const std::vector<double> x = TestSpectra::uniformAxis(200, 400, 900);
    const std::vector<double> z = TestSpectra::spectrum(x, 8);
    std::vector<double> expected(x.size());
    std::vector<double> baseline(x.size());

    BaselineSettings settings;
    settings.degree = 4;
    PolynomialBaseline polynomial;
    ASSERT_EQ(polynomial.fit(4, x.data(), z.data(), nullptr, x.size(), expected.data()), "");
    ASSERT_EQ(BaselineFitter(settings).fit(x.data(), z.data(), nullptr, x.size(), baseline.data()),
              "");
    EXPECT_EQ(baseline, expected);

    settings.method = BaselineMethod::Rubberband;
    RubberbandBaseline band;
    ASSERT_EQ(band.fit(x.data(), z.data(), nullptr, x.size(), expected.data()), "");
    ASSERT_EQ(BaselineFitter(settings).fit(x.data(), z.data(), nullptr, x.size(), baseline.data()),
              "");
    EXPECT_EQ(baseline, expected);

    settings.method = BaselineMethod::Asls;
    settings.lam = 1e3;
    settings.p = 0.2;
    settings.iterations = 3;
    AslsBaseline asls;
    ASSERT_EQ(asls.fit(1e3, 0.2, 3, z.data(), nullptr, x.size(), expected.data()), "");
    ASSERT_EQ(BaselineFitter(settings).fit(x.data(), z.data(), nullptr, x.size(), baseline.data()),
              "");
    EXPECT_EQ(baseline, expected);
}

TEST(BaselineFitterMethodTest, refusedSettingsFailEveryFit)
{
    BaselineSettings settings;
    settings.method = BaselineMethod::Asls;
    settings.p = 1.5;
    BaselineFitter fitter(settings);
    const std::vector<double> z{1, 2, 3, 4};
    std::vector<double> baseline(4, 42);
    EXPECT_EQ(fitter.fit(z.data(), z.data(), nullptr, 4, baseline.data()),
              "p must lie strictly between 0 and 1");
    EXPECT_EQ(baseline, std::vector<double>(4, 42));
}

} // namespace
