// tolmara-bench: times apply() of a "Define a variable" filter made by the plug-in's
// factory against the practical limit (the same ranges and values written by hand in
// C++, bit for bit the filter's slices; averaginglimit.cpp), against the time it takes to
// read the z values that must be read at the measured memory bandwidth, and against
// numpy's usual idiom (bench/numpyidiom.py) where numpy is installed. Prints every time
// as ratios, and the peak memory of the largest grid's runs. Every result is checked,
// to the bit, against the limit's; a mismatch fails the program.

#include "averaginglimit.h"
#include "datafilter.h"
#include "datagrid.h"
#include "expressionlanguage.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "referenceaveraging.h"
#include "slicesums.h"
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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    "Usage: tolmara-bench [--sizes=N[,N...]] [--per-point] [--no-numpy] [benchmark options]\n"
    "\n"
    "Times apply() of a \"Define a variable\" filter on square grids of N x N points\n"
    "(default 2000 and 8000) against the practical limit: the same range and value\n"
    "written by hand in C++ with bit for bit the same result (vectorised, one slice\n"
    "per lane, AVX2 where the processor has it, else SSE2; TOLMARA_VECTOR=sse2 makes\n"
    "both sides use SSE2; compiled at -O3). The grid has x = 400 +\n"
    "400 i / N (a band of 30 takes 7.5 % of the columns), y = 1000 j / N and z =\n"
    "sin(0.001 k) for the k-th point, x fastest. Cases: the default range \"x > 650 and\n"
    "x < 680\", \"y > 10 and y < 20\", \"z > 0.5\" and \"x + y > 1000\" with the value \"z\"\n"
    "and every variable type; the default range with the values \"z*z\" and \"log10(z)\".\n"
    "\n"
    "Also prints the memory-bandwidth bound of each case (the bytes of z that must be\n"
    "read, at the bandwidth of a plain sum over 256 MiB), numpy's time for its usual\n"
    "idiom (python3 with numpy; the script bench/numpyidiom.py; set TOLMARA_PYTHON to\n"
    "choose the interpreter), the ratios of the times and the peak memory of the largest\n"
    "grid's runs. Exits with 1 if any result differs from the limit's by a bit.\n"
    "\n"
    "Limit and apply() run in turn, each going first every other time, and the table\n"
    "keeps the best time of each; with --benchmark_repetitions=R the best over R runs,\n"
    "each with a filter of its own (on a shared machine the same code may run at\n"
    "different speeds from one run to the next).\n"
    "\n"
    "  --sizes=N[,N...]  grid sizes to run, e.g. --sizes=40 for a quick check\n"
    "  --per-point       also time evaluating the parsers at every point (slow)\n"
    "  --no-numpy        leave numpy out\n"
    "  --help            this text, then Google Benchmark's own options\n";

using Limit = AveragingLimit;

struct BenchCase
{
    const char* label; // range/value/type, as the numpy script names them
    const char* range;
    const char* value;
    int type;
    Limit::Range limitRange;
    double lower;
    double upper;
    Limit::Value limitValue;
};

constexpr int Row = RangeVariableFilter::AveragedOverX;
constexpr int Col = RangeVariableFilter::AveragedOverY;
constexpr int Single = RangeVariableFilter::SingleValue;
const char* const band = "x > 650 and x < 680";
const char* const yBand = "y > 10 and y < 20";

