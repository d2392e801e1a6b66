#include "chaindiagnostics.h"

#include "blockkernel.h"
#include "chainrun.h"
#include "datafilter.h"
#include "datagrid.h"
#include "expressionlanguage.h"
#include "expressionnames.h"
#include "expressiontext.h"
#include "filterchain.h"
#include "filterprobe.h"
#include "gridtransform.h"
#include "numbertext.h"
#include "parsertext.h"
#include "pastedtextcheck.h"

#include <QSet>

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using Kind = Diagnostic::Kind;
using Part = Diagnostic::Part;
using Check = FilterDescription::Check;
using Expression = FilterDescription::Expression;
using Role = FilterDescription::Role;
using Slices = FilterDescription::Slices;

// How many axis values a message names before "…".
const int namedSlices = 5;

// The axis values of the first namedSlices of @p slices (indices into @p axis), as a
// message names them.
QStringList namedValues(const QVector<double>& axis, const QVector<int>& slices)
{
    QStringList named;
    for (int i = 0; i < slices.size() && i < namedSlices; ++i)
        named << NumberText::shortestText(axis.value(slices[i]));
    return named;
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
    return *low == *high ? NumberText::shortestText(*low)
                         : NumberText::shortestText(*low) + QStringLiteral(" to ") +
                               NumberText::shortestText(*high);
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

Part partOf(Role role)
{
    switch (role) {
    case Role::Range:
        return Part::Range;
    case Role::Value:
        return Part::Value;
    case Role::Formula:
        break;
    }
    return Part::Formula;
}

const char* roleText(Role role)
{
    switch (role) {
    case Role::Range:
        return "the range";
    case Role::Value:
        return "the value";
    case Role::Formula:
        break;
    }
    return "the formula";
}

// The kind's first expression in @p role, if it has one.
std::optional<Expression> expressionIn(const FilterDescription& description, Role role)
{
    for (const Expression& expression : description.expressions()) {
        if (expression.role == role)
            return expression;
    }
    return std::nullopt;
}

// Whether @p after differs from @p before at any point (its shape counts as a change);
// every NaN alike.
bool changed(const DataGrid& before, const DataGrid& after)
{
    if (after.xCount() != before.xCount() || after.yCount() != before.yCount())
        return true;
    const double* a = before.zData();
    const double* b = after.zData();
    if (a == b)
        return false;
    const qsizetype points = qsizetype(before.xCount()) * before.yCount();
    for (qsizetype i = 0; i < points; ++i) {
        if (a[i] != b[i] && !(std::isnan(a[i]) && std::isnan(b[i])))
            return true;
    }
    return false;
}

// A range that is a number other than 0 selects every point without a probe.
bool selectsEverything(const QString& range)
{
    bool ok = false;
    const double value = range.trimmed().toDouble(&ok);
    return ok && value != 0 && !std::isnan(value);
}

// How many points @p range (the parser's text) selects whose z is not NaN, in each row
// (@p perX false) or each column of @p grid, the table's variables bound by name as a
// range sees them (one value, or one per y or x index). Empty when the range cannot be
// evaluated here: the filter's own apply says why.
QVector<qint64> selectedPerSlice(const QString& range, const DataGrid& grid,
                                 const VariableMap& variables, bool perX)
{
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    if (nx == 0 || ny == 0)
        return {};
    try {
        mu::Parser parser;
        ExpressionLanguage::configure(parser);
        std::map<std::string, double> doubles{{"x", 0.0}, {"y", 0.0}, {"z", 0.0}};
        for (auto& entry : doubles)
            parser.DefineVar(entry.first, &entry.second);
        parser.SetExpr(range.toStdString());
        // The table's variables the range uses; a name it cannot have is its error.
        struct Input
        {
            std::string name;
            Variable::Kind kind;
            QVector<double> values;
        };
        std::vector<Input> used;
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            const std::string name = it.key().toStdString();
            if (doubles.count(name) || parser.GetConst().count(name) ||
                parser.GetFunDef().count(name))
                continue;
            const Variable::Kind kind = it.value().kind();
            const int axis = kind == Variable::Row ? ny : kind == Variable::Col ? nx : 1;
            if (it.value().values().size() < axis)
                continue;
            try {
                parser.DefineVar(name, &doubles[name]);
            } catch (const mu::ParserError&) {
                doubles.erase(name);
                continue;
            }
            used.push_back(Input{name, kind, it.value().values()});
        }
        const auto usedNames = parser.GetUsedVar();
        std::vector<double*> inputs{&doubles["x"], &doubles["y"], &doubles["z"]};
        std::vector<const Input*> table;
        for (const Input& input : used) {
            if (usedNames.count(input.name)) {
                inputs.push_back(&doubles[input.name]);
                table.push_back(&input);
            }
        }
        const QVector<double> xs = grid.xValues();
        const QVector<double> ys = grid.yValues();
        const double* zs = grid.zData();
        const auto setPoint = [&](int i, int j) {
            *inputs[0] = xs[i];
            *inputs[1] = ys[j];
            *inputs[2] = zs[i + qint64(nx) * j];
            for (std::size_t k = 0; k < table.size(); ++k) {
                const Input& input = *table[k];
                *inputs[k + 3] = input.kind == Variable::Row   ? input.values[j]
                                 : input.kind == Variable::Col ? input.values[i]
                                                               : input.values.value(0);
            }
        };
        QVector<qint64> counts(perX ? nx : ny, 0);
        const auto take = [&](int i, int j, double selected) {
            if (selected != 0 && !std::isnan(zs[i + qint64(nx) * j]))
                ++counts[perX ? i : j];
        };
        // One evaluation by the parser parses it; the kernel takes the parsed form.
        setPoint(0, 0);
        take(0, 0, parser.Eval());
        int results = 0;
        parser.Eval(results);
        if (results != 1)
            return {};
        BlockKernel kernel;
        const bool compiled = kernel.compile(parser, inputs);
        if (compiled && !kernel.expression().assigns()) {
            using Operand = BlockKernel::Operand;
            std::vector<Operand> operands(inputs.size());
            std::vector<double> out(std::size_t(std::min(nx, BlockKernel::blockSize)));
            for (int j = 0; j < ny; ++j) {
                operands[1] = Operand::all(ys[j]);
                for (std::size_t k = 0; k < table.size(); ++k) {
                    const Input& input = *table[k];
                    operands[k + 3] =
                        input.kind == Variable::Col
                            ? Operand::of(input.values.constData())
                            : Operand::all(input.kind == Variable::Row ? input.values[j]
                                                                       : input.values.value(0));
                }
                for (int i0 = j == 0 ? 1 : 0; i0 < nx; i0 += BlockKernel::blockSize) {
                    const int n = std::min(BlockKernel::blockSize, nx - i0);
                    std::vector<Operand> shifted(operands);
                    shifted[0] = Operand::of(xs.constData() + i0);
                    shifted[2] = Operand::of(zs + i0 + qint64(nx) * j);
                    for (std::size_t k = 3; k < shifted.size(); ++k)
                        shifted[k] = operands[k].from(i0);
                    const Operand selected = kernel.evaluate(shifted.data(), n, out.data());
                    for (int k = 0; k < n; ++k)
                        take(i0 + k, j, selected.at(k));
                }
            }
        } else {
            for (int j = 0; j < ny; ++j) {
                for (int i = j == 0 ? 1 : 0; i < nx; ++i) {
                    // An assignment in the range may change them: set every input each time.
                    setPoint(i, j);
                    take(i, j, compiled ? kernel.evaluatePoint() : parser.Eval());
                }
            }
        }
        return counts;
    } catch (const mu::ParserError&) {
        return {};
    }
}

