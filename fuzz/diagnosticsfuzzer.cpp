// Arbitrary bytes read as a document whose first element is a filter's record, the
// filter applied to a small grid with the host's diagnostics and, read again, without
// them. Checked: the diagnostics throw nothing; the checked filter defines the same
// variable, to the bit, as the plain one (or fails alike); every expression error that
// applying meets was found by the syntax check before; and every warning names the
// filter, its kind and a message.

#include "chaindiagnostics.h"
#include "datafilter.h"
#include "filterchain.h"
#include "filterrecord.h"
#include "fuzzsupport.h"
#include "rangevariablefilter.h"
#include "testgrids.h"
#include "variableprinting.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <muParser.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

// A filter read from the first element of @p data, or null when there is none or the
// filter refuses it.
std::unique_ptr<RangeVariableFilter> readFilter(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        auto filter = std::make_unique<RangeVariableFilter>();
        try {
            filter->unserializeFromXml(&reader);
        } catch (const mu::ParserError&) {
            return nullptr;
        }
        return filter;
    }
    return nullptr;
}

// Applies the filter, giving its variable, or nothing for a parser error.
std::optional<VariableMap> applied(DataFilter& filter, const DataGrid& grid)
{
    VariableMap variables;
    try {
        filter.apply(grid, variables);
    } catch (const mu::ParserError&) {
        return std::nullopt;
    }
    return variables;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<RangeVariableFilter> plain = readFilter(bytes);
    if (!plain)
        return 0;
    const DataGrid grid = TestGrids::shape(unsigned(size));
    const std::optional<VariableMap> expected = applied(*plain, grid);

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
    const std::optional<VariableMap> result = applied(*chain.at(0), grid);
    if (result.has_value() != expected.has_value() || (result && *result != *expected))
        FuzzSupport::fail("the checked filter computes something else",
                          result ? VariablePrinting::describe(*result) : QStringLiteral("error"));
    if (!result) {
        if (!problem)
            FuzzSupport::fail("applying met an expression error the syntax check did not find");
        return 0;
    }
    try {
        diagnostics.afterApply(0, *chain.at(0), grid, *result);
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
