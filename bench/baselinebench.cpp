// tolmara-baselinebench: times the baseline methods on a grid of spectra, each spectrum
// fitted on its own as the filter fits them, one fitter kept from spectrum to spectrum.
// bench/baselinereference.py times numpy's polyfit and the scipy sparse AsLS looped over
// the same spectra; docs/baseline.md compares the two.

#include "baselinefitter.h"
#include "baselinesettings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-baselinebench [--spectra=N] [--points=N] [benchmark options]\n"
    "\n"
    "Fits the baseline of each of N spectra of M points (default 2000 x 2000) by each\n"
    "method, one fitter for all spectra, and reports the time for the whole grid:\n"
    "  poly3        poly, degree 3, every point\n"
    "  poly3-bands  poly, degree 3, the points outside the two bands (u < 0.2 or u > 0.8)\n"
    "  poly3-nan    poly, degree 3, every point but one NaN at another place in each\n"
    "               spectrum, so that each spectrum is factorised anew\n"
    "  asls10       asls, lam 1e5, p 0.01, 10 iterations\n"
    "  rubberband   rubberband, every point\n"
    "The spectra are those of bench/baselinereference.py: on u = i / (M - 1),\n"
    "x = 400 + 500 u, spectrum s of N has z = 0.2 + 0.3 u + 0.1 (s / N) u^2 - 0.2 u^3\n"
    "+ 1.5 exp(-((u - 0.3 - 0.1 s / N) / 0.02)^2) + 0.8 exp(-((u - 0.7) / 0.04)^2)\n"
    "+ 0.01 sin(12.9898 i + 78.233 s). Exits with 1 if a fit fails.\n"
    "\n"
    "  --spectra=N  number of spectra, e.g. 20 for a quick check\n"
    "  --points=M   points per spectrum\n"
    "  --help       this text, then Google Benchmark's own options\n";

struct Grid
{
    std::size_t spectra = 0;
    std::size_t points = 0;
    std::vector<double> x;
    // Spectrum s at z[s * points, (s + 1) * points).
    std::vector<double> z;
    std::vector<unsigned char> bands;
};

Grid makeGrid(std::size_t spectra, std::size_t points)
{
    Grid grid;
    grid.spectra = spectra;
    grid.points = points;
    grid.x.resize(points);
    grid.bands.resize(points);
    grid.z.resize(spectra * points);
    for (std::size_t i = 0; i < points; ++i) {
        const double u = points > 1 ? double(i) / double(points - 1) : 0;
        grid.x[i] = 400 + 500 * u;
        grid.bands[i] = u < 0.2 || u > 0.8 ? 1 : 0;
        for (std::size_t s = 0; s < spectra; ++s) {
            const double share = double(s) / double(spectra);
            const double first = (u - 0.3 - 0.1 * share) / 0.02;
            const double second = (u - 0.7) / 0.04;
            grid.z[s * points + i] = 0.2 + 0.3 * u + 0.1 * share * u * u - 0.2 * u * u * u +
                                     1.5 * std::exp(-first * first) +
                                     0.8 * std::exp(-second * second) +
                                     0.01 * std::sin(12.9898 * double(i) + 78.233 * double(s));
        }
    }
    return grid;
}

struct Case
{
    const char* label;
    const char* option;
    bool bands;
    bool movingNan;
};

const Case cases[] = {
    {"poly3", "poly:degree=3", false, false},
    {"poly3-bands", "poly:degree=3", true, false},
    {"poly3-nan", "poly:degree=3", false, true},
    {"asls10", "asls:lam=1e5,p=0.01,iterations=10", false, false},
    {"rubberband", "rubberband", false, false},
};

bool failed = false;

void benchCase(benchmark::State& state, const Grid* grid, const Case* c)
{
    BaselineSettings settings;
    const std::string error = BaselineSettings::parseOption(c->option, &settings);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        failed = true;
        return;
    }
    std::vector<double> z = grid->z;
    if (c->movingNan) {
        for (std::size_t s = 0; s < grid->spectra; ++s)
            z[s * grid->points + (s * 7919) % grid->points] =
                std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<double> baseline(grid->z.size());
    BaselineFitter fitter(settings);
    const unsigned char* selected = c->bands ? grid->bands.data() : nullptr;
    for (auto _ : state) {
        for (std::size_t s = 0; s < grid->spectra; ++s) {
            const std::size_t start = s * grid->points;
            const std::string fitError = fitter.fit(grid->x.data(), z.data() + start, selected,
                                                    grid->points, baseline.data() + start);
            if (!fitError.empty()) {
                state.SkipWithError(("spectrum " + std::to_string(s) + ": " + fitError).c_str());
                failed = true;
                return;
            }
        }
        benchmark::DoNotOptimize(baseline.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_spectrum"] =
        benchmark::Counter(double(grid->spectra), benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

bool readCount(const char* text, std::size_t* value)
{
    char* end = nullptr;
    const long read = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || read < 1 || read > 100000)
        return false;
    *value = std::size_t(read);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t spectra = 2000;
    std::size_t points = 2000;
    std::vector<char*> rest{argv[0]};
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs("\nGoogle Benchmark options:\n", stdout);
            std::fflush(stdout);
            rest.push_back(argv[a]);
        } else if (std::strncmp(argv[a], "--spectra=", 10) == 0) {
            if (!readCount(argv[a] + 10, &spectra)) {
                std::fprintf(stderr,
                             "tolmara-baselinebench: --spectra wants a number from 1 to 100000, "
                             "not \"%s\"\n",
                             argv[a] + 10);
                return 64;
            }
        } else if (std::strncmp(argv[a], "--points=", 9) == 0) {
            if (!readCount(argv[a] + 9, &points) || points < 4) {
                std::fprintf(stderr,
                             "tolmara-baselinebench: --points wants a number from 4 to 100000, "
                             "not \"%s\"\n",
                             argv[a] + 9);
                return 64;
            }
        } else {
            rest.push_back(argv[a]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 64;

    static const Grid grid = makeGrid(spectra, points);
    const std::string size = std::to_string(spectra) + "x" + std::to_string(points);
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((std::string(c.label) + "/" + size).c_str(), benchCase, &grid,
                                     &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
