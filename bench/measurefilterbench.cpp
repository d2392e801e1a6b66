// tolmara-measurefilterbench: times the "Measure a region" filter's apply against the
// "Define a variable" filter's apply on the same grid, range and type, each through its
// plug-in's filter (expressions through the block kernel, the statistic fed from its
// results), and the median against numpy's nanmedian along the same axis. The means of
// rows and columns with points are checked to the bit against the define filter's; a
// mismatch fails the program.

#include "datagrid.h"
#include "measurebenchsupport.h"
#include "measurefilter.h"
#include "measurerecord.h"
#include "rangevariablefilter.h"
#include "rangevariablerecord.h"
#include "testfilters.h"
#include "variablemap.h"

#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-measurefilterbench [--size=N] [--no-numpy] [benchmark options]\n"
    "\n"
    "Times the measure filter's apply for mean, sum, min, max, integral and median on a\n"
    "grid of N x N points (default 2000) with x = 400 + 400 i / N, y = 1000 j / N and\n"
    "z = sin(0.001 k) for the k-th point, x fastest, over two ranges: band\n"
    "(\"x > 650 and x < 680\") and points (\"z > 0.5\"), each as a function of y (row),\n"
    "of x (col) and as one number (single), and the define filter's apply on the same\n"
    "range and type, and for one number a plain scalar addition chain over the selected\n"
    "points (the limit of a mean or sum by its rule). Prints each time as a ratio to the\n"
    "define filter's, one number's mean and sum also to that limit, and the\n"
    "median's to numpy's nanmedian along the same axis (measurenumpy.py, run with\n"
    "$TOLMARA_PYTHON, python3 or /usr/bin/python3). Exits with 1 if a mean differs\n"
    "from the define filter's.\n"
    "\n"
    "  --size=N    grid size, e.g. --size=40 for a quick check\n"
    "  --no-numpy  leave numpy out\n"
    "  --help      this text, then Google Benchmark's own options\n";

const char* const ranges[] = {"band", "points"};
const char* const types[] = {"row", "col", "single"};
const char* const statistics[] = {"mean", "sum", "min", "max", "integral", "median"};

DataGrid grid;
bool failed = false;

QString rangeText(const std::string& range)
{
    return range == "band" ? QStringLiteral("x > 650 and x < 680") : QStringLiteral("z > 0.5");
}

int typeNumber(const std::string& type)
{
    return type == "row" ? 0 : type == "col" ? 1 : 2;
}

void makeGrid(int n)
{
    const MeasureBenchSupport::Grid g = MeasureBenchSupport::grid(n);
    grid = DataGrid(QVector<double>(g.xs.begin(), g.xs.end()),
                    QVector<double>(g.ys.begin(), g.ys.end()),
                    QVector<double>(g.z.begin(), g.z.end()));
}

std::unique_ptr<RangeVariableFilter> defineFilter(const std::string& range, const std::string& type)
{
    RangeVariableRecord::Settings settings;
    settings.name = QStringLiteral("v");
    settings.range = rangeText(range);
    settings.type = typeNumber(type);
    return TestFilters::make(settings);
}

std::unique_ptr<MeasureFilter> measureFilter(const std::string& statistic, const std::string& range,
                                             const std::string& type)
{
    MeasureRecord::Settings settings;
    settings.name = QStringLiteral("v");
    settings.range = rangeText(range);
    settings.type = typeNumber(type);
    settings.statistic = QString::fromStdString(statistic);
    auto filter = std::make_unique<MeasureFilter>();
    QXmlStreamReader reader(MeasureRecord::element(settings));
    reader.readNextStartElement();
    filter->unserializeFromXml(&reader);
    return filter;
}

QVector<double> applied(DataFilter& filter)
{
    VariableMap variables;
    filter.apply(grid, variables);
    return variables.value(QStringLiteral("v")).values();
}

void benchDefine(benchmark::State& state, std::string range, std::string type)
{
    std::unique_ptr<RangeVariableFilter> filter = defineFilter(range, type);
    for (auto _ : state) {
        QVector<double> values = applied(*filter);
        benchmark::DoNotOptimize(values.data());
    }
}

void benchMeasure(benchmark::State& state, std::string statistic, std::string range,
                  std::string type)
{
    std::unique_ptr<MeasureFilter> filter = measureFilter(statistic, range, type);
    for (auto _ : state) {
        QVector<double> values = applied(*filter);
        benchmark::DoNotOptimize(values.data());
    }
    if (statistic != "mean" || type == "single")
        return;
    // Where a slice has points, the mean is the define filter's, to the bit.
    const QVector<double> ours = applied(*filter);
    const QVector<double> theirs = applied(*defineFilter(range, type));
    bool same = ours.size() == theirs.size();
    for (qsizetype s = 0; same && s < ours.size(); ++s)
        same = std::isnan(ours[s]) || std::memcmp(&ours[s], &theirs[s], sizeof(double)) == 0;
    if (!same) {
        state.SkipWithError("the mean differs from the define filter's");
        failed = true;
    }
}

