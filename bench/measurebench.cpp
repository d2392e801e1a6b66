// tolmara-measurebench: times the measure core's statistics on a grid of N x N points,
// for a band and for a scattered point range, as a function of y, of x and as one
// number, against a plain hand-written mean loop over the same selection (what the
// define filter computes), and the median against numpy's nanmedian along the same axis.
// The mean's results are checked to the bit against the loop's; a mismatch fails the
// program.

#include "gridmeasure.h"
#include "measurebenchsupport.h"
#include "measurestatistic.h"
#include "slicemeasures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-measurebench [--size=N] [--no-numpy] [benchmark options]\n"
    "\n"
    "Times each statistic of the measure core on a grid of N x N points (default 2000)\n"
    "with x = 400 + 400 i / N, y = 1000 j / N and z = sin(0.001 k) for the k-th point, x\n"
    "fastest, over two ranges: band (650 < x < 680) and points (z > 0.5), each as a\n"
    "function of y (row), of x (col) and as one number (single). The selection flags and\n"
    "values are made beforehand: the time is the statistic's alone. The yardstick is a\n"
    "plain loop that sums the selected values of each slice and divides by their count;\n"
    "'indices' feeds the same rows as lists of selected indices instead of flags. Prints\n"
    "each time as a ratio to that loop, and the median's to numpy's nanmedian\n"
    "(measurenumpy.py, run with $TOLMARA_PYTHON, python3 or /usr/bin/python3).\n"
    "Exits with 1 if a mean differs from the loop's.\n"
    "\n"
    "  --size=N    grid size, e.g. --size=40 for a quick check\n"
    "  --no-numpy  leave numpy out\n"
    "  --help      this text, then Google Benchmark's own options\n";

using Kind = MeasureStatistic::Kind;

struct Grid
{
    int n = 0;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> z;
};

struct Selection
{
    std::vector<std::uint8_t> flags;              // the whole grid, x fastest
    std::vector<std::vector<std::int32_t>> lists; // per row, the selected x indices
};

Grid grid;
std::map<std::string, Selection> selections;
bool failed = false;

void makeGrid(int n)
{
    MeasureBenchSupport::Grid made = MeasureBenchSupport::grid(n);
    grid.n = n;
    grid.xs = std::move(made.xs);
    grid.ys = std::move(made.ys);
    grid.z = std::move(made.z);
    for (const char* range : {"band", "points"}) {
        const bool band = std::strcmp(range, "band") == 0;
        Selection& s = selections[range];
        s.lists.resize(std::size_t(n));
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const double x = grid.xs[std::size_t(i)];
                const double z = grid.z[std::size_t(j) * std::size_t(n) + std::size_t(i)];
                const bool selected = band ? x > 650 && x < 680 : z > 0.5;
                s.flags.push_back(selected ? 1 : 0);
                if (selected)
                    s.lists[std::size_t(j)].push_back(i);
            }
        }
    }
}

const double* row(int j)
{
    return grid.z.data() + std::size_t(j) * std::size_t(grid.n);
}

const std::uint8_t* flagsOf(const Selection& s, int j)
{
    return s.flags.data() + std::size_t(j) * std::size_t(grid.n);
}

