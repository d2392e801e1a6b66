// tolmara-limitsbench: how the parser and the document reader behave at the limits
// that guard them against input that takes time out of proportion to its length:
// expressions up to the library's 20,000 characters in the shapes that cost most,
// documents nested 100,000 deep, and an entity bomb. Each benchmark applies one filter
// to a one-point grid (the cost is the parse) or loads one document through the
// filter chain. docs/limits.md gives the figures of one run.

#include "datafilter.h"
#include "datagrid.h"
#include "filterchain.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "variablemap.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cstdlib>
#include <string>

namespace {

// An expression of exactly @p length characters: @p unit repeated, ended by @p last,
// padded with blanks.
std::string expression(const std::string& unit, const std::string& last, std::size_t length)
{
    std::string text;
    while (text.size() + unit.size() + last.size() <= length)
        text += unit;
    text += last;
    text.resize(length, ' ');
    return text;
}

std::string nestedCalls(const std::string& open, const std::string& close, std::size_t length)
{
    const std::size_t depth = (length - 1) / (open.size() + close.size());
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += 'x';
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    text.resize(length, ' ');
    return text;
}

// Applies a filter whose range expression is @p range to a one-point grid; the run's
// cost is the parse of the expression, which every run does afresh.
void applyOnce(benchmark::State& state, const std::string& range)
{
    RangeVariableFilterFactory factory;
    RangeVariableRecord::Settings settings;
    settings.range = QString::fromStdString(range);
    settings.type = 2;
    FilterChain chain;
    chain.addFactory(&factory);
    const FilterChain::Result loaded =
        chain.loadFromData("<filters>" + RangeVariableRecord::element(settings) + "</filters>",
                           QStringLiteral("bench"));
    if (!loaded.ok()) {
        state.SkipWithError(loaded.message.toStdString().c_str());
        return;
    }
    const DataGrid grid({660}, {1}, {2});
    VariableMap variables;
    for (auto _ : state) {
        try {
            chain.at(0)->apply(grid, variables);
        } catch (const mu::ParserError& e) {
            state.SkipWithError(e.GetMsg().c_str());
            break;
        }
        benchmark::DoNotOptimize(variables);
    }
    state.counters["chars"] = double(range.size());
}

void BM_VariableChain(benchmark::State& state)
{
    // "x+x+x+...": the shape the library parses in time that grows with the square of
    // the length.
    applyOnce(state, expression("x+", "x", std::size_t(state.range(0))));
}

void BM_FunctionSum(benchmark::State& state)
{
    applyOnce(state, expression("sin(x)+", "x", std::size_t(state.range(0))));
}

void BM_NumberChain(benchmark::State& state)
{
    applyOnce(state, expression("x+1*", "x", std::size_t(state.range(0))));
}

void BM_NestedParentheses(benchmark::State& state)
{
    applyOnce(state, nestedCalls("(", ")", std::size_t(state.range(0))));
}

void BM_NestedFunctions(benchmark::State& state)
{
    applyOnce(state, nestedCalls("sin(", ")", std::size_t(state.range(0))));
}

void BM_ArgumentList(benchmark::State& state)
{
    applyOnce(state, "max(" + expression("x,", "x", std::size_t(state.range(0)) - 5) + ")");
}

void BM_WordOperatorChain(benchmark::State& state)
{
    applyOnce(state, expression("x > 1 and ", "x", std::size_t(state.range(0))));
}

// The same shapes on a parser with the library's own definitions, for comparison:
// what the library costs by itself, without the filter's language on top.
void parsePlain(benchmark::State& state, const std::string& text)
{
    double x = 660;
    for (auto _ : state) {
        mu::Parser parser;
        parser.DefineVar("x", &x);
        parser.SetExpr(text);
        try {
            benchmark::DoNotOptimize(parser.Eval());
        } catch (const mu::ParserError& e) {
            state.SkipWithError(e.GetMsg().c_str());
            break;
        }
    }
}

void BM_PlainLibraryVariableChain(benchmark::State& state)
{
    parsePlain(state, expression("x+", "x", std::size_t(state.range(0))));
}

void BM_PlainLibraryFunctionSum(benchmark::State& state)
{
    parsePlain(state, expression("sin(x)+", "x", std::size_t(state.range(0))));
}

void BM_PlainLibraryNestedParentheses(benchmark::State& state)
{
    parsePlain(state, nestedCalls("(", ")", std::size_t(state.range(0))));
}

// Loads @p document through a chain that knows the filter kind; @p loads says whether
// the document is one the chain takes.
void load(benchmark::State& state, const QByteArray& document, bool loads)
{
    RangeVariableFilterFactory factory;
    for (auto _ : state) {
        FilterChain chain;
        chain.addFactory(&factory);
        const FilterChain::Result loaded =
            chain.loadFromData(document, QStringLiteral("bench.xml"));
        if (loaded.ok() != loads) {
            state.SkipWithError(("unexpected outcome: " + loaded.message).toStdString().c_str());
            break;
        }
    }
    state.counters["bytes"] = double(document.size());
}

QByteArray nestedElements(int depth, const QByteArray& open, const QByteArray& close)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

void BM_FilterHoldingNestedElements(benchmark::State& state)
{
    load(state,
         "<filters><rangevariable name=\"deep\">" +
             nestedElements(int(state.range(0)), "<a>", "</a>") + "</rangevariable></filters>",
         true);
}

void BM_DocumentNestedElements(benchmark::State& state)
{
    // Refused at the first inner element, which is no filter kind.
    load(state, nestedElements(int(state.range(0)), "<filters>", "</filters>"), false);
}

void BM_UnclosedNesting(benchmark::State& state)
{
    // Refused at the end, where the elements are still open.
    QByteArray text = "<filters><rangevariable name=\"open\">";
    for (int i = 0; i < state.range(0); ++i)
        text += "<a>";
    load(state, text, false);
}

void BM_EntityBomb(benchmark::State& state)
{
    // Ten levels of ten references each: a billion characters if expanded.
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE filters [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        text += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            text += "&l" + QByteArray::number(i - 1) + ';';
        text += "\">\n";
    }
    load(state, text + "]>\n<filters><rangevariable name=\"&l10;\"/></filters>\n", false);
}

void BM_DevZero(benchmark::State& state)
{
    // Read until the first block with a NUL byte, then refused with its place.
    RangeVariableFilterFactory factory;
    for (auto _ : state) {
        FilterChain chain;
        chain.addFactory(&factory);
        if (chain.load(QStringLiteral("/dev/zero")).ok()) {
            state.SkipWithError("/dev/zero loaded");
            break;
        }
    }
}

void BM_DocumentAtTheSizeLimit(benchmark::State& state)
{
    // 64 MiB of white space around one filter: the largest document that loads.
    const QByteArray frame = "<filters><rangevariable/></filters>";
    QByteArray text = "<filters>" + QByteArray(FilterChain::maxDocumentSize - frame.size(), ' ') +
                      "<rangevariable/></filters>";
    load(state, text, true);
}

void BM_ManyAttributes(benchmark::State& state)
{
    // Refused at the element once it holds more than 1000.
    QByteArray text = "<filters><rangevariable";
    for (int i = 0; i < state.range(0); ++i)
        text += " a" + QByteArray::number(i) + "=\"1\"";
    load(state, text + "/></filters>", state.range(0) <= FilterChain::maxAttributes);
}

void BM_ManyFilters(benchmark::State& state)
{
    // Up to 1000 load; more are refused at the first one past the limit.
    load(state,
         "<filters>" + QByteArray("<rangevariable/>").repeated(int(state.range(0))) + "</filters>",
         state.range(0) <= FilterChain::maxFilters);
}

void BM_LongExpressionsTogether(benchmark::State& state)
{
    // Filters of one 19,999-character range each: two fit, the third is refused before
    // anything is parsed.
    const std::string range = expression("x+", "x", 19999);
    QByteArray text = "<filters>";
    for (int i = 0; i < state.range(0); ++i)
        text += "<rangevariable range=\"" + QByteArray::fromStdString(range) + "\"/>";
    load(state, text + "</filters>", state.range(0) <= 2);
}

} // namespace

BENCHMARK(BM_VariableChain)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunctionSum)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberChain)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedParentheses)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedFunctions)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgumentList)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordOperatorChain)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibraryVariableChain)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibraryFunctionSum)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibraryNestedParentheses)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterHoldingNestedElements)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentNestedElements)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedNesting)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntityBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevZero)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentAtTheSizeLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAttributes)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFilters)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongExpressionsTogether)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
