#include "measurefilter.h"

#include "datagrid.h"
#include "expressionlanguage.h"
#include "measurefilterfactory.h"
#include "measureform.h"
#include "measurerecord.h"
#include "measurerun.h"
#include "measurestatistic.h"
#include "recordtext.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

MeasureFilter::MeasureFilter() : QObject(nullptr), DataFilter(new MeasureFilterFactory)
{
    ExpressionLanguage::configure(m_rangeParser);
    ExpressionLanguage::configure(m_valueParser);
    m_rangeParser.SetExpr("x > 650 and x < 680");
    m_valueParser.SetExpr("z");
    for (mu::Parser* parser : {&m_rangeParser, &m_valueParser}) {
        parser->DefineVar("x", &m_x);
        parser->DefineVar("y", &m_y);
        parser->DefineVar("z", &m_z);
    }
    m_name = QStringLiteral("measure0");
    m_statistic = QString::fromStdString(MeasureStatistic::name(MeasureStatistic::Kind::Mean));
}

MeasureFilter::~MeasureFilter() = default;

QString MeasureFilter::name() const
{
    return QStringLiteral("measure ") + m_name;
}

QString MeasureFilter::range() const
{
    return RecordText::typedExpression(QString::fromStdString(m_rangeParser.GetExpr()));
}

QString MeasureFilter::value() const
{
    return RecordText::typedExpression(QString::fromStdString(m_valueParser.GetExpr()));
}

// ---------------------------------------------------------------------------
// Applying

void MeasureFilter::apply(const DataGrid& grid, VariableMap& variables)
{
    if (!settingsWidget.isNull())
        takeFormValues();
    const std::string statisticName = m_statistic.toStdString();
    const std::optional<MeasureStatistic::Kind> statistic =
        MeasureStatistic::fromName(statisticName);
    if (!statistic)
        throw mu::ParserError(MeasureStatistic::unknownMessage(statisticName));
    if (!m_run)
        m_run = std::make_unique<MeasureRun>(m_rangeParser, m_valueParser, m_x, m_y, m_z);
    const Variable result = m_run->run(grid, *statistic, m_type);
    variables.insert(m_name, result);
}

void MeasureFilter::takeFormValues()
{
    // Without an open form nothing is loaded.
    if (settingsWidget.isNull())
        return;
    if (const MeasureForm::Calls* form = MeasureForm::reach())
        form->takeValues(*this);
}

void MeasureFilter::offerVariables(const VariableMap&) {}

// ---------------------------------------------------------------------------
// Description

QStringList MeasureFilter::attributes() const
{
    using Record = MeasureRecord;
    return {Record::nameAttribute(), Record::rangeAttribute(), Record::expressionAttribute(),
            Record::typeAttribute(), Record::statisticAttribute()};
}

QStringList MeasureFilter::elements() const
{
    return {};
}

QVector<FilterDescription::Expression> MeasureFilter::expressions() const
{
    const QStringList grid = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    return {{MeasureRecord::rangeAttribute(), Role::Range, grid, false},
            {MeasureRecord::expressionAttribute(), Role::Value, grid, false}};
}

QString MeasureFilter::definedVariable() const
{
    return m_name;
}

FilterDescription::Averaging MeasureFilter::averaging() const
{
    using Record = MeasureRecord;
    Averaging averaging;
    // NaN values are left out, so one does not spoil a result; a slice where nothing is
    // left gives NaN, and counting the points kept tells which.
    averaging.checks = Check::NothingKept;
    averaging.slices = m_type == 0 ? Slices::PerY : m_type == 1 ? Slices::PerX : Slices::None;
    averaging.averaged = {
        {Record::statisticAttribute(),
         QString::fromStdString(MeasureStatistic::name(MeasureStatistic::Kind::Count))}};
    averaging.oneNumber = {{Record::typeAttribute(), Record::text(Record::Type::Single)}};
    averaging.units = resultUnits(m_statistic);
    return averaging;
}

FilterDescription::ResultUnits MeasureFilter::resultUnits(const QString& statistic)
{
    using Kind = MeasureStatistic::Kind;
    const std::optional<Kind> kind = MeasureStatistic::fromName(statistic.toStdString());
    if (!kind)
        return ResultUnits::None;
    switch (*kind) {
    case Kind::Mean:
    case Kind::Sum:
    case Kind::Min:
    case Kind::Max:
    case Kind::Median:
    case Kind::Std:
    case Kind::PeakAboveLine:
        return ResultUnits::Value;
    case Kind::Integral:
    case Kind::IntegralAboveLine:
        return ResultUnits::ValueTimesAxis;
    case Kind::Count:
    case Kind::Argmax:
    case Kind::Argmin:
        break;
    }
    // A count has no units, and a position those of an axis, which the result's
    // description cannot say.
    return ResultUnits::None;
}

// ---------------------------------------------------------------------------
// XML record

void MeasureFilter::serializeToXml(QXmlStreamWriter* writer, const QString& tagName)
{
    writer->writeStartElement(tagName);
    RecordText::writeAttribute(writer, MeasureRecord::nameAttribute(), m_name);
    RecordText::writeExpressionAttribute(writer, MeasureRecord::rangeAttribute(), m_rangeParser);
    RecordText::writeExpressionAttribute(writer, MeasureRecord::expressionAttribute(),
                                         m_valueParser);
    RecordText::writeIntAttribute(writer, MeasureRecord::typeAttribute(), m_type);
    RecordText::writeAttribute(writer, MeasureRecord::statisticAttribute(), m_statistic);
    writer->writeEndElement();
}

void MeasureFilter::unserializeFromXml(QXmlStreamReader* reader)
{
    RecordText::readStringAttribute(reader, MeasureRecord::nameAttribute(), m_name);
    RecordText::readExpressionAttribute(reader, MeasureRecord::rangeAttribute(), m_rangeParser);
    RecordText::readExpressionAttribute(reader, MeasureRecord::expressionAttribute(),
                                        m_valueParser);
    // As a define filter's: missing or unreadable is 0, a number out of range is left.
    int type = 0;
    RecordText::readIntAttribute(reader, MeasureRecord::typeAttribute(), type);
    if (MeasureRecord::typeOfNumber(type))
        m_type = type;
    // Kept as written, whatever it names: applying refuses a name that is none of ours.
    RecordText::readStringAttribute(reader, MeasureRecord::statisticAttribute(), m_statistic);
    // Children are not ours: walk past them to the element's end tag.
    RecordText::nextChildElement(reader, QSet<QString>());
}

void MeasureFilter::unserializeComponent(QXmlStreamReader* reader)
{
    RecordText::nextChildElement(reader, QSet<QString>());
}

// ---------------------------------------------------------------------------
// Settings form

QWidget* MeasureFilter::createWidget()
{
    const MeasureForm::Calls* form = MeasureForm::reach();
    return form ? form->build(*this) : nullptr;
}