// The warning for the slices @p empty (indices, in order) of @p count in which the
// range @p rangeText (quoted) selects no point@p which: one that names the grid's extent
// when that is every slice, whose values are then @p gives; otherwise one that names
// the first slices' axis values, followed by @p theirValues.
Diagnostic emptySlices(const QString& rangeText, Slices slices, const QVector<double>& xs,
                       const QVector<double>& ys, const QVector<int>& empty, int count,
                       const QString& which, const QString& gives, const QString& theirValues)
{
    if (empty.size() == count) {
        const QString outcome =
            slices == Slices::None || count == 1
                ? QStringLiteral("the value is %1").arg(gives)
                : QStringLiteral("all %1 are %2")
                      .arg(counted(count, QStringLiteral("value"), QStringLiteral("values")),
                           gives);
        return made(Kind::EmptyRange,
                    QStringLiteral("the range %1 selects no point of the grid%2, so %3 (%4)")
                        .arg(rangeText, which, outcome,
                             QStringLiteral("the grid's x values run %1, its y values %2")
                                 .arg(extent(xs), extent(ys))),
                    Part::Range);
    }
    const bool overY = slices == Slices::PerX;
    const QVector<double>& axis = overY ? xs : ys;
    QStringList named = namedValues(axis, empty);
    if (empty.size() > namedSlices)
        named << QStringLiteral("…");
    return made(Kind::EmptySlices,
                QStringLiteral("the range %1 selects no point%2 in %3 of %4 slices (%5 = %6); %7")
                    .arg(rangeText, which, QString::number(empty.size()), QString::number(count),
                         overY ? QStringLiteral("x") : QStringLiteral("y"),
                         named.join(QStringLiteral(", ")), theirValues),
                Part::Range);
}