const BenchCase benchCases[] = {
    {"band/z/row", band, "z", Row, Limit::Range::XBand, 650, 680, Limit::Value::Z},
    {"band/z/col", band, "z", Col, Limit::Range::XBand, 650, 680, Limit::Value::Z},
    {"band/z/single", band, "z", Single, Limit::Range::XBand, 650, 680, Limit::Value::Z},
    {"y-band/z/row", yBand, "z", Row, Limit::Range::YBand, 10, 20, Limit::Value::Z},
    {"y-band/z/col", yBand, "z", Col, Limit::Range::YBand, 10, 20, Limit::Value::Z},
    {"y-band/z/single", yBand, "z", Single, Limit::Range::YBand, 10, 20, Limit::Value::Z},
    {"z/z/row", "z > 0.5", "z", Row, Limit::Range::ZAbove, 0.5, 0, Limit::Value::Z},
    {"z/z/col", "z > 0.5", "z", Col, Limit::Range::ZAbove, 0.5, 0, Limit::Value::Z},
    {"z/z/single", "z > 0.5", "z", Single, Limit::Range::ZAbove, 0.5, 0, Limit::Value::Z},
    {"x+y/z/row", "x + y > 1000", "z", Row, Limit::Range::XPlusYAbove, 1000, 0, Limit::Value::Z},
    {"x+y/z/col", "x + y > 1000", "z", Col, Limit::Range::XPlusYAbove, 1000, 0, Limit::Value::Z},
    {"x+y/z/single", "x + y > 1000", "z", Single, Limit::Range::XPlusYAbove, 1000, 0,
     Limit::Value::Z},
    {"band/z*z/row", band, "z*z", Row, Limit::Range::XBand, 650, 680, Limit::Value::ZSquared},
    {"band/log10/row", band, "log10(z)", Row, Limit::Range::XBand, 650, 680, Limit::Value::Log10Z},
};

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
        QVector<double> xs(n);
        QVector<double> ys(n);
        for (int i = 0; i < n; ++i) {
            xs[i] = 400 + 400.0 * i / n;
            ys[i] = 1000.0 * i / n;
        }
        QVector<double> z(qsizetype(n) * n);
        for (qsizetype k = 0; k < z.size(); ++k)
            z[k] = std::sin(0.001 * double(k));
        currentGrid = std::make_unique<DataGrid>(xs, ys, std::move(z));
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

struct LimitOutcome
{
    Variable variable;
    double bytesToRead = 0; // of z
};

