// tolmara-diagnosticsbench: what the host's diagnostics add to applying a chain. Times a
// chain applied to an N x N grid as the runner applies it, once plainly and once with
// every check (the syntax check before, each filter's checks after its apply), and
// prints the difference as a share of the plain time. Chains: one that leaves nothing
// open (no 0 and no NaN in any result; the attribute checks only), one whose results hold zeros
// (the apply counted the points), one whose range is a range of z values, "z > 0.5" (its
// results hold zeros too), one with NaN values (the apply counted them per row), one
// with a transform whose range is no constant (the grid it made tells that its range selects
// points: no probe). Every checked run's variables are compared, to the bit, with the plain run's;
// a difference fails the program.

#include "chaindiagnostics.h"
#include "chainrun.h"
#include "datafilter.h"
#include "datagrid.h"
#include "filterchain.h"
#include "filterrecord.h"
#include "rangevariablefilterfactory.h"
#include "testgrids.h"
#include "transformfilterfactory.h"
#include "variablemap.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-diagnosticsbench [--size=N] [benchmark options]\n"
    "\n"
    "Times a filter chain applied to an N x N grid (default 2000; x and y 400 + 0.2 i,\n"
    "z = sin(0.001 k)) without and with the host's diagnostics, and prints what the\n"
    "diagnostics add as a share of the plain time. Exits with 1 if the checked run's\n"
    "variables differ from the plain run's.\n"
    "\n"
    "  --size=N   grid size\n"
    "  --help     this text, then Google Benchmark's own options\n";

struct ChainCase
{
    const char* label;
    const char* filters;
};

// The first is shaped like the bundled example's chain: a band and a baseline as
// functions of y, a band over x as a function of x, a single mean, a typed number.
const ChainCase chainCases[] = {
    {"clean", "<rangevariable name=\"band\" range=\"x &gt;= 650 and x &lt;= 680\" type=\"0\"/>"
              "<rangevariable name=\"baseline\" range=\"x &gt;= 740 and x &lt;= 780\" type=\"0\"/>"
              "<rangevariable name=\"early\" range=\"y &lt; 450\" type=\"1\"/>"
              "<rangevariable name=\"final\" range=\"x &gt;= 650 and x &lt;= 680 and y &gt;= 790\" "
              "type=\"2\"/>"
              "<rangevariable name=\"blank\" type=\"2\" definition=\"1\"><pasted>0.0123</pasted>"
              "</rangevariable>"},
    {"zeros", "<rangevariable name=\"late\" range=\"y &gt; 700 and x &lt; 500\" type=\"0\"/>"},
    // A range of the values: the rows where no z is above 0.5 average to 0.
    {"above", "<rangevariable name=\"above\" range=\"z &gt; 0.5\" type=\"0\"/>"},
    {"nan", "<rangevariable name=\"root\" range=\"x &gt; 650\" expression=\"sqrt(z)\" "
            "type=\"0\"/>"},
    {"transform",
     "<rangevariable name=\"baseline\" range=\"x &gt;= 740 and x &lt;= 780\" type=\"0\"/>"
     "<transform formula=\"z - baseline\" range=\"x &gt; 600\"/>"
     "<rangevariable name=\"band\" range=\"x &gt;= 650 and x &lt;= 680\" type=\"0\"/>"},
};

int gridSize = 2000;
bool mismatch = false;

const DataGrid& grid()
{
    static const DataGrid g = TestGrids::sine(gridSize);
    return g;
}

struct Chain
{
    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory;
    FilterChain chain;
    QVector<FilterRecord> sources;

    explicit Chain(const char* filters)
    {
        chain.addFactory(&factory);
        chain.addFactory(&transformFactory);
        const QByteArray document = QByteArray("<filters>") + filters + "</filters>";
        // As the runner does for --filters: the filters are compared with their elements.
        sources = FilterRecord::readDocument(document);
        const FilterChain::Result loaded = chain.loadFromData(document, QStringLiteral("bench"));
        if (!loaded.ok()) {
            std::fprintf(stderr, "bench chain: %s\n", loaded.message.toStdString().c_str());
            std::exit(2);
        }
    }
};

// As every program runs a chain: a transform's grid is the one the filters after it see.
VariableMap applyPlain(const FilterChain& chain)
{
    return ChainRun::run(chain, grid()).variables;
}

VariableMap applyChecked(const Chain& bench, int* warnings)
{
    const FilterChain& chain = bench.chain;
    ChainDiagnostics diagnostics;
    diagnostics.setSources(bench.sources, QStringLiteral("bench"));
    if (diagnostics.checkSyntax(chain))
        std::abort();
    const VariableMap variables =
        ChainRun::run(chain, grid(), -1,
                      [&diagnostics](int index, DataFilter* filter, qint64, const DataGrid& seen,
                                     const DataGrid& made, const VariableMap& table) {
                          diagnostics.afterApply(index, *filter, seen, table, &made);
                      })
            .variables;
    *warnings = int(diagnostics.warnings().size());
    return variables;
}

void plain(benchmark::State& state, const ChainCase* c)
{
    Chain chain(c->filters);
    for (auto _ : state)
        benchmark::DoNotOptimize(applyPlain(chain.chain));
}

void checked(benchmark::State& state, const ChainCase* c)
{
    Chain chain(c->filters);
    const VariableMap expected = applyPlain(chain.chain);
    int warnings = 0;
    for (auto _ : state) {
        const VariableMap variables = applyChecked(chain, &warnings);
        if (variables != expected)
            mismatch = true;
        benchmark::DoNotOptimize(variables);
    }
    state.counters["warnings"] = warnings;
}

// Collects the times to print the shares at the end.
class ShareReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            times.push_back({run.benchmark_name(), run.GetAdjustedRealTime()});
    }

    std::vector<std::pair<std::string, double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            break;
        }
        if (std::strncmp(argv[i], "--size=", 7) == 0) {
            gridSize = std::atoi(argv[i] + 7);
            if (gridSize <= 0) {
                std::fputs(usage, stderr);
                return 64;
            }
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    for (const ChainCase& c : chainCases) {
        const std::string size = std::to_string(gridSize);
        benchmark::RegisterBenchmark(("plain/" + std::string(c.label) + "/" + size).c_str(), plain,
                                     &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("checked/" + std::string(c.label) + "/" + size).c_str(),
                                     checked, &c)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Each checked run against the plain run of the same name (aggregates included).
    for (const auto& [name, withChecks] : reporter.times) {
        if (name.rfind("checked/", 0) != 0)
            continue;
        const std::string plainName = "plain/" + name.substr(8);
        for (const auto& [other, base] : reporter.times) {
            if (other != plainName || name.find("_cv") != std::string::npos)
                continue;
            std::printf("%-32s diagnostics add %+.3f ms (%+.1f %% of the plain apply)\n",
                        name.c_str(), withChecks - base,
                        base > 0 ? 100 * (withChecks - base) / base : 0.0);
        }
    }
    if (mismatch) {
        std::fputs("tolmara-diagnosticsbench: the checked run's variables differ\n", stderr);
        return 1;
    }
    return 0;
}
