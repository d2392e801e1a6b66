// tolmara-baselinefilterbench: times the "Fit a baseline" filter's apply on a grid of
// spectra, the spectra of tolmara-baselinebench and bench/baselinereference.py (one
// spectrum per y value), as the host runs it: the range evaluated, every spectrum fitted,
// the new grid made. docs/performance.md compares it with numpy's polyfit and the scipy
// sparse AsLS looped over the same spectra.

#include "baselinefilter.h"
#include "datagrid.h"
#include "slicepreview.h"
#include "variablemap.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-baselinefilterbench [--spectra=N] [--points=M] [benchmark options]\n"
    "\n"
    "Applies a baseline filter to a grid of N spectra (rows) of M points (default\n"
    "2000 x 2000) and reports the time of one apply (transformGrid):\n"
    "  poly3         poly, degree 3, range 1 (every point), z less the baseline\n"
    "  poly3-bands   poly, degree 3, range \"x < 500 or x > 800\"\n"
    "  poly3-along-y poly, degree 3, the grid's columns as spectra (the transposed grid)\n"
    "  asls10        asls, lam 1e5, p 0.01, 10 iterations\n"
    "  rubberband    rubberband, range 1\n"
    "and the time of one spectrum's preview (SlicePreview::previewSlice, the middle row,\n"
    "its range evaluated and its baseline fitted), as the viewer draws it while a form\n"
    "is edited:\n"
    "  preview-poly3, preview-asls10, preview-asls100 (100 iterations), preview-rubberband\n"
    "The spectra are those of tolmara-baselinebench (see its --help). Exits with 1 if an\n"
    "apply fails.\n"
    "\n"
    "  --spectra=N  number of spectra, e.g. 20 for a quick check\n"
    "  --points=M   points per spectrum\n"
    "  --help       this text, then Google Benchmark's own options\n";

DataGrid makeGrid(int spectra, int points, bool transposed)
{
    QVector<double> x(points);
    QVector<double> y(spectra);
    QVector<double> z(qsizetype(spectra) * points);
    for (int s = 0; s < spectra; ++s)
        y[s] = s;
    for (int i = 0; i < points; ++i) {
        const double u = points > 1 ? double(i) / double(points - 1) : 0;
        x[i] = 400 + 500 * u;
        for (int s = 0; s < spectra; ++s) {
            const double share = double(s) / double(spectra);
            const double first = (u - 0.3 - 0.1 * share) / 0.02;
            const double second = (u - 0.7) / 0.04;
            const double value = 0.2 + 0.3 * u + 0.1 * share * u * u - 0.2 * u * u * u +
                                 1.5 * std::exp(-first * first) + 0.8 * std::exp(-second * second) +
                                 0.01 * std::sin(12.9898 * double(i) + 78.233 * double(s));
            if (transposed)
                z[qsizetype(i) * spectra + s] = value;
            else
                z[qsizetype(s) * points + i] = value;
        }
    }
    return transposed ? DataGrid(y, x, z) : DataGrid(x, y, z);
}

struct Case
{
    const char* label;
    BaselineMethod method;
    const char* range;
    bool alongY;
    int iterations = 10;
};

const Case cases[] = {
    {"poly3", BaselineMethod::Poly, "1", false},
    {"poly3-bands", BaselineMethod::Poly, "x < 500 or x > 800", false},
    {"poly3-along-y", BaselineMethod::Poly, "1", true},
    {"asls10", BaselineMethod::Asls, "1", false},
    {"rubberband", BaselineMethod::Rubberband, "1", false},
};

const Case previewCases[] = {
    {"preview-poly3", BaselineMethod::Poly, "1", false},
    {"preview-asls10", BaselineMethod::Asls, "1", false},
    {"preview-asls100", BaselineMethod::Asls, "1", false, 100},
    {"preview-rubberband", BaselineMethod::Rubberband, "1", false},
};

bool failed = false;

void setUp(BaselineFilter& filter, const Case* c)
{
    BaselineSettings settings;
    settings.method = c->method;
    settings.degree = 3;
    settings.lam = 1e5;
    settings.p = 0.01;
    settings.iterations = c->iterations;
    filter.setSettings(settings);
    filter.setRange(QString::fromLatin1(c->range));
    if (c->alongY)
        filter.setAlong(BaselineRecord::Along::Y);
}

void benchPreview(benchmark::State& state, const DataGrid* rows, const Case* c)
{
    BaselineFilter filter;
    setUp(filter, c);
    const VariableMap variables;
    const int middle = rows->yCount() / 2;
    for (auto _ : state) {
        const SlicePreview::Preview preview =
            filter.previewSlice(*rows, variables, SlicePreview::Along::X, middle);
        if (preview.curves.isEmpty()) {
            state.SkipWithError(preview.message.toStdString().c_str());
            failed = true;
            return;
        }
        benchmark::DoNotOptimize(preview.curves[0].values.constData());
    }
}

void benchCase(benchmark::State& state, const DataGrid* rows, const DataGrid* columns,
               const Case* c)
{
    BaselineFilter filter;
    setUp(filter, c);
    const DataGrid& grid = c->alongY ? *columns : *rows;
    const VariableMap variables;
    for (auto _ : state) {
        try {
            DataGrid out = filter.transformGrid(grid, variables);
            benchmark::DoNotOptimize(out.zData());
        } catch (const mu::ParserError& e) {
            state.SkipWithError(e.GetMsg().c_str());
            failed = true;
            return;
        }
    }
}

bool readCount(const char* text, int* value)
{
    char* end = nullptr;
    const long read = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || read < 4 || read > 100000)
        return false;
    *value = int(read);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int spectra = 2000;
    int points = 2000;
    std::vector<char*> rest{argv[0]};
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs("\nGoogle Benchmark options:\n", stdout);
            std::fflush(stdout);
            rest.push_back(argv[a]);
        } else if (std::strncmp(argv[a], "--spectra=", 10) == 0 ||
                   std::strncmp(argv[a], "--points=", 9) == 0) {
            const bool isSpectra = argv[a][2] == 's';
            const char* value = argv[a] + (isSpectra ? 10 : 9);
            if (!readCount(value, isSpectra ? &spectra : &points)) {
                std::fprintf(stderr,
                             "tolmara-baselinefilterbench: --%s wants a number from 4 to "
                             "100000, not \"%s\"\n",
                             isSpectra ? "spectra" : "points", value);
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

    static const DataGrid rows = makeGrid(spectra, points, false);
    static const DataGrid columns = makeGrid(spectra, points, true);
    const std::string size = std::to_string(spectra) + "x" + std::to_string(points);
    for (const Case& c : cases)
        benchmark::RegisterBenchmark((std::string(c.label) + "/" + size).c_str(), benchCase, &rows,
                                     &columns, &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (const Case& c : previewCases)
        benchmark::RegisterBenchmark((std::string(c.label) + "/" + size).c_str(), benchPreview,
                                     &rows, &c)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
