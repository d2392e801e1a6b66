// tolmara-bench: times apply() of a "Define a variable" filter made by the plug-in's
// factory against a hand-written loop that computes the same variable with the range
// tested once per axis value (the practical limit), and against the walk that evaluates
// the parsers at every grid point. Prints each time as a ratio to the limit, and the
// peak memory of the largest grid's runs. Every result is checked, to the bit, against
// the limit's; a mismatch fails the program.

#include "datafilter.h"
#include "datagrid.h"
#include "expressionlanguage.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "referenceaveraging.h"
#include "testgrids.h"
#include "variable.h"
#include "variablemap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>
#include <muParser.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-bench [--sizes=N[,N...]] [benchmark options]\n"
    "\n"
    "Times apply() of a \"Define a variable\" filter on square grids of N x N points\n"
    "(default 2000 and 8000) against a hand-written loop that tests the range once per\n"
    "axis value (the limit) and against evaluating the parsers at every point. The grid\n"
    "has x and y values 400 + 0.2 i and z = sin(0.001 k) for the k-th point, x fastest.\n"
    "Ranges: the default \"x > 650 and x < 680\", \"y > 650 and y < 680\" and \"z > 0.5\";\n"
    "the value is \"z\"; each variable type. Prints the ratios to the limit and the peak\n"
    "memory of the largest grid's runs; exits with 1 if any result differs from the\n"
    "limit's by a bit.\n"
    "\n"
    "  --sizes=N[,N...]  grid sizes to run, e.g. --sizes=40 for a quick check\n"
    "  --help            this text, then Google Benchmark's own options\n";

enum class RangeKind
{
    OnX,
    OnY,
    OnZ
};

struct RangeCase
{
    const char* label;
    RangeKind kind;
    const char* expression;
};

const RangeCase rangeCases[] = {
    {"default", RangeKind::OnX, "x > 650 and x < 680"},
    {"y-only", RangeKind::OnY, "y > 650 and y < 680"},
    {"z", RangeKind::OnZ, "z > 0.5"},
};

struct TypeCase
{
    const char* label;
    int type;
};

const TypeCase typeCases[] = {
    {"row", RangeVariableFilter::AveragedOverX},
    {"col", RangeVariableFilter::AveragedOverY},
    {"single", RangeVariableFilter::SingleValue},
};

bool inBand(double v)
{
    return v > 650 && v < 680;
}

// The grid in use; one at a time, so that the peak memory shows one grid.
std::unique_ptr<DataGrid> currentGrid;
int currentSize = 0;
long rssAfterLargestGrid = 0; // KiB
int largestSize = 0;

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const DataGrid& gridOfSize(int n)
{
    if (currentSize != n) {
        currentGrid.reset();
        currentGrid = std::make_unique<DataGrid>(TestGrids::sine(n));
        currentSize = n;
        if (n == largestSize)
            rssAfterLargestGrid = residentKiB();
    }
    return *currentGrid;
}

Variable result(const QVector<double>& means, const QVector<qint32>& counts, int type)
{
    return ReferenceAveraging::fromSlices(means, counts, type);
}

// The limit: the range written in C++ and tested once per x value (or y value), z read
// straight from memory, each slice summed in ascending order as the filter must.
Variable limitLoop(const DataGrid& grid, RangeKind range, int type)
{
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    const int nx = int(xs.size());
    const int ny = int(ys.size());
    const double* z = grid.zData();
    std::vector<char> xSelected(nx, 1);
    std::vector<char> ySelected(ny, 1);
    if (range == RangeKind::OnX) {
        for (int i = 0; i < nx; ++i)
            xSelected[i] = inBand(xs[i]);
    } else if (range == RangeKind::OnY) {
        for (int j = 0; j < ny; ++j)
            ySelected[j] = inBand(ys[j]);
    }
    const bool perX = type == RangeVariableFilter::AveragedOverY;
    QVector<double> sums(perX ? nx : ny, 0.0);
    QVector<qint32> counts(perX ? nx : ny, 0);
    for (int j = 0; j < ny; ++j) {
        if (!ySelected[j])
            continue;
        const double* row = z + qsizetype(nx) * j;
        if (perX) {
            for (int i = 0; i < nx; ++i) {
                if (xSelected[i] && (range != RangeKind::OnZ || row[i] > 0.5)) {
                    sums[i] += row[i];
                    counts[i] += 1;
                }
            }
        } else {
            double sum = 0.0;
            qint32 count = 0;
            for (int i = 0; i < nx; ++i) {
                if (xSelected[i] && (range != RangeKind::OnZ || row[i] > 0.5)) {
                    sum += row[i];
                    count += 1;
                }
            }
            sums[j] = sum;
            counts[j] = count;
        }
    }
    for (int s = 0; s < sums.size(); ++s) {
        if (counts[s] != 0)
            sums[s] /= counts[s];
    }
    return result(sums, counts, type);
}

