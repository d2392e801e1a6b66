// tolmara-transformbench: times a "Transform the data" filter made by the plug-in's
// factory against a hand-written loop that computes the same grid, and against the walk
// that evaluates the parser at every grid point. Prints each time as a ratio to the
// loop; every grid is checked, to the bit, against the loop's, and a mismatch fails the
// program.

#include "chainrun.h"
#include "datafilter.h"
#include "datagrid.h"
#include "expressionlanguage.h"
#include "filterchain.h"
#include "gridtransform.h"
#include "rangevariablefilterfactory.h"
#include "testgrids.h"
#include "transformfilter.h"
#include "transformfilterfactory.h"
#include "uppervectorstate.h"
#include "variable.h"
#include "variablemap.h"

#include <QString>
#include <QVector>

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-transformbench [--size=N] [benchmark options]\n"
    "\n"
    "Times a transform with the formula \"z - baseline\" on a grid of N x N points\n"
    "(default 2000), baseline being a function of y, against a hand-written loop that\n"
    "makes the same grid and against evaluating the parser at every point. The grid has\n"
    "x and y values 400 + 0.2 i and z = sin(0.001 k) for the k-th point, x fastest.\n"
    "Also \"(z - baseline) / scale\" where x > 500, scale a function of x. Prints the\n"
    "ratios to the loop; exits with 1 if any grid differs from the loop's by a bit.\n"
    "\n"
    "With --chain=N, times instead the chain \"define band; define baseline; transform\n"
    "z - baseline; define corrected\" run as the programs run chains, on the N x N grid\n"
    "of tolmara-bench (x = 400 + 400 i / N, y = 1000 j / N, z = sin(0.001 k)), against\n"
    "numpy's idiom for the same numbers (bench/numpyidiom.py, case \"chain\"; python3\n"
    "with numpy, TOLMARA_PYTHON chooses the interpreter). The chain's variables are\n"
    "checked, to the bit, against its filters applied one by one.\n"
    "\n"
    "  --size=N   grid size, e.g. --size=40 for a quick check\n"
    "  --chain=N  the chain on an N x N grid (e.g. 8000)\n"
    "  --help     this text, then Google Benchmark's own options\n";

struct Case
{
    const char* label;
    const char* formula;
    const char* range;
};

const Case cases[] = {
    {"baseline", "z - baseline", "1"},
    {"scaled", "(z - baseline) / scale", "x > 500"},
};

struct Setup
{
    DataGrid grid;
    VariableMap variables;
};

const Setup& setup(int n)
{
    static std::map<int, Setup> setups;
    auto found = setups.find(n);
    if (found != setups.end())
        return found->second;
    Setup s;
    s.grid = TestGrids::sine(n);
    QVector<double> baseline;
    QVector<double> scale;
    for (int i = 0; i < n; ++i) {
        baseline.append(0.001 * i - 0.25);
        scale.append(1.5 + std::cos(0.01 * i));
    }
    s.variables.insert(QStringLiteral("baseline"), Variable::row(baseline));
    s.variables.insert(QStringLiteral("scale"), Variable::col(scale));
    return setups.emplace(n, s).first->second;
}

// The loop a programmer would write for each case.
DataGrid handWritten(const Setup& s, const Case& c)
{
    UpperVectorState::clear(); // as the filter does: the loop runs at full speed too
    const int nx = s.grid.xCount();
    const int ny = s.grid.yCount();
    const QVector<double> xs = s.grid.xValues();
    const QVector<double> baselineValues = s.variables.value(QStringLiteral("baseline")).values();
    const QVector<double> scaleValues = s.variables.value(QStringLiteral("scale")).values();
    const double* baseline = baselineValues.constData();
    const double* scale = scaleValues.constData();
    const double* in = s.grid.zData();
    QVector<double> z = DataGrid::unwrittenValues(qsizetype(nx) * ny); // written once, below
    double* out = z.data();
    const bool scaled = std::strcmp(c.label, "scaled") == 0;
    for (int j = 0; j < ny; ++j) {
        const double* row = in + qsizetype(nx) * j;
        double* target = out + qsizetype(nx) * j;
        if (scaled) {
            for (int i = 0; i < nx; ++i)
                target[i] = xs[i] > 500 ? (row[i] - baseline[j]) / scale[i] : row[i];
        } else {
            for (int i = 0; i < nx; ++i)
                target[i] = row[i] - baseline[j];
        }
    }
    return DataGrid(xs, s.grid.yValues(), z);
}