// The share of NaN values among the selected points from the apply's counts per row,
// computed as a filter that averages "value is NaN" to one number computes it: each
// row's mean (its NaN count over its count, a sum of ones), weighted by its count, in
// ascending y, over the whole count.
double rowWeightedShare(const FilterDescription::NanCounts& nans)
{
    double weighted = 0.0;
    qint64 total = 0;
    for (int j = 0; j < nans.selected.size(); ++j) {
        const qint64 count = nans.selected[j];
        const double mean = count > 0 ? double(nans.nan[j]) / double(count) : 0.0;
        weighted += double(count) * mean;
        total += count;
    }
    return total > 0 ? weighted / double(total) : 0.0;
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
        if (const FilterDescription* description = FilterDescription::of(chain.at(i)))
            checkSource(*chain.at(i), *description, m_sources[i], found);
        m_sourceFindings.insert(i, found);
    }
}

// ---------------------------------------------------------------------------
// Before applying

std::optional<ChainDiagnostics::SyntaxProblem>
ChainDiagnostics::checkSyntax(const FilterChain& chain) const
{
    QStringList names;
    // The variables the filters so far define, as far as they say: a filter that does
    // not describe itself may define any, so expressions that can name variables are
    // not checked after it.
    VariableMap table;
    bool tableKnown = true;
    for (int i = 0; i < chain.count(); ++i) {
        DataFilter* filter = chain.at(i);
        const FilterDescription* description = FilterDescription::of(filter);
        if (!description) {
            names.append(QString());
            tableKnown = false;
            continue;
        }
        const FilterRecord record = FilterRecord::of(*filter);
        // Each expression on its own, the others "1", in a probe that averages over one
        // point (if the kind averages), so that it is evaluated whatever this grid and
        // the other expressions are.
        const FilterDescription::Averaging averaging = description->averaging();
        const FilterRecord evaluating =
            FilterProbe::with(FilterProbe::with(record, averaging.averaged), averaging.oneNumber);
        const QVector<Expression> expressions = description->expressions();
        for (const Expression& expression : expressions) {
            if (expression.tableVariables && !tableKnown)
                continue;
            FilterRecord probe = evaluating;
            for (const Expression& other : expressions) {
                if (other.attribute != expression.attribute)
                    probe = probe.with(other.attribute, QStringLiteral("1"));
            }
            const VariableMap& seen = expression.tableVariables ? table : VariableMap();
            try {
                FilterProbe::check(*filter, probe, onePoint(), seen);
            } catch (const mu::ParserError& error) {
                SyntaxProblem problem;
                problem.filter = i + 1;
                problem.filterName = filter->name();
                problem.part = partOf(expression.role);
                problem.error = error;
                problem.hint = hintFor(*filter, record, expression, error, names, seen);
                return problem;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
                // Not an expression error; applying the filter will report it.
            }
        }
        const QString defined = description->definedVariable();
        names.append(defined);
        if (!defined.isEmpty())
            table.insert(defined, Variable::simpleValue(0));
    }
    return std::nullopt;
}

