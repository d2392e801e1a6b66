// What the viewer's live views cost on large grids: counting the points a range
// selects (done again after each pause in typing), what the selection holds (the value
// expression's statistics over it, on a worker where that takes longer than 50 ms),
// building the heat map's colours (once per grid) and painting the heat map with a
// selection over it (each repaint).
//
//   tolmara-viewerbench [--benchmark_filter=...]

#include "heatmapwidget.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablefilterinspector.h"
#include "selectioncount.h"
#include "selectionstatistics.h"
#include "testgrids.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <memory>

namespace {

using Inspector = RangeVariableFilterInspector;

// A filter of the plug-in, for a range parser configured as the form's editor has it.
struct Range
{
    explicit Range(const char* expression)
    {
        made.reset(factory.create());
        Inspector::rangeParser(dynamic_cast<RangeVariableFilter&>(*made)).SetExpr(expression);
    }
    const mu::Parser& parser()
    {
        return Inspector::rangeParser(dynamic_cast<RangeVariableFilter&>(*made));
    }

    RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> made;
};

void selectionCount(benchmark::State& state, const char* expression)
{
    const int n = int(state.range(0));
    const DataGrid grid = TestGrids::sine(n);
    Range range(expression);
    qint64 selected = 0;
    for (auto _ : state) {
        const SelectionCount::Result result = SelectionCount::count(grid, range.parser());
        selected = result.selected;
        benchmark::DoNotOptimize(selected);
    }
    state.counters["points"] = double(n) * n;
    state.counters["selected"] = double(selected);
    state.SetItemsProcessed(state.iterations() * qint64(n) * n);
}

void selectionStatistics(benchmark::State& state)
{
    const int n = int(state.range(0));
    const DataGrid grid = TestGrids::sine(n);
    const QVector<quint8> mask(qsizetype(n) * n, 1);
    double mean = 0;
    for (auto _ : state) {
        mean = SelectionStatistics::compute(grid, mask, QStringLiteral("z")).mean;
        benchmark::DoNotOptimize(mean);
    }
    state.SetItemsProcessed(state.iterations() * qint64(n) * n);
}

void heatMapColours(benchmark::State& state)
{
    const int n = int(state.range(0));
    const DataGrid grid = TestGrids::sine(n);
    HeatMapWidget map;
    for (auto _ : state)
        map.setGrid(grid, QStringLiteral("x"), QStringLiteral("y"));
    state.SetItemsProcessed(state.iterations() * qint64(n) * n);
}

void heatMapPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    const DataGrid grid = TestGrids::sine(n);
    Range range("x > 500 and x < 600");
    HeatMapWidget map;
    map.resize(600, 420);
    map.setGrid(grid, QStringLiteral("x"), QStringLiteral("y"));
    map.setSelection(SelectionCount::count(grid, range.parser()).mask);
    for (auto _ : state) {
        const QPixmap picture = map.grab();
        benchmark::DoNotOptimize(picture.cacheKey());
    }
}

} // namespace

BENCHMARK_CAPTURE(selectionCount, defaultRange, "x > 650 and x < 680")
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(selectionCount, zRange, "z > 0.5 and z < 0.9")
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(selectionStatistics)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(heatMapColours)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(heatMapPaint)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