// The limit of one number's mean or sum: by its rule one addition chain over the kept
// points in grid order, so no code gets below a plain scalar chain over the selected
// points doing nothing else. Written here by hand for the two ranges: the band's columns
// found from x, then each row's; the points by comparing z as they are added.
double chainMean(const std::string& range, std::vector<int>& columns)
{
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    const double* xs = grid.xValues().constData();
    const double* z = grid.zData();
    double sum = 0.0;
    std::int64_t count = 0;
    if (range == "band") {
        columns.clear();
        for (int i = 0; i < nx; ++i) {
            if (xs[i] > 650 && xs[i] < 680)
                columns.push_back(i);
        }
        for (int j = 0; j < ny; ++j) {
            const double* row = z + qsizetype(nx) * j;
            for (const int i : columns) {
                const double v = row[i];
                if (v == v) {
                    sum += v;
                    ++count;
                }
            }
        }
    } else {
        // A branch, so that the chain has only the kept points: they come in runs.
        const qsizetype n = qsizetype(nx) * ny;
        for (qsizetype k = 0; k < n; ++k) {
            const double v = z[k];
            if (v > 0.5) {
                sum += v;
                ++count;
            }
        }
    }
    return sum / double(count);
}

void benchChainLimit(benchmark::State& state, std::string range)
{
    std::vector<int> columns;
    for (auto _ : state) {
        double mean = chainMean(range, columns);
        benchmark::DoNotOptimize(mean);
    }
    const double mean = chainMean(range, columns);
    // The same chain as the measure filter's: the same mean, to the bit.
    const QVector<double> ours = applied(*measureFilter("mean", range, "single"));
    if (ours.size() != 1 || std::memcmp(&ours[0], &mean, sizeof(double)) != 0) {
        const std::string message =
            "the one-chain mean " + std::to_string(mean) + " differs from the measure filter's " +
            (ours.isEmpty() ? std::string("(none)") : std::to_string(ours[0]));
        state.SkipWithError(message.c_str());
        failed = true;
    }
}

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
                             "tolmara-measurefilterbench: --size wants a size from 1 to 20000, "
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
    for (const char* range : ranges) {
        for (const char* type : types) {
            const std::string key = std::string(range) + "/" + type;
            benchmark::RegisterBenchmark(("define/" + key).c_str(), benchDefine, range, type)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            if (std::strcmp(type, "single") == 0)
                benchmark::RegisterBenchmark(("limit/" + key).c_str(), benchChainLimit, range)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            for (const char* statistic : statistics)
                benchmark::RegisterBenchmark((std::string(statistic) + "/" + key).c_str(),
                                             benchMeasure, statistic, range, type)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        }
    }
    MeasureBenchSupport::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto time = [](const std::map<std::string, double>& times, const std::string& key) {
        const auto found = times.find(key);
        return found == times.end() ? NAN : found->second;
    };
    std::printf("\nThe measure filter's apply as a ratio to the define filter's on the same "
                "range and type, %d x %d:\n",
                n, n);
    std::printf("%-16s", "statistic");
    for (const char* range : ranges)
        for (const char* type : types)
            std::printf(" %13s", (std::string(range) + "/" + type).c_str());
    std::printf("\n%-16s", "define (ms)");
    for (const char* range : ranges)
        for (const char* type : types)
            std::printf(" %13.3f",
                        time(reporter.milliseconds, std::string("define/") + range + "/" + type));
    std::printf("\n");
    for (const char* statistic : statistics) {
        std::printf("%-16s", statistic);
        for (const char* range : ranges) {
            for (const char* type : types) {
                const std::string key = std::string(range) + "/" + type;
                std::printf(" %13.2f", time(reporter.milliseconds, statistic + ("/" + key)) /
                                           time(reporter.milliseconds, "define/" + key));
            }
        }
        std::printf("\n");
    }

    std::printf("\nOne number's mean and sum (one addition chain by their rule) against the "
                "one-chain limit and the define filter (ms):\n");
    std::printf("%-14s %10s %10s %10s %10s %10s\n", "case", "measure", "limit", "define", "/limit",
                "/define");
    for (const char* range : ranges) {
        const std::string key = std::string(range) + "/single";
        const double limit = time(reporter.milliseconds, "limit/" + key);
        const double define = time(reporter.milliseconds, "define/" + key);
        for (const char* statistic : {"mean", "sum"}) {
            const double ours = time(reporter.milliseconds, statistic + ("/" + key));
            std::printf("%-14s %10.3f %10.3f %10.3f %10.2f %10.2f\n",
                        (std::string(statistic) + "/" + key).c_str(), ours, limit, define,
                        ours / limit, ours / define);
        }
    }

    const std::map<std::string, double> numpy =
        withNumpy ? MeasureBenchSupport::numpyTimes(n) : std::map<std::string, double>();
    if (!withNumpy) {
        std::printf("\nnumpy: left out (--no-numpy)\n");
    } else if (numpy.empty()) {
        std::printf("\nnumpy: measurenumpy.py did not run (python3 or numpy missing)\n");
    } else {
        std::printf("\nThe median filter against numpy's nanmedian along the same axis (ms):\n");
        std::printf("%-14s %10s %10s %10s\n", "case", "median", "nanmedian", "ratio");
        for (const char* range : ranges) {
            for (const char* type : types) {
                const std::string key = std::string(range) + "/" + type;
                const double ours = time(reporter.milliseconds, "median/" + key);
                const double theirs = time(numpy, "median/" + key);
                std::printf("%-14s %10.3f %10.3f %10.2f\n", key.c_str(), ours, theirs,
                            ours / theirs);
            }
        }
    }
    return failed ? 1 : 0;
}
