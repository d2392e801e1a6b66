#include "chaindiagnostics.h"

#include "chainrun.h"
#include "datafilter.h"
#include "datagrid.h"
#include "expressionnames.h"
#include "expressiontext.h"
#include "filterchain.h"
#include "filterprobe.h"
#include "numbertext.h"
#include "parsertext.h"
#include "pastedtextcheck.h"
#include "rangevariablerecord.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace {

using Kind = Diagnostic::Kind;
using Part = Diagnostic::Part;

const QString averageDefinition = QStringLiteral("0");
const QString pastedDefinition = QStringLiteral("1");
const QString rowType = QStringLiteral("0");
const QString colType = QStringLiteral("1");
const QString singleType = QStringLiteral("2");

// How many axis values a message names before "…".
const int namedSlices = 5;

QString number(double value)
{
    return QString::fromLatin1(NumberText::shortest(value));
}

// The expression as the user typed it: records hold the parser's text.
QString expressionOf(const FilterRecord& record, const QString& attribute)
{
    return ParserText::typed(record.value(attribute));
}

QString quoted(const QString& text)
{
    return QStringLiteral("`%1`").arg(ExpressionText::shortened(text));
}

QString counted(qsizetype count, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString extent(const QVector<double>& axis)
{
    if (axis.isEmpty())
        return QStringLiteral("none");
    const auto [low, high] = std::minmax_element(axis.begin(), axis.end());
    return *low == *high ? number(*low) : number(*low) + QStringLiteral(" to ") + number(*high);
}

bool isZero(double value)
{
    return value == 0.0;
}

Diagnostic made(Kind kind, const QString& message, Part part = Part::None, int position = -1)
{
    Diagnostic diagnostic;
    diagnostic.kind = kind;
    diagnostic.message = message;
    diagnostic.part = part;
    diagnostic.position = position;
    return diagnostic;
}

const DataGrid& onePoint()
{
    static const DataGrid grid({0.0}, {0.0}, {0.0});
    return grid;
}

} // namespace

ChainDiagnostics::ChainDiagnostics() = default;

void ChainDiagnostics::setSources(const QVector<FilterRecord>& records, const QString& fileName)
{
    m_sources = records;
    m_sourceFile = fileName;
    m_sourceFindings.clear();
}

void ChainDiagnostics::checkSources(const FilterChain& chain)
{
    for (int i = 0; i < chain.count() && i < m_sources.size(); ++i) {
        QVector<Diagnostic> found;
        if (FilterRecord::of(*chain.at(i)).tag == RangeVariableRecord::tagName())
            checkSource(*chain.at(i), m_sources[i], found);
        m_sourceFindings.insert(i, found);
    }
}

// ---------------------------------------------------------------------------
// Before applying

std::optional<ChainDiagnostics::SyntaxProblem>
ChainDiagnostics::checkSyntax(const FilterChain& chain) const
{
    QStringList names;
    for (int i = 0; i < chain.count(); ++i) {
        DataFilter* filter = chain.at(i);
        const FilterRecord record = FilterRecord::of(*filter);
        if (record.tag != RangeVariableRecord::tagName()) {
            names.append(QString());
            continue;
        }
        // Each expression on its own as the range of a probe that averages over one
        // point, so that it is evaluated whatever this grid and the other expression are.
        const FilterRecord averaging =
            record.with(RangeVariableRecord::definitionAttribute(), averageDefinition)
                .with(RangeVariableRecord::typeAttribute(), singleType);
        const struct
        {
            Part part;
            FilterRecord probe;
        } probes[] = {
            {Part::Range,
             averaging.with(RangeVariableRecord::expressionAttribute(), QStringLiteral("1"))},
            {Part::Value,
             averaging.with(RangeVariableRecord::rangeAttribute(), QStringLiteral("1"))},
        };
        for (const auto& probe : probes) {
            try {
                FilterProbe::apply(*filter, probe.probe, onePoint());
            } catch (const mu::ParserError& error) {
                SyntaxProblem problem;
                problem.filter = i + 1;
                problem.filterName = filter->name();
                problem.part = probe.part;
                problem.error = error;
                problem.hint = hintFor(*filter, record, error, names);
                return problem;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
                // Not an expression error; applying the filter will report it.
            }
        }
        names.append(record.value(RangeVariableRecord::nameAttribute()));
    }
    return std::nullopt;
}