// Every point in turn, slice by slice: set x, y and z, evaluate the range, and the value
// where the range is not zero.
struct PointWalk
{
    mu::Parser range;
    mu::Parser value;
    double x = 0;
    double y = 0;
    double z = 0;

    explicit PointWalk(const char* rangeExpression)
    {
        for (mu::Parser* parser : {&range, &value}) {
            ExpressionLanguage::configure(*parser);
            parser->DefineVar("x", &x);
            parser->DefineVar("y", &y);
            parser->DefineVar("z", &z);
        }
        range.SetExpr(rangeExpression);
        value.SetExpr("z");
    }

    Variable run(const DataGrid& grid, int type)
    {
        const QVector<double> xs = grid.xValues();
        const QVector<double> ys = grid.yValues();
        const bool perX = type == RangeVariableFilter::AveragedOverY;
        const QVector<double>& outer = perX ? xs : ys;
        const QVector<double>& inner = perX ? ys : xs;
        double& outerVariable = perX ? x : y;
        double& innerVariable = perX ? y : x;
        QVector<double> sums(outer.size(), 0.0);
        QVector<qint32> counts(outer.size(), 0);
        for (int o = 0; o < outer.size(); ++o) {
            outerVariable = outer[o];
            for (int i = 0; i < inner.size(); ++i) {
                innerVariable = inner[i];
                z = perX ? grid.value(o, i) : grid.value(i, o);
                if (range.Eval() != 0) {
                    counts[o] += 1;
                    sums[o] += value.Eval();
                }
            }
            if (counts[o] != 0)
                sums[o] /= counts[o];
        }
        return result(sums, counts, type);
    }
};

// A filter made by the plug-in's factory and set up through its XML record.
std::unique_ptr<DataFilter> makeFilter(const char* range, int type)
{
    const RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> filter(factory.create());
    RangeVariableRecord::Settings settings;
    settings.name = QStringLiteral("parameter0");
    settings.range = QString::fromLatin1(range);
    settings.value = QStringLiteral("z");
    settings.type = type;
    QXmlStreamReader reader(RangeVariableRecord::element(settings));
    reader.readNextStartElement();
    filter->unserializeFromXml(&reader);
    return filter;
}

std::map<std::string, Variable> limitResults;
bool mismatch = false;

void check(benchmark::State& state, const std::string& key, const Variable& got)
{
    const auto limit = limitResults.find(key);
    if (limit == limitResults.end() || limit->second != got) {
        mismatch = true;
        state.SkipWithError("result differs from the limit's");
        std::fprintf(stderr, "tolmara-bench: %s: result differs from the limit's\n", key.c_str());
    }
}

void benchLimit(benchmark::State& state, int n, RangeCase range, TypeCase type, std::string key)
{
    const DataGrid& grid = gridOfSize(n);
    Variable variable;
    for (auto _ : state) {
        variable = limitLoop(grid, range.kind, type.type);
        benchmark::DoNotOptimize(variable);
    }
    limitResults[key] = variable;
}

void benchApply(benchmark::State& state, int n, RangeCase range, TypeCase type, std::string key)
{
    const DataGrid& grid = gridOfSize(n);
    std::unique_ptr<DataFilter> filter = makeFilter(range.expression, type.type);
    VariableMap variables;
    for (auto _ : state) {
        filter->apply(grid, variables);
        benchmark::DoNotOptimize(variables);
    }
    check(state, key, variables.value(QStringLiteral("parameter0")));
}

