// Arbitrary bytes read as a document whose first element is a filter's record (a
// "transform", "measure" or "baseline" element as a filter of that kind, any other as a
// "Define a variable" filter), the filter applied to a small grid with the host's
// diagnostics and, read again, without them. Checked: the diagnostics throw nothing; the
// checked filter defines the same variable, or makes the same grid, to the bit, as the
// plain one (or fails alike); every expression error that applying meets was found by
// the syntax check before (a filter's own refusal of its settings, an unknown statistic
// or a fit without enough points, is no expression error); and every warning names the
// filter, its kind and a message.

#include "baselinefilter.h"
#include "chaindiagnostics.h"
#include "datafilter.h"
#include "filterchain.h"
#include "filterrecord.h"
#include "fuzzsupport.h"
#include "gridtransform.h"
#include "measurefilter.h"
#include "rangevariablefilter.h"
#include "testgrids.h"
#include "transformfilter.h"
#include "variableprinting.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <muParser.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// A filter read from the first element of @p data, or null when there is none or the
// filter refuses it.
std::unique_ptr<DataFilter> readFilter(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        std::unique_ptr<DataFilter> filter;
        if (reader.name() == QLatin1String("transform"))
            filter = std::make_unique<TransformFilter>();
        else if (reader.name() == QLatin1String("measure"))
            filter = std::make_unique<MeasureFilter>();
        else if (reader.name() == QLatin1String("baseline"))
            filter = std::make_unique<BaselineFilter>();
        else
            filter = std::make_unique<RangeVariableFilter>();
        try {
            filter->unserializeFromXml(&reader);
        } catch (const mu::ParserError&) {
            return nullptr;
        } catch (const std::invalid_argument&) {
            // A record the kind refuses (a baseline's unknown method, say).
            return nullptr;
        }
        return filter;
    }
    return nullptr;
}

// What a filter left: its variables and the grid after it, or whether the error it
// raised was one of its own (a message only) rather than an expression's.
struct Applied
{
    VariableMap variables;
    DataGrid grid;
    bool failed = false;
    bool ownError = false;

    bool operator==(const Applied& other) const
    {
        const qsizetype points = qsizetype(grid.xCount()) * grid.yCount();
        if (failed || other.failed)
            return failed == other.failed && ownError == other.ownError;
        return variables == other.variables && grid.xValues() == other.grid.xValues() &&
               grid.yValues() == other.grid.yValues() &&
               (points == 0 || std::memcmp(grid.zData(), other.grid.zData(),
                                           size_t(points) * sizeof(double)) == 0);
    }
    bool operator!=(const Applied& other) const { return !(*this == other); }
};

// Applies the filter as a chain does; failed for a parser error.
Applied applied(DataFilter& filter, const DataGrid& grid)
{
    static const int ownErrorCode = mu::ParserError(std::string("own")).GetCode();
    Applied result;
    result.grid = grid;
    try {
        if (GridTransform* transform = GridTransform::of(&filter))
            result.grid = transform->transformGrid(grid, result.variables);
        else
            filter.apply(grid, result.variables);
    } catch (const mu::ParserError& error) {
        result.failed = true;
        result.ownError = error.GetCode() == ownErrorCode;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<DataFilter> plain = readFilter(bytes);
    if (!plain)
        return 0;
    const DataGrid grid = TestGrids::shape(unsigned(size));
    const Applied expected = applied(*plain, grid);

    FilterChain chain;
    chain.append(readFilter(bytes).release());
    ChainDiagnostics diagnostics;
    diagnostics.setSources({FilterRecord::fromXml(bytes)}, QStringLiteral("fuzz.xml"));
    std::optional<ChainDiagnostics::SyntaxProblem> problem;
    try {
        problem = diagnostics.checkSyntax(chain);
    } catch (...) {
        FuzzSupport::fail("the syntax check threw");
    }
    try {
        diagnostics.beforeApply(0, *chain.at(0), grid, VariableMap());
    } catch (...) {
        FuzzSupport::fail("the checks before applying threw");
    }
    const Applied result = applied(*chain.at(0), grid);
    if (result != expected)
        FuzzSupport::fail("the checked filter computes something else",
                          result.failed ? QStringLiteral("error")
                                        : VariablePrinting::describe(result.variables));
    if (result.failed) {
        if (!problem && !result.ownError)
            FuzzSupport::fail("applying met an expression error the syntax check did not find");
        return 0;
    }
    try {
        diagnostics.afterApply(0, *chain.at(0), grid, result.variables, &result.grid);
    } catch (...) {
        FuzzSupport::fail("the checks after applying threw");
    }
    for (const Diagnostic& warning : diagnostics.warnings()) {
        if (warning.filter != 1 || warning.message.isEmpty() ||
            Diagnostic::kindName(warning.kind).isEmpty() || warning.filterName != plain->name())
            FuzzSupport::fail("a warning without its filter, kind or message", warning.text());
    }
    // The checks leave the filter as it was: applying it again gives the same.
    if (applied(*chain.at(0), grid) != expected)
        FuzzSupport::fail("the checks changed the filter");
    return 0;
}