QString ChainDiagnostics::hintFor(const DataFilter& filter, const FilterRecord& record,
                                  const Expression& expression, const mu::ParserError& error,
                                  const QStringList& earlierNames, const VariableMap& table) const
{
    if (error.GetCode() != mu::ecUNASSIGNABLE_TOKEN)
        return QString();
    const QString token = QString::fromStdString(error.GetToken());
    // The names are tried in the kind's first expression, which for the kinds here may
    // use the same names as every other.
    const ExpressionNames names = ExpressionNames::of(filter, record, table);
    QString hint;
    if (names.functions.contains(token)) {
        hint = QStringLiteral("%1 is a function: write its \"(\" right after the name. ")
                   .arg(quoted(token));
    } else {
        const int defining = int(earlierNames.lastIndexOf(token));
        if (defining >= 0 && !expression.tableVariables)
            hint = QStringLiteral("%1 is the variable that filter %2 defines, but range and "
                                  "value expressions cannot use variables. ")
                       .arg(quoted(token))
                       .arg(defining + 1);
        const QString lower = token.toLower();
        if (lower != token && (names.values.contains(lower) || names.functions.contains(lower) ||
                               names.variables.contains(lower)))
            hint +=
                QStringLiteral("Names are case-sensitive: did you mean %1? ").arg(quoted(lower));
        else if (hint.isEmpty()) {
            const QString nearest = names.nearest(token);
            if (!nearest.isEmpty())
                hint = QStringLiteral("Did you mean %1? ").arg(quoted(nearest));
        }
    }
    return hint + QStringLiteral("The names that exist: %1.").arg(names.text());
}

QVector<Diagnostic> ChainDiagnostics::beforeApply(int index, DataFilter& filter,
                                                  const DataGrid& grid,
                                                  const VariableMap& variables)
{
    QVector<Diagnostic> found;
    if (const FilterDescription* description = FilterDescription::of(&filter))
        checkFitting(*description, FilterRecord::of(filter), grid, variables, found);
    place(index, filter, found);
    m_warnings += found;
    return found;
}

void ChainDiagnostics::checkFitting(const FilterDescription& description,
                                    const FilterRecord& record, const DataGrid& grid,
                                    const VariableMap& variables, QVector<Diagnostic>& found) const
{
    const FilterDescription::Fitting fitting = description.fitting();
    const std::optional<Expression> range = expressionIn(description, Role::Range);
    if (fitting.slices == Slices::None || fitting.points <= 0 || !range)
        return;
    const bool perX = fitting.slices == Slices::PerX;
    const int length = perX ? grid.yCount() : grid.xCount();
    const qint64 needed =
        fitting.atMostSlice ? std::min<qint64>(fitting.points, length) : fitting.points;
    const QVector<qint64> counts =
        selectedPerSlice(record.value(range->attribute), grid, variables, perX);
    QVector<int> few;
    for (int i = 0; i < counts.size(); ++i) {
        if (counts[i] < needed)
            few.append(i);
    }
    if (few.isEmpty())
        return;
    const QVector<double> axis = perX ? grid.xValues() : grid.yValues();
    QString slices = namedValues(axis, few).join(QStringLiteral(", "));
    if (few.size() > namedSlices)
        slices += QStringLiteral(" and %1 more").arg(few.size() - namedSlices);
    const QString selects = needed == 1 ? QStringLiteral("no point")
                                        : QStringLiteral("fewer than %1 points").arg(needed);
    found.append(
        made(Kind::TooFewPoints,
             QStringLiteral("the range %1 selects %2 in %3 of %4 (%5 = %6): %7 needs %8")
                 .arg(quoted(expressionOf(record, range->attribute)), selects)
                 .arg(few.size())
                 .arg(counted(counts.size(), QStringLiteral("spectrum"), QStringLiteral("spectra")),
                      perX ? QStringLiteral("x") : QStringLiteral("y"), slices, fitting.fit)
                 .arg(needed),
             Part::Range));
}

