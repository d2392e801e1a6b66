#include "rangevariablefilter.h"

#include "averagingrun.h"
#include "datagrid.h"
#include "expressionlanguage.h"
#include "rangevariablefilterfactory.h"
#include "rangevariableform.h"
#include "rangevariablerecord.h"
#include "recordtext.h"
#include "scaledslicemean.h"

#include <QLocale>
#include <QStringView>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>

// The record stores the variable types and definition types by their values.
static_assert(RangeVariableFilter::AveragedOverX == int(RangeVariableRecord::Type::Row) &&
              RangeVariableFilter::AveragedOverY == int(RangeVariableRecord::Type::Col) &&
              RangeVariableFilter::SingleValue == int(RangeVariableRecord::Type::Single));
static_assert(RangeVariableFilter::AverageData == int(RangeVariableRecord::Definition::Averaged) &&
              RangeVariableFilter::PastedValues == int(RangeVariableRecord::Definition::Typed));

RangeVariableFilter::RangeVariableFilter()
    : QObject(nullptr), DataFilter(new RangeVariableFilterFactory)
{
    ExpressionLanguage::configure(rangeParser);
    ExpressionLanguage::configure(valueParser);
    rangeParser.SetExpr("x > 650 and x < 680");
    valueParser.SetExpr("z");
    variableType = AveragedOverX;
    definitionType = AverageData;
    variableName = QStringLiteral("parameter0");
}

RangeVariableFilter::~RangeVariableFilter() = default;

QString RangeVariableFilter::name() const
{
    return QStringLiteral("define ") + variableName;
}

// ---------------------------------------------------------------------------
// Applying

void RangeVariableFilter::apply(const DataGrid& grid, VariableMap& variables)
{
    if (!settingsWidget.isNull())
        takeFormValues();
    lastCounts.clear();
    lastNans = NanCounts();
    if (definitionType == AverageData)
        averageData(grid, variables);
    else
        assignPastedValues(variables);
}

void RangeVariableFilter::averageData(const DataGrid& grid, VariableMap& variables)
{
    // Defining a variable makes the parser parse its expression again; bound as they are,
    // the parser keeps the form it parsed in an earlier run (it drops it itself on any
    // change of expression, variable or function).
    for (mu::Parser* parser : {&rangeParser, &valueParser}) {
        const mu::varmap_type& bound = parser->GetVar();
        const auto boundTo = [&](const char* name, double* variable) {
            const auto found = bound.find(name);
            return found != bound.end() && found->second == variable;
        };
        if (!boundTo("x", &currentX) || !boundTo("y", &currentY) || !boundTo("z", &currentZ)) {
            parser->DefineVar("x", &currentX);
            parser->DefineVar("y", &currentY);
            parser->DefineVar("z", &currentZ);
        }
    }

    // The run evaluates each expression only as often as its result can change; its
    // slices are bit for bit those of walking every point.
    AveragingRun run(rangeParser, valueParser, currentX, currentY, currentZ);
    AveragingRun::Slices slices = run.run(grid, variableType == AveragedOverY);
    const QVector<double>& sums = slices.means;
    const QVector<qint32>& counts = slices.counts;

    Variable result;
    QVector<qint64> selected;
    if (variableType == AveragedOverY) {
        result = Variable::col(sums);
    } else if (variableType == SingleValue) {
        double weighted = 0.0;
        qint64 total = 0;
        for (int s = 0; s < sums.size(); ++s) {
            weighted += double(counts[s]) * sums[s];
            total += counts[s];
        }
        if (total > 0)
            weighted /= double(total);
        result = Variable::simpleValue(ScaledSliceMean::weightedMean(sums, counts, weighted));
        selected.append(total);
    } else {
        result = Variable::row(sums);
    }
    if (selected.isEmpty())
        selected = QVector<qint64>(counts.begin(), counts.end());
    NanCounts nans;
    const auto isNan = [](double mean) { return std::isnan(mean); };
    if (!slices.nanCounts.isEmpty() && std::any_of(sums.begin(), sums.end(), isNan)) {
        // Slices per y: each count is a row's. Kept only where a NaN check will ask.
        nans.selected = QVector<qint64>(counts.begin(), counts.end());
        nans.nan = QVector<qint64>(slices.nanCounts.begin(), slices.nanCounts.end());
    }
    variables.insert(variableName, result);
    lastCounts = std::move(selected);
    lastNans = std::move(nans);
}