// The yardstick: per slice, the sum of the selected values in ascending index order over
// their count.
std::vector<double> plainMean(const Selection& s, const std::string& type)
{
    const int n = grid.n;
    const std::size_t size = std::size_t(n);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (type == "row") {
        std::vector<double> means(size);
        for (int j = 0; j < n; ++j) {
            const double* z = row(j);
            const std::uint8_t* f = flagsOf(s, j);
            double sum = 0.0;
            int count = 0;
            for (int i = 0; i < n; ++i) {
                if (f[i] != 0) {
                    sum += z[i];
                    ++count;
                }
            }
            means[std::size_t(j)] = count != 0 ? sum / count : nan;
        }
        return means;
    }
    if (type == "col") {
        std::vector<double> sums(size, 0.0);
        std::vector<int> counts(size, 0);
        for (int j = 0; j < n; ++j) {
            const double* z = row(j);
            const std::uint8_t* f = flagsOf(s, j);
            for (int i = 0; i < n; ++i) {
                if (f[i] != 0) {
                    sums[std::size_t(i)] += z[i];
                    ++counts[std::size_t(i)];
                }
            }
        }
        for (int i = 0; i < n; ++i)
            sums[std::size_t(i)] =
                counts[std::size_t(i)] != 0 ? sums[std::size_t(i)] / counts[std::size_t(i)] : nan;
        return sums;
    }
    double sum = 0.0;
    std::int64_t count = 0;
    for (int j = 0; j < n; ++j) {
        const double* z = row(j);
        const std::uint8_t* f = flagsOf(s, j);
        for (int i = 0; i < n; ++i) {
            if (f[i] != 0) {
                sum += z[i];
                ++count;
            }
        }
    }
    return {count != 0 ? sum / double(count) : nan};
}

// The statistic over every slice, fed row by row as a shell would.
std::vector<double> measured(Kind statistic, const Selection& s, const std::string& type,
                             bool asLists)
{
    const int n = grid.n;
    const std::size_t size = std::size_t(n);
    std::vector<double> results;
    if (type == "row") {
        SliceMeasures measures(statistic, size);
        results.reserve(size);
        for (int j = 0; j < n; ++j) {
            const std::vector<std::int32_t>& list = s.lists[std::size_t(j)];
            if (asLists)
                measures.addSelected(std::size_t(j), grid.xs.data(), row(j), list.data(),
                                     list.size(), size);
            else
                measures.add(std::size_t(j), grid.xs.data(), row(j), flagsOf(s, j), size);
            results.push_back(measures.finish(std::size_t(j)).value);
        }
    } else if (type == "col") {
        SliceMeasures measures(statistic, size);
        for (int j = 0; j < n; ++j) {
            const std::vector<std::int32_t>& list = s.lists[std::size_t(j)];
            if (asLists)
                measures.addAcrossSelected(grid.ys[std::size_t(j)], row(j), list.data(),
                                           list.size());
            else
                measures.addAcross(grid.ys[std::size_t(j)], row(j), flagsOf(s, j));
        }
        results.reserve(size);
        for (std::size_t i = 0; i < size; ++i)
            results.push_back(measures.finish(i).value);
    } else {
        GridMeasure measure(statistic);
        for (int j = 0; j < n; ++j) {
            const std::vector<std::int32_t>& list = s.lists[std::size_t(j)];
            if (asLists)
                measure.addSelectedRow(grid.ys[std::size_t(j)], grid.xs.data(), row(j), list.data(),
                                       list.size(), size);
            else
                measure.addRow(grid.ys[std::size_t(j)], grid.xs.data(), row(j), flagsOf(s, j),
                               size);
        }
        results.push_back(measure.finish().value);
    }
    return results;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k]))))
            return false;
    }
    return true;
}

void benchPlain(benchmark::State& state, std::string range, std::string type)
{
    const Selection& s = selections[range];
    for (auto _ : state) {
        std::vector<double> means = plainMean(s, type);
        benchmark::DoNotOptimize(means.data());
        benchmark::ClobberMemory();
    }
}

void benchStatistic(benchmark::State& state, Kind statistic, std::string range, std::string type,
                    bool asLists)
{
    const Selection& s = selections[range];
    for (auto _ : state) {
        std::vector<double> results = measured(statistic, s, type, asLists);
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    if (statistic == Kind::Mean &&
        !sameBits(measured(statistic, s, type, asLists), plainMean(s, type))) {
        state.SkipWithError("the mean differs from the plain loop's");
        failed = true;
    }
}

const char* const ranges[] = {"band", "points"};
const char* const types[] = {"row", "col", "single"};

} // namespace