void ChainDiagnostics::place(int index, const DataFilter& filter, QVector<Diagnostic>& found) const
{
    // A filter read from a document is found there by its element's line.
    for (Diagnostic& diagnostic : found) {
        diagnostic.filter = index + 1;
        diagnostic.filterName = filter.name();
        if (index < m_sources.size() && m_sources[index].line > 0) {
            diagnostic.file = m_sourceFile;
            diagnostic.line = m_sources[index].line;
        }
    }
}

// ---------------------------------------------------------------------------
// After each apply

QVector<Diagnostic> ChainDiagnostics::afterApply(int index, DataFilter& filter,
                                                 const DataGrid& grid, const VariableMap& variables,
                                                 const DataGrid* result)
{
    while (m_names.size() <= index)
        m_names.append(QString());
    QVector<Diagnostic> found;
    if (const FilterDescription* description = FilterDescription::of(&filter)) {
        const FilterRecord record = FilterRecord::of(filter);
        if (m_sourceFindings.contains(index))
            found += m_sourceFindings.value(index);
        else if (index < m_sources.size())
            checkSource(filter, *description, m_sources[index], found);

        const QString name = description->definedVariable();
        const int earlier = name.isEmpty() ? -1 : int(m_names.mid(0, index).lastIndexOf(name));
        if (earlier >= 0)
            found.append(made(Kind::RedefinedVariable,
                              QStringLiteral("defines \"%1\" again: its value replaces that of "
                                             "filter %2")
                                  .arg(name)
                                  .arg(earlier + 1)));
        m_names[index] = name;

        const FilterDescription::Checks checks = description->averaging().checks;
        const Variable defined = variables.value(name);
        // Typed numbers take the place of the expressions, which are then not evaluated.
        if (checks & Check::TypedNumbers)
            checkNumbers(filter, *description, record, defined, found);
        else
            checkAssignments(*description, record, found);
        const Counts counts{grid.xValues(), grid.yValues(), description->selectedCounts(),
                            description->nanCounts(), &grid};
        if (checks & Check::EmptySlices)
            checkEmptySlices(filter, *description, record, counts, defined, found);
        if (checks & Check::NanAveraged)
            checkNanAveraged(filter, *description, record, counts, defined, found);
        if (checks & Check::NothingKept)
            checkNothingKept(filter, *description, record, grid, defined, found);
        if (GridTransform::of(&filter))
            checkUnchangedGrid(filter, *description, record, grid, result, variables, found);
    }
    place(index, filter, found);
    m_warnings += found;
    return found;
}

QVector<Diagnostic> ChainDiagnostics::afterBlocks(int index, DataFilter& filter,
                                                  const QVector<double>& xs,
                                                  const QVector<double>& ys,
                                                  const VariableMap& variables,
                                                  const QVector<qint64>& selectedCounts,
                                                  const FilterDescription::NanCounts& nanCounts)
{
    QVector<Diagnostic> found;
    if (const FilterDescription* description = FilterDescription::of(&filter)) {
        const FilterRecord record = FilterRecord::of(filter);
        const FilterDescription::Checks checks = description->averaging().checks;
        const Variable defined = variables.value(description->definedVariable());
        const Counts counts{xs, ys, selectedCounts, nanCounts, nullptr};
        if (checks & Check::EmptySlices)
            checkEmptySlices(filter, *description, record, counts, defined, found);
        if (checks & Check::NanAveraged)
            checkNanAveraged(filter, *description, record, counts, defined, found);
    }
    place(index, filter, found);
    m_warnings += found;
    return found;
}

