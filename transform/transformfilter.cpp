#include "transformfilter.h"

#include "datagrid.h"
#include "expressionlanguage.h"
#include "recordtext.h"
#include "transformfilterfactory.h"
#include "transformform.h"
#include "transformrecord.h"
#include "transformrun.h"
#include "uppervectorstate.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// The expression as typed: the parser's text less the one blank the parser appends.
QString typedText(const mu::Parser& parser)
{
    return RecordText::typedExpression(QString::fromStdString(parser.GetExpr()));
}

} // namespace

TransformFilter::TransformFilter() : QObject(nullptr), DataFilter(new TransformFilterFactory)
{
    ExpressionLanguage::configure(m_formulaParser);
    ExpressionLanguage::configure(m_rangeParser);
    m_formulaParser.SetExpr("z");
    m_rangeParser.SetExpr("1");
    m_formulaParser.DefineVar("x", &m_x);
    m_formulaParser.DefineVar("y", &m_y);
    m_formulaParser.DefineVar("z", &m_z);
    m_rangeParser.DefineVar("x", &m_x);
    m_rangeParser.DefineVar("y", &m_y);
    m_rangeParser.DefineVar("z", &m_z);
}

TransformFilter::~TransformFilter() = default;

QString TransformFilter::name() const
{
    return QStringLiteral("transform ") + formula();
}

QString TransformFilter::formula() const
{
    return typedText(m_formulaParser);
}

QString TransformFilter::range() const
{
    return typedText(m_rangeParser);
}

void TransformFilter::setFormula(const QString& formula)
{
    m_formulaParser.SetExpr(formula.toStdString());
}

void TransformFilter::setRange(const QString& range)
{
    m_rangeParser.SetExpr(range.toStdString());
}

// ---------------------------------------------------------------------------
// Applying

void TransformFilter::noteVariables(const VariableMap& variables)
{
    QStringList offered;
    m_offeredNames.clear();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (!ExpressionLanguage::canBindVariable(m_formulaParser, it.key()))
            continue;
        m_offeredNames.push_back(it.key().toStdString());
        const Variable& value = it.value();
        if (value.kind() == Variable::Single)
            offered << QStringLiteral("%1: single value").arg(it.key());
        else
            offered << QStringLiteral("%1: %2, %3 values")
                           .arg(it.key(), value.kind() == Variable::Row ? QStringLiteral("f(y)")
                                                                        : QStringLiteral("f(x)"))
                           .arg(value.values().size());
    }
    m_offered = offered;
    // Without an open form nothing is loaded.
    if (m_variablesLabel.isNull())
        return;
    if (const TransformForm::Calls* form = TransformForm::reach())
        form->showVariables(*this);
}

void TransformFilter::offerToEditors()
{
    for (mu::Parser* parser : {&m_formulaParser, &m_rangeParser}) {
        const mu::varmap_type bound = parser->GetVar();
        for (const std::string& name : m_offeredNames)
            if (bound.count(name) == 0)
                parser->DefineVar(name, &m_slots[name]);
    }
    if (m_variablesLabel.isNull())
        return;
    if (const TransformForm::Calls* form = TransformForm::reach())
        form->checkEditors(*this);
}

void TransformFilter::apply(const DataGrid& grid, VariableMap& variables)
{
    // A host taking over the form's values applies the filter to an empty grid with an
    // empty table, which says nothing of the table the filter will see: the names
    // offered stay.
    if (grid.xCount() > 0 || grid.yCount() > 0 || !variables.isEmpty())
        noteVariables(variables);
    try {
        TransformRun(m_formulaParser, m_rangeParser, m_x, m_y, m_z, m_slots).check(grid, variables);
    } catch (...) {
        offerToEditors();
        throw;
    }
    offerToEditors();
}

DataGrid TransformFilter::transformGrid(const DataGrid& grid, const VariableMap& variables)
{
    noteVariables(variables);
    UpperVectorState::clear();
    DataGrid result;
    try {
        result = TransformRun(m_formulaParser, m_rangeParser, m_x, m_y, m_z, m_slots)
                     .run(grid, variables);
    } catch (...) {
        offerToEditors();
        throw;
    }
    offerToEditors();
    return result;
}

void TransformFilter::takeFormValues() {}

void TransformFilter::offerVariables(const VariableMap& variables)
{
    noteVariables(variables);
    offerToEditors();
}

// ---------------------------------------------------------------------------
// Description

QStringList TransformFilter::attributes() const
{
    return {TransformRecord::formulaAttribute(), TransformRecord::rangeAttribute()};
}

QStringList TransformFilter::elements() const
{
    return {};
}

QVector<FilterDescription::Expression> TransformFilter::expressions() const
{
    const QStringList grid = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    return {{TransformRecord::formulaAttribute(), Role::Formula, grid, true},
            {TransformRecord::rangeAttribute(), Role::Range, grid, true}};
}

QString TransformFilter::definedVariable() const
{
    return QString();
}

FilterDescription::Averaging TransformFilter::averaging() const
{
    // It averages nothing and takes no numbers: none of those checks apply.
    return Averaging();
}

// ---------------------------------------------------------------------------
// XML record

void TransformFilter::serializeToXml(QXmlStreamWriter* writer, const QString& tagName)
{
    writer->writeStartElement(tagName);
    RecordText::writeExpressionAttribute(writer, TransformRecord::formulaAttribute(),
                                         m_formulaParser);
    RecordText::writeExpressionAttribute(writer, TransformRecord::rangeAttribute(), m_rangeParser);
    writer->writeEndElement();
}

void TransformFilter::serializeAttributes(QXmlStreamWriter*) {}

void TransformFilter::serializeComponents(QXmlStreamWriter*) {}

void TransformFilter::unserializeFromXml(QXmlStreamReader* reader)
{
    RecordText::readExpressionAttribute(reader, TransformRecord::formulaAttribute(),
                                        m_formulaParser);
    RecordText::readExpressionAttribute(reader, TransformRecord::rangeAttribute(), m_rangeParser);
    // Children are not ours: walk past them to the element's end tag.
    RecordText::nextChildElement(reader, QSet<QString>());
}

void TransformFilter::unserializeAttribute(const QXmlStreamAttribute&) {}

void TransformFilter::unserializeComponent(QXmlStreamReader* reader)
{
    RecordText::nextChildElement(reader, QSet<QString>());
}

// ---------------------------------------------------------------------------
// Settings form

QWidget* TransformFilter::createWidget()
{
    const TransformForm::Calls* form = TransformForm::reach();
    return form ? form->build(*this) : nullptr;
}
