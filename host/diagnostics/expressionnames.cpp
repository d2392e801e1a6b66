#include "expressionnames.h"

#include "datafilter.h"
#include "datagrid.h"
#include "filterprobe.h"
#include "rangevariablerecord.h"

#include <muParserError.h>

#include <exception>
#include <new>

namespace {

// Candidates only: every one is tried on the filter before it is named.
const char* const valueCandidates[] = {"x", "y", "z", "_pi", "_e"};
const char* const functionCandidates[] = {
    "sin",   "cos",   "tan",   "asin", "acos",  "atan", "atan2", "sinh", "cosh", "tanh",
    "asinh", "acosh", "atanh", "log2", "log10", "log",  "ln",    "exp",  "sqrt", "abs",
    "sign",  "rint",  "min",   "max",  "sum",   "avg",  "if",    "gauss"};

enum class Outcome
{
    Accepted,
    Unknown,
    OtherError
};

Outcome tryRange(const DataFilter& kind, const FilterRecord& record, const QString& range)
{
    static const DataGrid point({0.0}, {0.0}, {0.0});
    const FilterRecord probe =
        record.with(RangeVariableRecord::rangeAttribute(), range)
            .with(RangeVariableRecord::expressionAttribute(), QStringLiteral("1"))
            .with(RangeVariableRecord::definitionAttribute(), QStringLiteral("0"));
    try {
        FilterProbe::apply(kind, probe, point);
        return Outcome::Accepted;
    } catch (const mu::ParserError& error) {
        return error.GetCode() == mu::ecUNASSIGNABLE_TOKEN && error.GetPos() == 0
                   ? Outcome::Unknown
                   : Outcome::OtherError;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return Outcome::OtherError;
    }
}

} // namespace

ExpressionNames ExpressionNames::of(const DataFilter& kind, const FilterRecord& record)
{
    ExpressionNames names;
    for (const char* name : valueCandidates) {
        const QString text = QString::fromLatin1(name);
        if (tryRange(kind, record, text) == Outcome::Accepted)
            names.values << text;
    }
    // A function name without its parentheses is an unknown token; with a wrong number of
    // arguments it is a known function that complains about them.
    for (const char* name : functionCandidates) {
        const QString text = QString::fromLatin1(name);
        if (tryRange(kind, record, text + QStringLiteral("(0)")) != Outcome::Unknown)
            names.functions << text;
    }
    return names;
}

QString ExpressionNames::text() const
{
    QString result = values.join(QStringLiteral(", "));
    if (!functions.isEmpty())
        result += (result.isEmpty() ? QStringLiteral("the functions ")
                                    : QStringLiteral(" and the functions ")) +
                  functions.join(QStringLiteral(", "));
    return result;
}