void ChainDiagnostics::checkSource(const DataFilter& filter, const FilterDescription& description,
                                   const FilterRecord& source, QVector<Diagnostic>& found) const
{
    const auto warn = [&](Kind kind, const QString& message) { found.append(made(kind, message)); };
    const QStringList takes = description.attributes();
    const FilterRecord taken = FilterProbe::writtenBack(filter, source);
    for (const FilterRecord::Attribute& attribute : source.attributes) {
        const QString shown = QStringLiteral("%1=\"%2\"")
                                  .arg(attribute.name, ExpressionText::shortened(attribute.value));
        if (!takes.contains(attribute.name)) {
            warn(Kind::IgnoredAttribute,
                 QStringLiteral("the filter does not take the attribute %1").arg(shown));
            continue;
        }
        if (taken.has(attribute.name)) {
            // Written back otherwise, and no different from leaving it out: not read.
            const QString kept = taken.value(attribute.name);
            if (attribute.value.trimmed() != kept.trimmed() &&
                taken == FilterProbe::writtenBack(filter, source.without(attribute.name)))
                warn(Kind::UnreadableValue,
                     QStringLiteral("the filter cannot read %1 and uses %2=\"%3\"")
                         .arg(shown, attribute.name, ExpressionText::shortened(kept)));
            continue;
        }
        // Taken but not written back: read after "1", a value the filter reads replaces it.
        const FilterRecord one = source.with(attribute.name, QStringLiteral("1"));
        if (attribute.value != QLatin1String("1") &&
            FilterProbe::writtenBackAfter(filter, one, source) ==
                FilterProbe::writtenBack(filter, one))
            warn(Kind::UnreadableValue,
                 QStringLiteral("the filter cannot read %1 and ignores it").arg(shown));
    }
    const QStringList elements = description.elements();
    QSet<QString> seen;
    for (const FilterRecord::Child& child : source.children) {
        if (elements.contains(child.name) || seen.contains(child.name))
            continue;
        seen.insert(child.name);
        warn(Kind::IgnoredAttribute,
             QStringLiteral("the filter does not take the element <%1>").arg(child.name));
    }
}

void ChainDiagnostics::checkAssignments(const FilterDescription& description,
                                        const FilterRecord& record,
                                        QVector<Diagnostic>& found) const
{
    for (const Expression& expression : description.expressions()) {
        for (const ExpressionText::Assignment& assignment :
             ExpressionText::assignments(expressionOf(record, expression.attribute))) {
            if (!expression.gridNames.contains(assignment.variable))
                continue;
            found.append(
                made(Kind::Assignment,
                     QStringLiteral("%1 assigns %2 to %3; did you mean `==`?")
                         .arg(QString::fromLatin1(roleText(expression.role)),
                              ExpressionText::shortened(assignment.value), assignment.variable),
                     partOf(expression.role), assignment.position));
        }
    }
}

void ChainDiagnostics::checkNumbers(const DataFilter& filter, const FilterDescription& description,
                                    const FilterRecord& record, const Variable& result,
                                    QVector<Diagnostic>& found) const
{
    const FilterDescription::Averaging averaging = description.averaging();
    const QString text = record.childText(averaging.numbersElement);
    const bool single = averaging.slices == Slices::None;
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
        message += QStringLiteral(", so the value is %1")
                       .arg(NumberText::shortestText(result.values().value(0)));
    message += QStringLiteral(" (numbers are separated by white space and use \".\" as the "
                              "decimal point)");
    found.append(made(Kind::UnreadNumbers, message, Part::Numbers, check.stopPosition));
}

