// Arbitrary bytes read as a document whose first element is a filter's record (a
// "transform" element as a transform, any other as a "Define a variable" filter), the
// filter applied to a small grid with the host's diagnostics and, read again, without
// them. Checked: the diagnostics throw nothing; the checked filter defines the same
// variable, or makes the same grid, to the bit, as the plain one (or fails alike); every
// expression error that applying meets was found by the syntax check before; and every
// warning names the filter, its kind and a message.

#include "chaindiagnostics.h"
#include "datafilter.h"
#include "filterchain.h"
#include "filterrecord.h"
#include "fuzzsupport.h"
#include "gridtransform.h"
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
        else
            filter = std::make_unique<RangeVariableFilter>();
        try {
            filter->unserializeFromXml(&reader);
        } catch (const mu::ParserError&) {
            return nullptr;
        }
        return filter;
    }
    return nullptr;
}

// What a filter left: its variables and the grid after it.
struct Applied
{
    VariableMap variables;
    DataGrid grid;

    bool operator==(const Applied& other) const
    {
        const qsizetype points = qsizetype(grid.xCount()) * grid.yCount();
        return variables == other.variables && grid.xValues() == other.grid.xValues() &&
               grid.yValues() == other.grid.yValues() &&
               (points == 0 || std::memcmp(grid.zData(), other.grid.zData(),
                                           size_t(points) * sizeof(double)) == 0);
    }
    bool operator!=(const Applied& other) const { return !(*this == other); }
};

// Applies the filter as a chain does, or nothing for a parser error.
std::optional<Applied> applied(DataFilter& filter, const DataGrid& grid)
{
    Applied result;
    result.grid = grid;
    try {
        if (GridTransform* transform = GridTransform::of(&filter))
            result.grid = transform->transformGrid(grid, result.variables);
        else
            filter.apply(grid, result.variables);
    } catch (const mu::ParserError&) {
        return std::nullopt;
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
    const std::optional<Applied> expected = applied(*plain, grid);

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
    const std::optional<Applied> result = applied(*chain.at(0), grid);
    if (result.has_value() != expected.has_value() || (result && *result != *expected))
        FuzzSupport::fail("the checked filter computes something else",
                          result ? VariablePrinting::describe(result->variables)
                                 : QStringLiteral("error"));
    if (!result) {
        if (!problem)
            FuzzSupport::fail("applying met an expression error the syntax check did not find");
        return 0;
    }
    try {
        diagnostics.afterApply(0, *chain.at(0), grid, result->variables, &result->grid);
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