void benchPointWalk(benchmark::State& state, int n, RangeCase range, TypeCase type, std::string key)
{
    const DataGrid& grid = gridOfSize(n);
    PointWalk walk(range.expression);
    Variable variable;
    for (auto _ : state) {
        variable = walk.run(grid, type.type);
        benchmark::DoNotOptimize(variable);
    }
    check(state, key, variable);
}

// Keeps each benchmark's time per iteration for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> milliseconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                milliseconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                    1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string caseKey(int n, const RangeCase& range, const TypeCase& type)
{
    return std::string(range.label) + "/" + type.label + "/" + std::to_string(n);
}

bool parseSizes(const char* text, std::vector<int>& sizes)
{
    sizes.clear();
    for (const QString& piece : QString::fromLatin1(text).split(QLatin1Char(','))) {
        bool ok = false;
        const int n = piece.toInt(&ok);
        if (!ok || n < 1 || n > 40000)
            return false;
        sizes.push_back(n);
    }
    return !sizes.empty();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes{2000, 8000};
    std::vector<char*> rest{argv[0]};
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs("\nGoogle Benchmark options:\n", stdout);
            std::fflush(stdout);
            rest.push_back(argv[a]);
        } else if (std::strncmp(argv[a], "--sizes=", 8) == 0) {
            if (!parseSizes(argv[a] + 8, sizes)) {
                std::fprintf(stderr,
                             "tolmara-bench: --sizes wants sizes from 1 to 40000 separated "
                             "by commas, not \"%s\"\n",
                             argv[a] + 8);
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

    for (int n : sizes)
        largestSize = std::max(largestSize, n);
    for (int n : sizes) {
        for (const RangeCase& range : rangeCases) {
            for (const TypeCase& type : typeCases) {
                const std::string key = caseKey(n, range, type);
                benchmark::RegisterBenchmark((key + "/limit").c_str(), benchLimit, n, range, type,
                                             key)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
                benchmark::RegisterBenchmark((key + "/apply").c_str(), benchApply, n, range, type,
                                             key)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
                benchmark::RegisterBenchmark((key + "/per-point").c_str(), benchPointWalk, n, range,
                                             type, key)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nTime as a ratio to the limit (apply / limit, per-point / limit, apply / "
                "per-point):\n");
    std::printf("%-22s %12s %10s %10s %12s\n", "case", "limit ms", "apply", "per-point",
                "apply/p-p");
    for (int n : sizes) {
        for (const RangeCase& range : rangeCases) {
            for (const TypeCase& type : typeCases) {
                const std::string key = caseKey(n, range, type);
                const auto time = [&](const char* method) {
                    const auto found = reporter.milliseconds.find(key + "/" + method);
                    return found == reporter.milliseconds.end() ? NAN : found->second;
                };
                const double limit = time("limit");
                const double apply = time("apply");
                const double walk = time("per-point");
                if (std::isnan(limit) && std::isnan(apply) && std::isnan(walk))
                    continue; // filtered out
                std::printf("%-22s %12.3f %10.2f %10.2f %12.3f\n", key.c_str(), limit,
                            apply / limit, walk / limit, apply / walk);
            }
        }
    }
    if (rssAfterLargestGrid > 0) {
        const double gridMiB = double(largestSize) * largestSize * sizeof(double) / 1048576.0;
        std::printf("\nMemory with the %d x %d grid (%.1f MiB of z values): resident after "
                    "making it %.1f MiB, peak of the process %.1f MiB, peak above the grid's "
                    "process %.1f MiB\n",
                    largestSize, largestSize, gridMiB, rssAfterLargestGrid / 1024.0,
                    peakKiB() / 1024.0, (peakKiB() - rssAfterLargestGrid) / 1024.0);
    }
    if (mismatch) {
        std::fprintf(stderr, "tolmara-bench: some results differ from the limit's\n");
        return 1;
    }
    return 0;
}