void ChainDiagnostics::checkEmptySlices(const DataFilter& filter,
                                        const FilterDescription& description,
                                        const FilterRecord& record, const Counts& told,
                                        const Variable& result, QVector<Diagnostic>& found) const
{
    const std::optional<Expression> range = expressionIn(description, Role::Range);
    const std::optional<Expression> value = expressionIn(description, Role::Value);
    const QVector<double>& values = result.values();
    if (!range || !value || std::none_of(values.begin(), values.end(), isZero))
        return;
    // A mean of 0 may be a slice without points. The apply counted them, if the kind
    // tells; otherwise the same range averaging 1 tells, giving 1 where a slice has points
    // and 0 where it has none.
    const QVector<qint64>& counts = told.selected;
    QVector<double> selected;
    if (counts.size() == values.size()) {
        selected.reserve(counts.size());
        for (const qint64 count : counts)
            selected.append(count > 0 ? 1.0 : 0.0);
    } else if (told.grid) {
        selected = FilterProbe::apply(filter, record.with(value->attribute, QStringLiteral("1")),
                                      *told.grid)
                       .values();
    } else {
        return;
    }
    QVector<int> empty;
    for (int i = 0; i < selected.size(); ++i) {
        if (isZero(selected[i]))
            empty.append(i);
    }
    if (empty.isEmpty())
        return;
    found.append(emptySlices(quoted(expressionOf(record, range->attribute)),
                             description.averaging().slices, told.xs, told.ys, empty,
                             int(selected.size()), QString(), QStringLiteral("0"),
                             QStringLiteral("their values are 0, not a mean")));
}

void ChainDiagnostics::checkNanAveraged(const DataFilter& filter,
                                        const FilterDescription& description,
                                        const FilterRecord& record, const Counts& told,
                                        const Variable& result, QVector<Diagnostic>& found) const
{
    const std::optional<Expression> valueExpression = expressionIn(description, Role::Value);
    const QVector<double>& values = result.values();
    const auto isNan = [](double v) { return std::isnan(v); };
    const qsizetype nanValues = std::count_if(values.begin(), values.end(), isNan);
    if (!valueExpression || nanValues == 0)
        return;
    // One NaN value makes a whole mean NaN. The share of NaN values among the points
    // the range selects is the mean of "value is NaN" over them.
    const QString value = expressionOf(record, valueExpression->attribute);
    const QString bare = value.trimmed();
    const bool simple = !bare.isEmpty() && std::all_of(bare.begin(), bare.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_');
    });
    const QString operand = simple ? bare : QStringLiteral("(%1)").arg(value);
    const FilterDescription::Averaging averaging = description.averaging();
    const FilterDescription::NanCounts& nans = told.nans;
    double fraction = 0.0;
    if (!nans.nan.isEmpty() && nans.nan.size() == nans.selected.size() &&
        nans.selected.size() == told.ys.size()) {
        fraction = rowWeightedShare(nans);
    } else if (told.grid) {
        fraction = FilterProbe::apply(
                       filter,
                       FilterProbe::with(record.with(valueExpression->attribute,
                                                     QStringLiteral("%1 != %1").arg(operand)),
                                         averaging.oneNumber),
                       *told.grid)
                       .values()
                       .value(0);
    } else {
        return;
    }
    if (!(fraction > 0))
        return;
    const QString outcome =
        averaging.slices == Slices::None
            ? QStringLiteral("the value is NaN")
            : QStringLiteral("%1 of %2 values are NaN").arg(nanValues).arg(values.size());
    found.append(made(Kind::NanAveraged,
                      QStringLiteral("%1: the value is NaN at %2% of the points the range "
                                     "selects, and one NaN makes a whole mean NaN; add `and %3 "
                                     "== %3` to the range to leave those points out")
                          .arg(outcome, NumberText::shortestText(std::round(fraction * 1e4) / 1e2),
                               ExpressionText::shortened(operand)),
                      Part::Value));
}

