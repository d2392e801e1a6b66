// Arbitrary range and value expressions applied to small grids. A run either stores
// exactly one variable of the length its type calls for, or raises mu::ParserError and
// leaves the table as it was; a second run gives bitwise the same outcome.
//
// Input: one byte of settings (variable type, grid, whether the table already holds
// the filter's variable), then the range expression up to the first NUL byte, then the
// value expression.

#include "fuzzsupport.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "testgrids.h"

#include <muParser.h>

#include <cstddef>
#include <cstdint>
#include <string>

using Inspector = RangeVariableFilterInspector;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned settings = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = rest.find('\0');
    const std::string range = rest.substr(0, split);
    const std::string value = split == std::string::npos ? std::string() : rest.substr(split + 1);

    RangeVariableFilter filter;
    Inspector::variableType(filter) = qint32(settings % 3);
    try {
        Inspector::rangeParser(filter).SetExpr(range);
        Inspector::valueParser(filter).SetExpr(value);
    } catch (const mu::ParserError& error) {
        // The library refuses over-long expressions when they are set; the filter keeps
        // a working parser either way, which the runs below go on to use.
        if (error.GetMsg().empty())
            FuzzSupport::fail("a parser error without a message");
    }
    const DataGrid grid = TestGrids::shape(settings / 3);
    const bool nameTaken = (settings / 12) % 2 != 0;

    const auto first = FuzzSupport::applyAndCheck(filter, grid, nameTaken);
    const auto second = FuzzSupport::applyAndCheck(filter, grid, nameTaken);
    if (first.has_value() != second.has_value() || (first && *first != *second))
        FuzzSupport::fail("two runs of the same filter on the same grid differ",
                          QString::fromStdString(range + " | " + value));
    return 0;
}