LimitOutcome limitLoop(const DataGrid& grid, const BenchCase& c)
{
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    const Limit::Slices slices =
        Limit::run(xs.constData(), int(xs.size()), ys.constData(), int(ys.size()), grid.zData(),
                   c.limitRange, c.lower, c.upper, c.limitValue, c.type == Col);
    QVector<double> means(slices.means.begin(), slices.means.end());
    QVector<qint32> counts(slices.counts.begin(), slices.counts.end());
    LimitOutcome outcome;
    outcome.variable = result(means, counts, c.type);
    // A range on z reads every z; the others read z at the selected points only.
    double points = 0;
    for (int count : slices.counts)
        points += count;
    if (c.limitRange == Limit::Range::ZAbove)
        points = double(xs.size()) * double(ys.size());
    outcome.bytesToRead = points * sizeof(double);
    return outcome;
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

    PointWalk(const char* rangeExpression, const char* valueExpression)
    {
        for (mu::Parser* parser : {&range, &value}) {
            ExpressionLanguage::configure(*parser);
            parser->DefineVar("x", &x);
            parser->DefineVar("y", &y);
            parser->DefineVar("z", &z);
        }
        range.SetExpr(rangeExpression);
        value.SetExpr(valueExpression);
    }

    Variable run(const DataGrid& grid, int type)
    {
        const QVector<double> xs = grid.xValues();
        const QVector<double> ys = grid.yValues();
        const bool perX = type == Col;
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
std::unique_ptr<DataFilter> makeFilter(const BenchCase& c)
{
    const RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> filter(factory.create());
    RangeVariableRecord::Settings settings;
    settings.name = QStringLiteral("parameter0");
    settings.range = QString::fromLatin1(c.range);
    settings.value = QString::fromLatin1(c.value);
    settings.type = c.type;
    QXmlStreamReader reader(RangeVariableRecord::element(settings));
    reader.readNextStartElement();
    filter->unserializeFromXml(&reader);
    return filter;
}

std::map<std::string, LimitOutcome> limitResults;
bool mismatch = false;

void check(benchmark::State& state, const std::string& key, const Variable& got)
{
    const auto limit = limitResults.find(key);
    if (limit == limitResults.end() || limit->second.variable != got) {
        mismatch = true;
        state.SkipWithError("result differs from the limit's");
        std::fprintf(stderr, "tolmara-bench: %s: result differs from the limit's\n", key.c_str());
    }
}

// The best times of the limit and of apply() per case, in ms.
std::map<std::string, std::pair<double, double>> pairedTimes;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The limit and apply() in turn, each iteration one of each: other programs' load meets
// both alike, and the best of each over the iterations is kept for the table.
void benchPair(benchmark::State& state, int n, BenchCase c, std::string key)
{
    const DataGrid& grid = gridOfSize(n);
    std::unique_ptr<DataFilter> filter = makeFilter(c);
    VariableMap variables;
    LimitOutcome outcome;
    double bestLimit = 1e300;
    double bestApply = 1e300;
    // The two take turns at going first: the machine may run faster for a moment (after
    // a pause, say), and neither is to have that moment more often.
    bool limitFirst = true;
    const auto timeLimit = [&] {
        const auto start = std::chrono::steady_clock::now();
        outcome = limitLoop(grid, c);
        benchmark::DoNotOptimize(outcome);
        bestLimit = std::min(bestLimit, millisecondsSince(start));
    };
    const auto timeApply = [&] {
        const auto start = std::chrono::steady_clock::now();
        filter->apply(grid, variables);
        benchmark::DoNotOptimize(variables);
        bestApply = std::min(bestApply, millisecondsSince(start));
    };
    for (auto _ : state) {
        if (limitFirst) {
            timeLimit();
            timeApply();
        } else {
            timeApply();
            timeLimit();
        }
        limitFirst = !limitFirst;
    }
    limitResults[key] = outcome;
    check(state, key, variables.value(QStringLiteral("parameter0")));
    state.counters["limit_ms"] = bestLimit;
    state.counters["apply_ms"] = bestApply;
    state.counters["apply/limit"] = bestApply / bestLimit;
    // With repetitions (each with a filter of its own), the best of them.
    const auto known = pairedTimes.find(key);
    if (known == pairedTimes.end())
        pairedTimes[key] = {bestLimit, bestApply};
    else
        known->second = {std::min(known->second.first, bestLimit),
                         std::min(known->second.second, bestApply)};
}

void benchPointWalk(benchmark::State& state, int n, BenchCase c, std::string key)
{
    const DataGrid& grid = gridOfSize(n);
    PointWalk walk(c.range, c.value);
    Variable variable;
    for (auto _ : state) {
        variable = walk.run(grid, c.type);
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
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // With repetitions, the best one: the others met other programs' load.
            const double ms =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            const auto known = milliseconds.find(run.run_name.function_name);
            if (known == milliseconds.end() || ms < known->second)
                milliseconds[run.run_name.function_name] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string caseKey(int n, const BenchCase& c)
{
    return std::string(c.label) + "/" + std::to_string(n);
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

// Bytes per second of a plain sum over an array far larger than the caches; the best of
// several passes.
double measuredBandwidth()
{
    const std::size_t count = std::size_t(32) << 20; // 256 MiB
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = double(i & 1023);
    double best = 1e30;
    double sink = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        sink += AveragingLimit::sum(values.data(), count);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    benchmark::DoNotOptimize(sink);
    return double(count * sizeof(double)) / best;
}

// numpy's times by case key, from the companion script; empty with a message when
// python3 or numpy is missing.
std::map<std::string, double> numpyTimes(const std::vector<int>& sizes)
{
    std::map<std::string, double> times;
    std::string sizeList;
    for (int n : sizes)
        sizeList += (sizeList.empty() ? "" : ",") + std::to_string(n);
    std::string caseList;
    for (const BenchCase& c : benchCases)
        caseList += (caseList.empty() ? "" : ",") + std::string(c.label);
    std::vector<std::string> interpreters;
    if (const char* chosen = std::getenv("TOLMARA_PYTHON"))
        interpreters.push_back(chosen);
    interpreters.push_back("python3");
    interpreters.push_back("/usr/bin/python3");
    for (const std::string& python : interpreters) {
        const std::string command = python + " '" + TOLMARA_NUMPY_SCRIPT + "' " + sizeList + " '" +
                                    caseList + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            continue;
        std::map<std::string, double> read;
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            char key[256];
            double ms = 0;
            if (std::sscanf(line, "%255s %lf", key, &ms) == 2)
                read[key] = ms;
        }
        const int status = pclose(pipe);
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            std::printf("numpy: timed with %s\n", python.c_str());
            return read;
        }
    }
    std::printf("numpy: skipped, no python3 with numpy found (set TOLMARA_PYTHON to choose one)\n");
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes{2000, 8000};
    bool perPoint = false;
    bool withNumpy = true;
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
        } else if (std::strcmp(argv[a], "--per-point") == 0) {
            perPoint = true;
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

    for (int n : sizes)
        largestSize = std::max(largestSize, n);
    for (int n : sizes) {
        for (const BenchCase& c : benchCases) {
            const std::string key = caseKey(n, c);
            benchmark::RegisterBenchmark((key + "/limit+apply").c_str(), benchPair, n, c, key)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            if (perPoint)
                benchmark::RegisterBenchmark((key + "/per-point").c_str(), benchPointWalk, n, c,
                                             key)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const long peakOfRuns = peakKiB();
    currentGrid.reset();
    currentSize = 0;

    const double bandwidth = measuredBandwidth();
    std::printf("\nMemory bandwidth, a plain sum over 256 MiB: %.2f GB/s\n", bandwidth / 1e9);
    std::printf("Instruction sets: limit %s, apply %s\n", AveragingLimit::instructionSet(),
                SliceSums::instructionSet());
    const std::map<std::string, double> numpy =
        withNumpy ? numpyTimes(sizes) : std::map<std::string, double>{};
    if (!withNumpy)
        std::printf("numpy: left out (--no-numpy)\n");

    std::printf("\nTimes in ms, the best of each (limit and apply measured in turn); bound: the "
                "bytes of z\nthat must be read at that bandwidth.\n");
    std::printf("%-22s %9s %9s %9s %9s %9s %11s %11s %11s%s\n", "case", "apply", "limit", "bound",
                "numpy", "MB read", "apply/limit", "limit/bound", "apply/numpy",
                perPoint ? "  per-point/apply" : "");
    for (int n : sizes) {
        for (const BenchCase& c : benchCases) {
            const std::string key = caseKey(n, c);
            const auto time = [&](const char* method) {
                const auto found = reporter.milliseconds.find(key + "/" + method);
                return found == reporter.milliseconds.end() ? NAN : found->second;
            };
            const auto paired = pairedTimes.find(key);
            if (paired == pairedTimes.end())
                continue; // filtered out
            const double limit = paired->second.first;
            const double apply = paired->second.second;
            const auto bytes = limitResults.find(key);
            const double read = bytes == limitResults.end() ? NAN : bytes->second.bytesToRead;
            const double bound = read / bandwidth * 1e3;
            const auto numpyTime = numpy.find(key);
            const double np = numpyTime == numpy.end() ? NAN : numpyTime->second;
            std::printf("%-22s %9.3f %9.3f %9.3f %9.3f %9.1f %11.2f %11.2f %11.3f", key.c_str(),
                        apply, limit, bound, np, read / 1e6, apply / limit, limit / bound,
                        apply / np);
            if (perPoint)
                std::printf("  %15.1f", time("per-point") / apply);
            std::printf("\n");
        }
    }
    if (rssAfterLargestGrid > 0) {
        const double gridMiB = double(largestSize) * largestSize * sizeof(double) / 1048576.0;
        std::printf("\nMemory with the %d x %d grid (%.1f MiB of z values): resident after "
                    "making it %.1f MiB, peak of the runs %.1f MiB, peak above the grid's "
                    "process %.1f MiB\n",
                    largestSize, largestSize, gridMiB, rssAfterLargestGrid / 1024.0,
                    peakOfRuns / 1024.0, (peakOfRuns - rssAfterLargestGrid) / 1024.0);
    }
    if (mismatch) {
        std::fprintf(stderr, "tolmara-bench: some results differ from the limit's\n");
        return 1;
    }
    return 0;
}