int main(int argc, char** argv)
{
    int n = 2000;
    bool withNumpy = true;
    std::vector<char*> rest{argv[0]};
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs("\nGoogle Benchmark options:\n", stdout);
            std::fflush(stdout);
            rest.push_back(argv[a]);
        } else if (std::strncmp(argv[a], "--size=", 7) == 0) {
            char* end = nullptr;
            const long size = std::strtol(argv[a] + 7, &end, 10);
            if (end == argv[a] + 7 || *end != '\0' || size < 1 || size > 20000) {
                std::fprintf(stderr,
                             "tolmara-measurebench: --size wants a size from 1 to 20000, "
                             "not \"%s\"\n",
                             argv[a] + 7);
                return 64;
            }
            n = int(size);
        } else if (std::strcmp(argv[a], "--no-numpy") == 0) {
            withNumpy = false;
        } else {
            rest.push_back(argv[a]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 64;

    makeGrid(n);
    const std::vector<std::string> names = MeasureStatistic::names();
    for (const char* range : ranges) {
        for (const char* type : types) {
            const std::string key = std::string(range) + "/" + type;
            benchmark::RegisterBenchmark(("plain-mean/" + key).c_str(), benchPlain, range, type)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            for (const std::string& name : names) {
                const Kind statistic = *MeasureStatistic::fromName(name);
                if (std::strcmp(type, "single") == 0 &&
                    MeasureStatistic::givesCoordinate(statistic))
                    continue;
                for (const bool asLists : {false, true}) {
                    const std::string label = name + "/" + key + (asLists ? "/indices" : "");
                    benchmark::RegisterBenchmark(label.c_str(), benchStatistic, statistic, range,
                                                 type, asLists)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
    }
    MeasureBenchSupport::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> numpy =
        withNumpy ? MeasureBenchSupport::numpyTimes(n) : std::map<std::string, double>();
    const auto time = [&](const std::map<std::string, double>& times, const std::string& key) {
        const auto found = times.find(key);
        return found == times.end() ? NAN : found->second;
    };

    std::printf("\nTime as a ratio to the plain mean loop over the same selection, %d x %d:\n", n,
                n);
    std::printf("%-30s", "statistic");
    for (const char* range : ranges) {
        for (const char* type : types)
            std::printf(" %13s", (std::string(range) + "/" + type).c_str());
    }
    std::printf("\n%-20s", "plain mean (ms)");
    for (const char* range : ranges) {
        for (const char* type : types)
            std::printf(" %13.3f", time(reporter.milliseconds,
                                        std::string("plain-mean/") + range + "/" + type));
    }
    std::printf("\n");
    for (const std::string& name : names) {
        for (const char* form : {"", "/indices"}) {
            std::printf("%-30s", (name + (*form ? " (indices)" : "")).c_str());
            for (const char* range : ranges) {
                for (const char* type : types) {
                    const std::string key = std::string(range) + "/" + type;
                    std::printf(" %13.2f", time(reporter.milliseconds, name + "/" + key + form) /
                                               time(reporter.milliseconds, "plain-mean/" + key));
                }
            }
            std::printf("\n");
        }
    }
    if (!withNumpy) {
        std::printf("\nnumpy: left out (--no-numpy)\n");
    } else if (numpy.empty()) {
        std::printf("\nnumpy: measurenumpy.py did not run (python3 or numpy missing)\n");
    } else {
        std::printf("\nThe median against numpy's nanmedian along the same axis (ms):\n");
        std::printf("%-14s %10s %10s %10s %10s %14s\n", "case", "median", "indices", "nanmedian",
                    "ratio", "nanmean (ms)");
        for (const char* range : ranges) {
            for (const char* type : types) {
                const std::string key = std::string(range) + "/" + type;
                const double ours = time(reporter.milliseconds, "median/" + key);
                const double lists = time(reporter.milliseconds, "median/" + key + "/indices");
                const double theirs = time(numpy, "median/" + key);
                std::printf("%-14s %10.3f %10.3f %10.3f %10.2f %14.3f\n", key.c_str(), ours, lists,
                            theirs, std::min(ours, lists) / theirs, time(numpy, "mean/" + key));
            }
        }
    }
    return failed ? 1 : 0;
}
