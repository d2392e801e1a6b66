#include "rangevariablefilter.h"

#include "averagingrun.h"
#include "expressionlanguage.h"
#include "rangevariablefilterfactory.h"
#include "rangevariableform.h"
#include "xmlroutines.h"

#include <QFrame>
#include <QTextEdit>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "datagrid.h"

RangeVariableFilter::RangeVariableFilter() : QObject(nullptr), DataFilter(new RangeVariableFilterFactory)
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
    if (settingsWidget)
        takeFormValues();
    if (definitionType == AverageData)
        averageData(grid, variables);
    else
        assignPastedValues(variables);
}

void RangeVariableFilter::averageData(const DataGrid& grid, VariableMap& variables)
{
    rangeParser.DefineVar("x", &currentX);
    valueParser.DefineVar("x", &currentX);
    rangeParser.DefineVar("y", &currentY);
    valueParser.DefineVar("y", &currentY);
    rangeParser.DefineVar("z", &currentZ);
    valueParser.DefineVar("z", &currentZ);

    // The run evaluates each expression only as often as its result can change; its
    // slices are bit for bit those of walking every point.
    AveragingRun run(rangeParser, valueParser, currentX, currentY, currentZ);
    AveragingRun::Slices slices = run.run(grid, variableType == AveragedOverY);
    const QVector<double>& sums = slices.means;
    const QVector<qint32>& counts = slices.counts;

    Variable result;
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
        result = Variable::simpleValue(weighted);
    } else {
        result = Variable::row(sums);
    }
    variables.insert(variableName, result);
}

// ---------------------------------------------------------------------------
// Typed or pasted values

void RangeVariableFilter::textChanged()
{
    pastedText = valuesEdit->toPlainText();
    parsePastedText();
}

void RangeVariableFilter::parsePastedText()
{
    pastedValues.clear();
    QString text = pastedText;
    QTextStream stream(&text, QIODevice::ReadOnly);
    stream.skipWhiteSpace();
    if (stream.atEnd())
        return;
    do {
        if (stream.status() != QTextStream::Ok)
            break;
        double value = 0;
        stream >> value;
        stream.skipWhiteSpace();
        // Only numbers actually read count: text that stops in the middle of a number
        // (a lone sign at the end) reports reading past the end and adds nothing.
        if (stream.status() == QTextStream::Ok)
            pastedValues.append(value);
    } while (!stream.atEnd());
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
    writer->writeStartElement(tagName);
    writer->writeAttribute(QStringLiteral("name"), variableName);
    writeExpressionAttribute(writer, QStringLiteral("range"), rangeParser);
    writeExpressionAttribute(writer, QStringLiteral("expression"), valueParser);
    writeIntAttribute(writer, QStringLiteral("type"), variableType);
    // Without these two a filter that takes typed numbers would lose them on a save.
    if (definitionType != AverageData)
        writeIntAttribute(writer, QStringLiteral("definition"), definitionType);
    if (!pastedText.isEmpty())
        writer->writeTextElement(QStringLiteral("pasted"), pastedText);
    writer->writeEndElement();
}

void RangeVariableFilter::serializeAttributes(QXmlStreamWriter*) {}

void RangeVariableFilter::serializeComponents(QXmlStreamWriter*) {}

void RangeVariableFilter::unserializeFromXml(QXmlStreamReader* reader)
{
    readStringAttribute(reader, QStringLiteral("name"), variableName);
    readExpressionAttribute(reader, QStringLiteral("range"), rangeParser);
    readExpressionAttribute(reader, QStringLiteral("expression"), valueParser);

    int candidate = 0;
    readIntAttribute(reader, QStringLiteral("type"), candidate);
    if (candidate >= AveragedOverX && candidate <= SingleValue)
        variableType = candidate;

    int definition = definitionType;
    if (readIntAttribute(reader, QStringLiteral("definition"), definition) &&
        (definition == AverageData || definition == PastedValues))
        definitionType = definition;

    while (nextChildElement(reader, QStringLiteral("pasted")) == QLatin1String("pasted")) {
        pastedText = reader->readElementText();
        parsePastedText();
    }
}

void RangeVariableFilter::unserializeAttribute(const QXmlStreamAttribute&) {}

void RangeVariableFilter::unserializeComponent(QXmlStreamReader* reader)
{
    nextChildElement(reader, QSet<QString>());
}

// ---------------------------------------------------------------------------
// Settings form

QWidget* RangeVariableFilter::createWidget()
{
    return RangeVariableForm::build(*this);
}

void RangeVariableFilter::changeDefinitionType()
{
    RangeVariableForm::showRowsOfSelectedSource(*this);
}

void RangeVariableFilter::takeFormValues()
{
    RangeVariableForm::takeValues(*this);
}