void ChainDiagnostics::checkNothingKept(const DataFilter& filter,
                                        const FilterDescription& description,
                                        const FilterRecord& record, const DataGrid& grid,
                                        const Variable& result, QVector<Diagnostic>& found) const
{
    const std::optional<Expression> range = expressionIn(description, Role::Range);
    const QVector<double>& values = result.values();
    const auto unmeasured = [](double v) { return std::isnan(v) || isZero(v); };
    if (!range || std::none_of(values.begin(), values.end(), unmeasured))
        return;
    // NaN (a count of 0) may be a slice where no selected point has a value; counting
    // the points kept tells.
    const FilterDescription::Averaging averaging = description.averaging();
    const QVector<double> kept =
        FilterProbe::apply(filter, FilterProbe::with(record, averaging.averaged), grid).values();
    QVector<int> empty;
    for (int i = 0; i < kept.size(); ++i) {
        if (isZero(kept[i]))
            empty.append(i);
    }
    if (empty.isEmpty())
        return;
    const QString gives = NumberText::shortestText(values.value(empty.first()));
    found.append(emptySlices(quoted(expressionOf(record, range->attribute)), averaging.slices,
                             grid.xValues(), grid.yValues(), empty, int(kept.size()),
                             QStringLiteral(" whose value is not NaN"), gives,
                             QStringLiteral("their values are %1").arg(gives)));
}

void ChainDiagnostics::checkUnchangedGrid(const DataFilter& filter,
                                          const FilterDescription& description,
                                          const FilterRecord& record, const DataGrid& grid,
                                          const DataGrid* result, const VariableMap& variables,
                                          QVector<Diagnostic>& found) const
{
    const std::optional<Expression> range = expressionIn(description, Role::Range);
    const std::optional<Expression> formula = expressionIn(description, Role::Formula);
    if (!range || !formula || grid.xCount() == 0 || grid.yCount() == 0)
        return;
    const QString rangeText = expressionOf(record, range->attribute);
    // A grid the transform changed tells at once; one it left as it was may also come
    // from a formula that keeps the values it is given.
    if (selectsEverything(rangeText) || (result && changed(grid, *result)))
        return;
    // With the formula "z == 0" every point the range selects changes: 0 becomes 1,
    // anything else (NaN too) 0.
    DataGrid probed;
    try {
        probed = FilterProbe::transform(
            filter, record.with(formula->attribute, QStringLiteral("z == 0")), grid, variables);
    } catch (const mu::ParserError&) {
        return;
    }
    if (changed(grid, probed))
        return;
    found.append(made(Kind::EmptyRange,
                      QStringLiteral("the range %1 selects no point of the grid, so the transform "
                                     "leaves the grid unchanged (the grid's x values run %2, its "
                                     "y values %3)")
                          .arg(quoted(rangeText), extent(grid.xValues()), extent(grid.yValues())),
                      Part::Range));
}

QVector<Diagnostic> ChainDiagnostics::applyChain(const FilterChain& chain, const DataGrid& grid,
                                                 VariableMap& variables,
                                                 const QVector<FilterRecord>& sources,
                                                 const QString& fileName)
{
    ChainDiagnostics diagnostics;
    diagnostics.setSources(sources, fileName);
    // Each filter is checked before its apply on what the filters before it left.
    if (chain.count() > 0)
        diagnostics.beforeApply(0, *chain.at(0), grid, VariableMap());
    const ChainRun::Outcome outcome = ChainRun::run(
        chain, grid, -1,
        [&diagnostics, &chain](int index, DataFilter* filter, qint64, const DataGrid& seen,
                               const DataGrid& made, const VariableMap& table) {
            diagnostics.afterApply(index, *filter, seen, table, &made);
            if (index + 1 < chain.count())
                diagnostics.beforeApply(index + 1, *chain.at(index + 1), made, table);
        });
    variables = outcome.variables;
    if (!outcome.ok())
        std::rethrow_exception(outcome.error);
    return diagnostics.warnings();
}