QString ChainDiagnostics::hintFor(const DataFilter& filter, const FilterRecord& record,
                                  const mu::ParserError& error,
                                  const QStringList& earlierNames) const
{
    if (error.GetCode() != mu::ecUNASSIGNABLE_TOKEN)
        return QString();
    const QString token = QString::fromStdString(error.GetToken());
    const ExpressionNames names = ExpressionNames::of(filter, record);
    QString hint;
    if (names.functions.contains(token)) {
        hint = QStringLiteral("%1 is a function: write its \"(\" right after the name. ")
                   .arg(quoted(token));
    } else {
        const int defining = int(earlierNames.lastIndexOf(token));
        if (defining >= 0)
            hint = QStringLiteral("%1 is the variable that filter %2 defines, but range and "
                                  "value expressions cannot use variables. ")
                       .arg(quoted(token))
                       .arg(defining + 1);
        const QString lower = token.toLower();
        if (lower != token && (names.values.contains(lower) || names.functions.contains(lower)))
            hint +=
                QStringLiteral("Names are case-sensitive: did you mean %1? ").arg(quoted(lower));
    }
    return hint + QStringLiteral("The names that exist: %1.").arg(names.text());
}

// ---------------------------------------------------------------------------
// After each apply

QVector<Diagnostic> ChainDiagnostics::afterApply(int index, DataFilter& filter,
                                                 const DataGrid& grid, const VariableMap& variables)
{
    while (m_names.size() <= index)
        m_names.append(QString());
    const FilterRecord record = FilterRecord::of(filter);
    QVector<Diagnostic> found;
    if (record.tag == RangeVariableRecord::tagName()) {
        if (m_sourceFindings.contains(index))
            found += m_sourceFindings.value(index);
        else if (index < m_sources.size())
            checkSource(filter, m_sources[index], found);

        const QString name = record.value(RangeVariableRecord::nameAttribute());
        const int earlier = int(m_names.mid(0, index).lastIndexOf(name));
        if (earlier >= 0)
            found.append(made(Kind::RedefinedVariable,
                              QStringLiteral("defines \"%1\" again: its value replaces that of "
                                             "filter %2")
                                  .arg(name)
                                  .arg(earlier + 1)));
        m_names[index] = name;

        const Variable result = variables.value(name);
        if (record.value(RangeVariableRecord::definitionAttribute()) == pastedDefinition)
            checkNumbers(filter, record, result, found);
        else
            checkAveraging(filter, record, grid, result, found);
    }
    // A filter read from a document is found there by its element's line.
    for (Diagnostic& diagnostic : found) {
        diagnostic.filter = index + 1;
        diagnostic.filterName = filter.name();
        if (index < m_sources.size()) {
            diagnostic.file = m_sourceFile;
            diagnostic.line = m_sources[index].line;
        }
    }
    m_warnings += found;
    return found;
}