// ---------------------------------------------------------------------------
// Typed or pasted values

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads one number that starts at text[at] and moves `at` past it; false when the text
// there is not a number. A number is an optional sign followed by "inf" or "nan" (any
// case), or by digits with an optional fraction (at least one digit in all) and an
// optional exponent. These are the numbers that QTextStream reads; unlike the stream,
// this converts every digit of a long number, refuses one out of double range and
// reads "4.e7" as 4e7 (the stream stops after the point and reads 4).
bool readNumber(const QString& text, qsizetype& at, double& value)
{
    const qsizetype size = text.size();
    const qsizetype start = at;
    qsizetype i = at;
    bool negative = false;
    if (i < size && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }

    const QStringView rest = QStringView(text).mid(i);
    const bool isNan = rest.startsWith(QLatin1String("nan"), Qt::CaseInsensitive);
    if (isNan || rest.startsWith(QLatin1String("inf"), Qt::CaseInsensitive)) {
        i += 3;
        // A word that only begins like one ("information", "nanometre") is a word.
        if (i < size && text[i].isLetter())
            return false;
        value = isNan ? std::numeric_limits<double>::quiet_NaN()
                      : (negative ? -1 : 1) * std::numeric_limits<double>::infinity();
        at = i;
        return true;
    }

    qsizetype digits = 0;
    for (; i < size && isAsciiDigit(text[i]); ++i)
        ++digits;
    if (i < size && text[i] == QLatin1Char('.')) {
        for (++i; i < size && isAsciiDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (i < size && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < size && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        qsizetype exponentDigits = 0;
        for (; i < size && isAsciiDigit(text[i]); ++i)
            ++exponentDigits;
        // An exponent mark without digits spoils the whole number, as in the stream.
        if (exponentDigits == 0)
            return false;
    }

    bool inRange = false;
    value = QLocale::c().toDouble(QStringView(text).mid(start, i - start), &inRange);
    if (!inRange)
        return false;
    at = i;
    return true;
}

} // namespace

void RangeVariableFilter::textChanged()
{
    // Only the form's values box calls: its form is loaded.
    const RangeVariableForm::Calls* form = valuesEdit ? RangeVariableForm::reach() : nullptr;
    if (!form)
        return;
    pastedText = form->valuesText(*this);
    parsePastedText();
}

void RangeVariableFilter::parsePastedText()
{
    // White space of any kind separates; the first piece that is not a number ends the
    // list. A number needs no white space after it, so "2,5" gives 2 and "1-2" gives 1
    // and -2. Only numbers actually read are kept: a sign or an exponent cut off by the
    // end of the text adds nothing.
    pastedValues.clear();
    const QString text = pastedText;
    qsizetype at = 0;
    while (true) {
        while (at < text.size() && text[at].isSpace())
            ++at;
        double value = 0;
        if (at == text.size() || !readNumber(text, at, value))
            break;
        pastedValues.append(value);
    }
}

void RangeVariableFilter::assignPastedValues(VariableMap& variables)
{
    Variable result;
    if (variableType == AveragedOverY)
        result = Variable::col(pastedValues);
    else if (variableType == SingleValue)
        result = Variable::simpleValue(pastedValues.isEmpty() ? 0.0 : pastedValues.first());
    else
        result = Variable::row(pastedValues);
    variables.insert(variableName, result);
}

// ---------------------------------------------------------------------------
// XML record

void RangeVariableFilter::serializeToXml(QXmlStreamWriter* writer, const QString& tagName)
{
    using Record = RangeVariableRecord;
    writer->writeStartElement(tagName);
    RecordText::writeAttribute(writer, Record::nameAttribute(), variableName);
    RecordText::writeExpressionAttribute(writer, Record::rangeAttribute(), rangeParser);
    RecordText::writeExpressionAttribute(writer, Record::expressionAttribute(), valueParser);
    RecordText::writeIntAttribute(writer, Record::typeAttribute(), variableType);
    // Without these two a filter that takes typed numbers would lose them on a save.
    if (definitionType != AverageData)
        RecordText::writeIntAttribute(writer, Record::definitionAttribute(), definitionType);
    if (!pastedText.isEmpty())
        RecordText::writeTextElement(writer, Record::pastedElement(), pastedText);
    writer->writeEndElement();
}

void RangeVariableFilter::unserializeFromXml(QXmlStreamReader* reader)
{
    using Record = RangeVariableRecord;
    RecordText::readStringAttribute(reader, Record::nameAttribute(), variableName);
    RecordText::readExpressionAttribute(reader, Record::rangeAttribute(), rangeParser);
    RecordText::readExpressionAttribute(reader, Record::expressionAttribute(), valueParser);

    int candidate = 0;
    RecordText::readIntAttribute(reader, Record::typeAttribute(), candidate);
    if (candidate >= AveragedOverX && candidate <= SingleValue)
        variableType = candidate;

    int definition = definitionType;
    if (RecordText::readIntAttribute(reader, Record::definitionAttribute(), definition) &&
        (definition == AverageData || definition == PastedValues))
        definitionType = definition;

    const QString pasted = Record::pastedElement();
    while (RecordText::nextChildElement(reader, pasted) == pasted) {
        pastedText = reader->readElementText();
        parsePastedText();
    }
}

// serializeAttributes(), serializeComponents() and unserializeAttribute() keep Model's
// defaults, which do nothing: the element is written and read whole above.

void RangeVariableFilter::unserializeComponent(QXmlStreamReader* reader)
{
    RecordText::nextChildElement(reader, QSet<QString>());
}

// ---------------------------------------------------------------------------
// Settings form

QWidget* RangeVariableFilter::createWidget()
{
    const RangeVariableForm::Calls* form = RangeVariableForm::reach();
    return form ? form->build(*this) : nullptr;
}

void RangeVariableFilter::changeDefinitionType()
{
    // Only the form's selector calls: its form is loaded.
    if (const RangeVariableForm::Calls* form = RangeVariableForm::reach())
        form->showRowsOfSelectedSource(*this);
}

void RangeVariableFilter::takeFormValues()
{
    // Without an open form nothing is loaded.
    if (settingsWidget.isNull())
        return;
    if (const RangeVariableForm::Calls* form = RangeVariableForm::reach())
        form->takeValues(*this);
}

void RangeVariableFilter::offerVariables(const VariableMap&) {}

// ---------------------------------------------------------------------------
// Description

QVector<qint64> RangeVariableFilter::selectedCounts() const
{
    return lastCounts;
}

FilterDescription::NanCounts RangeVariableFilter::nanCounts() const
{
    return lastNans;
}

QStringList RangeVariableFilter::attributes() const
{
    using Record = RangeVariableRecord;
    return {Record::nameAttribute(), Record::rangeAttribute(), Record::expressionAttribute(),
            Record::typeAttribute(), Record::definitionAttribute()};
}

QStringList RangeVariableFilter::elements() const
{
    return {RangeVariableRecord::pastedElement()};
}

QVector<FilterDescription::Expression> RangeVariableFilter::expressions() const
{
    const QStringList grid = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    return {{RangeVariableRecord::rangeAttribute(), Role::Range, grid, false},
            {RangeVariableRecord::expressionAttribute(), Role::Value, grid, false}};
}

QString RangeVariableFilter::definedVariable() const
{
    return variableName;
}

FilterDescription::Averaging RangeVariableFilter::averaging() const
{
    using Record = RangeVariableRecord;
    Averaging averaging;
    averaging.checks = definitionType == PastedValues ? Checks(Check::TypedNumbers)
                                                      : Check::EmptySlices | Check::NanAveraged;
    averaging.slices = variableType == AveragedOverX   ? Slices::PerY
                       : variableType == AveragedOverY ? Slices::PerX
                                                       : Slices::None;
    averaging.averaged = {
        {Record::definitionAttribute(), Record::text(Record::Definition::Averaged)}};
    averaging.oneNumber = {{Record::typeAttribute(), Record::text(Record::Type::Single)}};
    averaging.everyNumber = {
        {Record::typeAttribute(), Record::text(Record::Type::Row)},
        {Record::definitionAttribute(), Record::text(Record::Definition::Typed)}};
    averaging.numbersElement = Record::pastedElement();
    // A mean keeps the units of what it averages; typed numbers have none we know of.
    averaging.units = definitionType == PastedValues ? ResultUnits::None : ResultUnits::Value;
    return averaging;
}
