#include "expressionnames.h"

#include "datafilter.h"
#include "datagrid.h"
#include "filterdescription.h"
#include "filterprobe.h"

#include <muParserError.h>

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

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
    // A name read as a variable that is followed by "(": muParser's check of the
    // names an expression uses reads an unknown function so.
    UnknownBeforeParenthesis,
    OtherError
};

// Makes probes whose first expression is a candidate and whose others are "1".
class Trial
{
public:
    Trial(const DataFilter& kind, const FilterRecord& record, const VariableMap& table)
        : m_kind(kind), m_table(table)
    {
        const FilterDescription* description = FilterDescription::of(&kind);
        if (!description)
            return;
        m_record = FilterProbe::with(record, description->averaging().averaged);
        for (const FilterDescription::Expression& expression : description->expressions()) {
            if (m_attribute.isEmpty())
                m_attribute = expression.attribute;
            else
                m_record = m_record.with(expression.attribute, QStringLiteral("1"));
        }
    }

    bool usable() const { return !m_attribute.isEmpty(); }

    Outcome of(const QString& expression) const
    {
        static const DataGrid point({0.0}, {0.0}, {0.0});
        try {
            FilterProbe::check(m_kind, m_record.with(m_attribute, expression), point, m_table);
            return Outcome::Accepted;
        } catch (const mu::ParserError& error) {
            if (error.GetCode() == mu::ecUNASSIGNABLE_TOKEN && error.GetPos() == 0)
                return Outcome::Unknown;
            if (error.GetCode() == mu::ecUNEXPECTED_PARENS &&
                int(error.GetPos()) == int(expression.indexOf(QLatin1Char('('))))
                return Outcome::UnknownBeforeParenthesis;
            return Outcome::OtherError;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return Outcome::OtherError;
        }
    }

private:
    const DataFilter& m_kind;
    const VariableMap& m_table;
    FilterRecord m_record;
    QString m_attribute;
};

// Optimal string alignment distance: edits of one character and swaps of two
// neighbours.
int distance(const QString& a, const QString& b)
{
    const int n = int(a.size());
    const int m = int(b.size());
    std::vector<std::vector<int>> d(size_t(n) + 1, std::vector<int>(size_t(m) + 1));
    for (int i = 0; i <= n; ++i)
        d[i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][j] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

} // namespace

ExpressionNames ExpressionNames::of(const DataFilter& kind, const FilterRecord& record,
                                    const VariableMap& table)
{
    ExpressionNames names;
    // Only the names count: as single values they fit the one-point grid.
    VariableMap named;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        named.insert(it.key(), Variable::simpleValue(0));
    const Trial trial(kind, record, named);
    if (!trial.usable())
        return names;
    for (const char* name : valueCandidates) {
        const QString text = QString::fromLatin1(name);
        if (trial.of(text) == Outcome::Accepted)
            names.values << text;
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!names.values.contains(it.key()) && trial.of(it.key()) == Outcome::Accepted)
            names.variables << it.key();
    }
    // A function name without its parentheses is an unknown token; with a wrong number of
    // arguments it is a known function that complains about them.
    for (const char* name : functionCandidates) {
        const QString text = QString::fromLatin1(name);
        const Outcome outcome = trial.of(text + QStringLiteral("(0)"));
        if (outcome != Outcome::Unknown && outcome != Outcome::UnknownBeforeParenthesis)
            names.functions << text;
    }
    return names;
}

QString ExpressionNames::nearest(const QString& token) const
{
    // One slip in a short name, two in a longer one; more is another name.
    const int limit = token.size() <= 4 ? 1 : 2;
    QString best;
    int bestDistance = limit + 1;
    for (const QStringList* list : {&values, &variables, &functions}) {
        for (const QString& name : *list) {
            const int d = distance(token, name);
            if (d > 0 && d < bestDistance) {
                best = name;
                bestDistance = d;
            }
        }
    }
    return best;
}

QString ExpressionNames::text() const
{
    QStringList parts = values;
    if (!variables.isEmpty())
        parts << QStringLiteral("the variables ") + variables.join(QStringLiteral(", "));
    QString result = parts.join(QStringLiteral(", "));
    if (!functions.isEmpty())
        result += (result.isEmpty() ? QStringLiteral("the functions ")
                                    : QStringLiteral(" and the functions ")) +
                  functions.join(QStringLiteral(", "));
    return result;
}