void ChainDiagnostics::checkSource(const DataFilter& filter, const FilterRecord& source,
                                   QVector<Diagnostic>& found) const
{
    const auto warn = [&](Kind kind, const QString& message) { found.append(made(kind, message)); };
    const FilterRecord taken = FilterProbe::writtenBack(filter, source);
    for (const FilterRecord::Attribute& attribute : source.attributes) {
        const QString shown = QStringLiteral("%1=\"%2\"")
                                  .arg(attribute.name, ExpressionText::shortened(attribute.value));
        const auto without = [&] {
            return FilterProbe::writtenBack(filter, source.without(attribute.name));
        };
        if (taken.has(attribute.name)) {
            // Written back otherwise, and no different from leaving it out: not read.
            const QString kept = taken.value(attribute.name);
            if (attribute.value.trimmed() != kept.trimmed() && taken == without())
                warn(Kind::UnreadableValue,
                     QStringLiteral("the filter cannot read %1 and uses %2=\"%3\"")
                         .arg(shown, attribute.name, ExpressionText::shortened(kept)));
            continue;
        }
        // Not written back: an attribute the filter reads changes what it writes for
        // some value.
        const FilterRecord left = without();
        const FilterRecord withOne =
            FilterProbe::writtenBack(filter, source.with(attribute.name, QStringLiteral("1")));
        const bool known = withOne != left ||
                           FilterProbe::writtenBack(
                               filter, source.with(attribute.name, QStringLiteral("0"))) != left;
        if (!known) {
            warn(Kind::IgnoredAttribute,
                 QStringLiteral("the filter does not take the attribute %1").arg(shown));
            continue;
        }
        // Read after "1", a value the filter reads replaces it.
        if (attribute.value != QLatin1String("1") &&
            FilterProbe::writtenBackAfter(filter, source.with(attribute.name, QStringLiteral("1")),
                                          source) == withOne)
            warn(Kind::UnreadableValue,
                 QStringLiteral("the filter cannot read %1 and ignores it").arg(shown));
    }
    QSet<QString> seen;
    for (const FilterRecord::Child& child : source.children) {
        if (taken.hasChild(child.name) || seen.contains(child.name))
            continue;
        seen.insert(child.name);
        FilterRecord probe;
        probe.tag = source.tag;
        probe.children.append({child.name, QStringLiteral("1")});
        if (!FilterProbe::writtenBack(filter, probe).hasChild(child.name))
            warn(Kind::IgnoredAttribute,
                 QStringLiteral("the filter does not take the element <%1>").arg(child.name));
    }
}

void ChainDiagnostics::checkNumbers(const DataFilter& filter, const FilterRecord& record,
                                    const Variable& result, QVector<Diagnostic>& found) const
{
    const QString text = record.childText(RangeVariableRecord::pastedElement());
    const bool single = record.value(RangeVariableRecord::typeAttribute()) == singleType;
    if (text.trimmed().isEmpty()) {
        found.append(made(Kind::UnreadNumbers,
                          single ? QStringLiteral("no number is typed; the value is 0")
                                 : QStringLiteral("no number is typed; the variable has no values"),
                          Part::Numbers, 0));
        return;
    }
    const PastedTextCheck check = PastedTextCheck::of(filter, record, text);
    if (!check.stoppedEarly)
        return;
    QString message =
        QStringLiteral("read %1; the list ends at %2")
            .arg(counted(check.numbers.size(), QStringLiteral("number"), QStringLiteral("numbers")),
                 quoted(text.mid(check.stopPosition)));
    if (check.numbers.isEmpty())
        message += single ? QStringLiteral(", so the value is 0")
                          : QStringLiteral(", so the variable has no values");
    else if (single)
        message += QStringLiteral(", so the value is %1").arg(number(result.values().value(0)));
    message += QStringLiteral(" (numbers are separated by white space and use \".\" as the "
                              "decimal point)");
    found.append(made(Kind::UnreadNumbers, message, Part::Numbers, check.stopPosition));
}

