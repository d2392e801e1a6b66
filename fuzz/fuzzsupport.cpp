#include "fuzzsupport.h"

#include "rangevariablefilter.h"
#include "testfilters.h"
#include "variableprinting.h"

#include <QStringList>

#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FuzzSupport {

std::optional<Variable> applyAndCheck(RangeVariableFilter& filter, const DataGrid& grid,
                                      bool nameTaken)
{
    // The name the display name ends in; the record may have had to make it storable.
    const QString name = filter.name().mid(QStringLiteral("define ").size());
    VariableMap variables;
    variables.insert(name + QStringLiteral("#other"), Variable::simpleValue(7));
    if (nameTaken)
        variables.insert(name, Variable::row({1, 2, 3, 4, 5}));
    const VariableMap before = variables;

    try {
        filter.apply(grid, variables);
    } catch (const mu::ParserError& error) {
        if (variables != before)
            fail("a failed apply changed the variable table",
                 VariablePrinting::describe(variables));
        if (error.GetMsg().empty())
            fail("a parser error without a message");
        return std::nullopt;
    }

    if (variables.size() != before.size() + (nameTaken ? 0 : 1))
        fail("apply did not insert exactly one variable", VariablePrinting::describe(variables));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.key() != name && variables.value(it.key()) != it.value())
            fail("apply changed another variable", VariablePrinting::describe(variables));
    if (!variables.contains(name))
        fail("apply stored its variable under another name", VariablePrinting::describe(variables));
    const Variable result = variables.value(name);

    const TestFilters::State record = TestFilters::recordOf(filter);
    const qint32 type = record.type;
    const bool pasted = record.definition != RangeVariableFilter::AverageData;
    Variable::Kind kind = Variable::Row;
    int length = pasted ? int(TestFilters::typedNumbers(filter).size()) : grid.yCount();
    if (type == RangeVariableFilter::AveragedOverY) {
        kind = Variable::Col;
        length = pasted ? length : grid.xCount();
    } else if (type == RangeVariableFilter::SingleValue) {
        kind = Variable::Single;
        length = 1;
    }
    if (result.kind() != kind || result.values().size() != length)
        fail("the variable has the wrong kind or length",
             QStringLiteral("type %1, grid %2 x %3: %4")
                 .arg(type)
                 .arg(grid.xCount())
                 .arg(grid.yCount())
                 .arg(VariablePrinting::describe(result)));
    return result;
}

void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

bool sameValues(const QVector<double>& a, const QVector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i]))
            continue;
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return false;
    }
    return true;
}

} // namespace FuzzSupport
