// tolmara-transformbench: times a "Transform the data" filter made by the plug-in's
// factory against a hand-written loop that computes the same grid, and against the walk
// that evaluates the parser at every grid point. Prints each time as a ratio to the
// loop; every grid is checked, to the bit, against the loop's, and a mismatch fails the
// program.

#include "datagrid.h"
#include "expressionlanguage.h"
#include "gridtransform.h"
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

#include <cmath>
#include <cstdio>
#include <cstring>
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
    "  --size=N  grid size, e.g. --size=40 for a quick check\n"
    "  --help    this text, then Google Benchmark's own options\n";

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
    QVector<double> z(qsizetype(nx) * ny);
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

} // namespace

int main(int argc, char** argv)
{
    int n = 2000;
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
        } else {
            rest.push_back(argv[a]);
        }
    }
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