void ChainDiagnostics::checkAveraging(const DataFilter& filter, const FilterRecord& record,
                                      const DataGrid& grid, const Variable& result,
                                      QVector<Diagnostic>& found) const
{
    const QString range = expressionOf(record, RangeVariableRecord::rangeAttribute());
    const QString value = expressionOf(record, RangeVariableRecord::expressionAttribute());

    const struct
    {
        Part part;
        const QString& text;
        const char* what;
    } expressions[] = {{Part::Range, range, "the range"}, {Part::Value, value, "the value"}};
    for (const auto& expression : expressions) {
        for (const ExpressionText::Assignment& assignment :
             ExpressionText::assignments(expression.text)) {
            if (assignment.variable != QLatin1String("x") &&
                assignment.variable != QLatin1String("y") &&
                assignment.variable != QLatin1String("z"))
                continue;
            found.append(
                made(Kind::Assignment,
                     QStringLiteral("%1 assigns %2 to %3; did you mean `==`?")
                         .arg(QString::fromLatin1(expression.what),
                              ExpressionText::shortened(assignment.value), assignment.variable),
                     expression.part, assignment.position));
        }
    }

    const QString type = record.value(RangeVariableRecord::typeAttribute());
    const bool single = type == singleType;
    const bool overY = type == colType;
    const QVector<double>& values = result.values();

    // A mean of 0 may be a slice without points; the same range averaging 1 tells,
    // giving 1 where a slice has points and 0 where it has none.
    if (std::any_of(values.begin(), values.end(), isZero)) {
        const QVector<double> selected =
            FilterProbe::apply(
                filter,
                record.with(RangeVariableRecord::expressionAttribute(), QStringLiteral("1")), grid)
                .values();
        QVector<int> empty;
        for (int i = 0; i < selected.size(); ++i) {
            if (isZero(selected[i]))
                empty.append(i);
        }
        const QString where = QStringLiteral("the grid's x values run %1, its y values %2")
                                  .arg(extent(grid.xValues()), extent(grid.yValues()));
        if (!empty.isEmpty() && empty.size() == selected.size()) {
            const QString outcome = single || selected.size() == 1
                                        ? QStringLiteral("the value is 0")
                                        : QStringLiteral("all %1 are 0")
                                              .arg(counted(selected.size(), QStringLiteral("value"),
                                                           QStringLiteral("values")));
            found.append(made(Kind::EmptyRange,
                              QStringLiteral("the range %1 selects no point of the grid, so %2 "
                                             "(%3)")
                                  .arg(quoted(range), outcome, where),
                              Part::Range));
        } else if (!empty.isEmpty()) {
            const QVector<double> axis = overY ? grid.xValues() : grid.yValues();
            QStringList named;
            for (int i = 0; i < empty.size() && i < namedSlices; ++i)
                named << number(axis.value(empty[i]));
            if (empty.size() > namedSlices)
                named << QStringLiteral("…");
            found.append(
                made(Kind::EmptySlices,
                     QStringLiteral("the range %1 selects no point in %2 of %3 slices (%4 = %5); "
                                    "their values are 0, not a mean")
                         .arg(quoted(range))
                         .arg(empty.size())
                         .arg(selected.size())
                         .arg(overY ? QStringLiteral("x") : QStringLiteral("y"),
                              named.join(QStringLiteral(", "))),
                     Part::Range));
        }
    }

    // One NaN value makes a whole mean NaN. The share of NaN values among the points
    // the range selects is the mean of "value is NaN" over them.
    const auto isNan = [](double v) { return std::isnan(v); };
    const qsizetype nanValues = std::count_if(values.begin(), values.end(), isNan);
    if (nanValues > 0) {
        const QString bare = value.trimmed();
        const bool simple = !bare.isEmpty() && std::all_of(bare.begin(), bare.end(), [](QChar c) {
            return c.isLetterOrNumber() || c == QLatin1Char('_');
        });
        const QString operand = simple ? bare : QStringLiteral("(%1)").arg(value);
        const QVector<double> share =
            FilterProbe::apply(filter,
                               record
                                   .with(RangeVariableRecord::expressionAttribute(),
                                         QStringLiteral("%1 != %1").arg(operand))
                                   .with(RangeVariableRecord::typeAttribute(), singleType),
                               grid)
                .values();
        const double fraction = share.value(0);
        if (fraction > 0) {
            const QString outcome =
                single
                    ? QStringLiteral("the value is NaN")
                    : QStringLiteral("%1 of %2 values are NaN").arg(nanValues).arg(values.size());
            found.append(made(Kind::NanAveraged,
                              QStringLiteral("%1: the value is NaN at %2% of the points the "
                                             "range selects, and one NaN makes a whole mean NaN; "
                                             "add `and %3 == %3` to the range to leave those "
                                             "points out")
                                  .arg(outcome, number(std::round(fraction * 1e4) / 1e2),
                                       ExpressionText::shortened(operand)),
                              Part::Value));
        }
    }
}

QVector<Diagnostic> ChainDiagnostics::applyChain(const FilterChain& chain, const DataGrid& grid,
                                                 VariableMap& variables,
                                                 const QVector<FilterRecord>& sources,
                                                 const QString& fileName)
{
    ChainDiagnostics diagnostics;
    diagnostics.setSources(sources, fileName);
    const ChainRun::Outcome outcome =
        ChainRun::run(chain, grid, -1,
                      [&diagnostics](int index, DataFilter* filter, qint64, const DataGrid& seen,
                                     const VariableMap& table) {
                          diagnostics.afterApply(index, *filter, seen, table);
                      });
    variables = outcome.variables;
    if (!outcome.ok())
        std::rethrow_exception(outcome.error);
    return diagnostics.warnings();
}