// The walk that evaluates both expressions at every point, with the filter's language.
DataGrid pointByPoint(const Setup& s, const Case& c)
{
    mu::Parser formula;
    mu::Parser range;
    double x = 0, y = 0, zv = 0, baselineValue = 0, scaleValue = 0;
    for (mu::Parser* p : {&formula, &range}) {
        ExpressionLanguage::configure(*p);
        p->DefineVar("x", &x);
        p->DefineVar("y", &y);
        p->DefineVar("z", &zv);
        p->DefineVar("baseline", &baselineValue);
        p->DefineVar("scale", &scaleValue);
    }
    formula.SetExpr(c.formula);
    range.SetExpr(c.range);
    const QVector<double> xs = s.grid.xValues();
    const QVector<double> ys = s.grid.yValues();
    const QVector<double> baseline = s.variables.value(QStringLiteral("baseline")).values();
    const QVector<double> scale = s.variables.value(QStringLiteral("scale")).values();
    QVector<double> z(s.grid.zValues().size());
    for (int j = 0; j < ys.size(); ++j) {
        for (int i = 0; i < xs.size(); ++i) {
            x = xs[i];
            y = ys[j];
            zv = s.grid.value(i, j);
            baselineValue = baseline[j];
            scaleValue = scale[i];
            z[i + xs.size() * j] = range.Eval() != 0 ? formula.Eval() : zv;
        }
    }
    return DataGrid(xs, ys, z);
}

bool failed = false;

void check(benchmark::State& state, const DataGrid& result, const Setup& s, const Case& c)
{
    const DataGrid expected = handWritten(s, c);
    const QVector<double>& a = result.zValues();
    const QVector<double>& e = expected.zValues();
    if (a.size() != e.size() ||
        std::memcmp(a.constData(), e.constData(), sizeof(double) * a.size())) {
        failed = true;
        state.SkipWithError("the grid differs from the hand-written loop's");
    }
}

void benchLoop(benchmark::State& state, int n, const Case* c)
{
    const Setup& s = setup(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(handWritten(s, *c));
}

void benchTransform(benchmark::State& state, int n, const Case* c)
{
    const Setup& s = setup(n);
    std::unique_ptr<TransformFilter> filter(
        static_cast<TransformFilter*>(TransformFilterFactory().create()));
    filter->setFormula(QString::fromLatin1(c->formula));
    filter->setRange(QString::fromLatin1(c->range));
    GridTransform* transform = GridTransform::of(filter.get());
    DataGrid result;
    for (auto _ : state) {
        result = transform->transformGrid(s.grid, s.variables);
        benchmark::DoNotOptimize(result.zData());
    }
    check(state, result, s, *c);
}

void benchPointByPoint(benchmark::State& state, int n, const Case* c)
{
    const Setup& s = setup(n);
    DataGrid result;
    for (auto _ : state) {
        result = pointByPoint(s, *c);
        benchmark::DoNotOptimize(result.zData());
    }
    check(state, result, s, *c);
}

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

// The chain of four filters, as a document; band and corrected over the same columns.
const char* const chainDocument =
    "<filters>"
    "<rangevariable name=\"band\" range=\"x &gt; 650 and x &lt; 680\" type=\"0\"/>"
    "<rangevariable name=\"baseline\" range=\"x &lt; 450\" type=\"0\"/>"
    "<transform formula=\"z - baseline\" range=\"1\"/>"
    "<rangevariable name=\"corrected\" range=\"x &gt; 650 and x &lt; 680\" type=\"0\"/>"
    "</filters>";

DataGrid benchGrid(int n)
{
    QVector<double> xs(n);
    QVector<double> ys(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = 400 + 400.0 * i / n;
        ys[i] = 1000.0 * i / n;
    }
    QVector<double> z = DataGrid::unwrittenValues(qsizetype(n) * n);
    for (qsizetype k = 0; k < z.size(); ++k)
        z[k] = std::sin(0.001 * double(k));
    return DataGrid(xs, ys, z);
}

double bestOf(int rounds, const std::function<void()>& run)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

// numpy's time for the chain, in ms; NaN where python3 or numpy is missing.
double numpyChain(int n)
{
    std::vector<std::string> interpreters;
    if (const char* chosen = std::getenv("TOLMARA_PYTHON"))
        interpreters.push_back(chosen);
    interpreters.push_back("python3");
    interpreters.push_back("/usr/bin/python3");
    for (const std::string& python : interpreters) {
        const std::string command =
            python + " '" + TOLMARA_NUMPY_SCRIPT + "' " + std::to_string(n) + " chain 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            continue;
        char name[128];
        double ms = NAN;
        const bool read = std::fscanf(pipe, "%127s %lf", name, &ms) == 2;
        if (pclose(pipe) == 0 && read)
            return ms;
    }
    return NAN;
}

int runChain(int n)
{
    RangeVariableFilterFactory defineFactory;
    TransformFilterFactory transformFactory;
    FilterChain chain;
    chain.addFactory(&defineFactory);
    chain.addFactory(&transformFactory);
    const FilterChain::Result loaded =
        chain.loadFromData(QByteArray(chainDocument), QStringLiteral("bench"));
    if (!loaded.ok()) {
        std::fprintf(stderr, "tolmara-transformbench: %s\n", loaded.message.toStdString().c_str());
        return 2;
    }
    const DataGrid grid = benchGrid(n);
    ChainRun::Outcome outcome;
    const double chainMs = bestOf(5, [&] { outcome = ChainRun::run(chain, grid); });
    if (!outcome.ok()) {
        std::fprintf(stderr, "tolmara-transformbench: filter %d of the chain failed\n",
                     outcome.failedIndex + 1);
        return 2;
    }
    // The filters one by one, each on the grid the ones before it left.
    VariableMap variables;
    DataGrid seen = grid;
    for (int i = 0; i < chain.count(); ++i) {
        if (GridTransform* transform = GridTransform::of(chain.at(i)))
            seen = transform->transformGrid(seen, variables);
        else
            chain.at(i)->apply(seen, variables);
    }
    const QVector<double>& a = outcome.grid.zValues();
    const QVector<double>& e = seen.zValues();
    const bool same = variables == outcome.variables && a.size() == e.size() &&
                      std::memcmp(a.constData(), e.constData(), sizeof(double) * a.size()) == 0;
    const double numpyMs = numpyChain(n);
    std::printf("chain %d x %d: tolmara %.2f ms, numpy %.2f ms, tolmara / numpy %.2f\n", n, n,
                chainMs, numpyMs, chainMs / numpyMs);
    if (!same) {
        std::fprintf(stderr, "tolmara-transformbench: the chain's result differs from its "
                             "filters applied one by one\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int n = 2000;
    int chainSize = 0;
    std::vector<char*> rest{argv[0]};
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs("\nGoogle Benchmark options:\n", stdout);
            std::fflush(stdout);
            rest.push_back(argv[a]);
        } else if (std::strncmp(argv[a], "--size=", 7) == 0) {
            bool ok = false;
            n = QString::fromLatin1(argv[a] + 7).toInt(&ok);
            if (!ok || n < 1 || n > 20000) {
                std::fprintf(stderr,
                             "tolmara-transformbench: --size wants a size from 1 to "
                             "20000, not \"%s\"\n",
                             argv[a] + 7);
                return 64;
            }
        } else if (std::strncmp(argv[a], "--chain=", 8) == 0) {
            bool ok = false;
            chainSize = QString::fromLatin1(argv[a] + 8).toInt(&ok);
            if (!ok || chainSize < 1 || chainSize > 20000) {
                std::fprintf(stderr,
                             "tolmara-transformbench: --chain wants a size from 1 to "
                             "20000, not \"%s\"\n",
                             argv[a] + 8);
                return 64;
            }
        } else {
            rest.push_back(argv[a]);
        }
    }
    if (chainSize > 0)
        return runChain(chainSize);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 64;

    for (const Case& c : cases) {
        const std::string key = std::string(c.label) + "/" + std::to_string(n);
        benchmark::RegisterBenchmark((key + "/loop").c_str(), benchLoop, n, &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((key + "/transform").c_str(), benchTransform, n, &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((key + "/per-point").c_str(), benchPointByPoint, n, &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nTime as a ratio to the hand-written loop:\n");
    std::printf("%-16s %10s %10s %10s\n", "case", "loop ms", "transform", "per-point");
    for (const Case& c : cases) {
        const std::string key = std::string(c.label) + "/" + std::to_string(n);
        const auto time = [&](const char* method) {
            const auto found = reporter.milliseconds.find(key + "/" + method);
            return found == reporter.milliseconds.end() ? NAN : found->second;
        };
        const double loop = time("loop");
        std::printf("%-16s %10.3f %10.2f %10.2f\n", key.c_str(), loop, time("transform") / loop,
                    time("per-point") / loop);
    }
    return failed ? 1 : 0;
}
