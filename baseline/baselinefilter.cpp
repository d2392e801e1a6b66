#include "baselinefilter.h"

#include "baselinefilterfactory.h"
#include "baselinefitter.h"
#include "baselineform.h"
#include "baselinerange.h"
#include "datagrid.h"
#include "escapedtext.h"
#include "expressionlanguage.h"
#include "numbertext.h"
#include "recordtext.h"
#include "uppervectorstate.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <stdexcept>

namespace {

QString latin(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

BaselineFilter::BaselineFilter() : QObject(nullptr), DataFilter(new BaselineFilterFactory)
{
    ExpressionLanguage::configure(m_rangeParser);
    m_rangeParser.SetExpr("1");
    m_rangeParser.DefineVar("x", &m_x);
    m_rangeParser.DefineVar("y", &m_y);
    m_rangeParser.DefineVar("z", &m_z);
}

BaselineFilter::~BaselineFilter() = default;

QString BaselineFilter::name() const
{
    return QStringLiteral("baseline ") + latin(BaselineSettings::methodName(m_settings.method));
}

std::string BaselineFilter::setSettings(const BaselineSettings& settings)
{
    std::string error = settings.check();
    if (error.empty())
        m_settings = settings;
    return error;
}

QString BaselineFilter::range() const
{
    return RecordText::typedExpression(QString::fromStdString(m_rangeParser.GetExpr()));
}

void BaselineFilter::setRange(const QString& range)
{
    m_rangeParser.SetExpr(range.toStdString());
}

// ---------------------------------------------------------------------------
// Applying

void BaselineFilter::noteVariables(const VariableMap& variables)
{
    m_offeredNames.clear();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        if (ExpressionLanguage::canBindVariable(m_rangeParser, it.key()))
            m_offeredNames.push_back(it.key().toStdString());
}

void BaselineFilter::offerToEditor()
{
    const mu::varmap_type bound = m_rangeParser.GetVar();
    for (const std::string& name : m_offeredNames)
        if (bound.count(name) == 0)
            m_rangeParser.DefineVar(name, &m_slots[name]);
    // Without an open form nothing is loaded.
    if (m_form.isNull())
        return;
    if (const BaselineForm::Calls* form = BaselineForm::reach())
        form->checkEditor(*this);
}

void BaselineFilter::apply(const DataGrid& grid, VariableMap& variables)
{
    if (grid.xCount() > 0 || grid.yCount() > 0 || !variables.isEmpty())
        noteVariables(variables);
    try {
        BaselineRange(m_rangeParser, m_x, m_y, m_z, m_slots).check(grid, variables);
    } catch (...) {
        offerToEditor();
        throw;
    }
    offerToEditor();
}

void BaselineFilter::fitSpectra(const DataGrid& grid, const VariableMap& variables,
                                QVector<double>& out)
{
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    std::vector<unsigned char> mask;
    const bool masked =
        BaselineRange(m_rangeParser, m_x, m_y, m_z, m_slots).select(grid, variables, &mask);
    const bool alongX = m_along == BaselineRecord::Along::X;
    const int spectra = alongX ? ny : nx;
    const int points = alongX ? nx : ny;
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    const double* coordinates = alongX ? xs.constData() : ys.constData();
    const double* z = grid.zData();

    BaselineFitter fitter(m_settings);
    // Along y a column is gathered into these, fitted, and scattered back.
    std::vector<double> values(alongX ? 0 : std::size_t(points));
    std::vector<unsigned char> flags(alongX || !masked ? 0 : std::size_t(points));
    std::vector<double> baseline(alongX ? 0 : std::size_t(points));
    const bool subtract = m_output == BaselineRecord::Output::Subtract;
    for (int s = 0; s < spectra; ++s) {
        std::string error;
        if (alongX) {
            const qsizetype start = qsizetype(nx) * s;
            double* target = out.data() + start;
            error = fitter.fit(coordinates, z + start, masked ? mask.data() + start : nullptr,
                               std::size_t(nx), target);
            if (error.empty() && subtract)
                for (int i = 0; i < nx; ++i)
                    target[i] = z[start + i] - target[i];
        } else {
            for (int j = 0; j < ny; ++j) {
                const qsizetype p = qsizetype(nx) * j + s;
                values[std::size_t(j)] = z[p];
                if (masked)
                    flags[std::size_t(j)] = mask[std::size_t(p)];
            }
            error = fitter.fit(coordinates, values.data(), masked ? flags.data() : nullptr,
                               std::size_t(ny), baseline.data());
            if (error.empty())
                for (int j = 0; j < ny; ++j) {
                    const double b = baseline[std::size_t(j)];
                    out[qsizetype(nx) * j + s] = subtract ? values[std::size_t(j)] - b : b;
                }
        }
        if (!error.empty())
            throw mu::ParserError(
                (spectrumName(grid, alongX, s) + QStringLiteral(": ")).toStdString() + error);
    }
}

QString BaselineFilter::spectrumName(const DataGrid& grid, bool alongX, int index)
{
    return alongX ? QStringLiteral("the spectrum at y = %1 (row %2 of %3)")
                        .arg(NumberText::shortestText(grid.yValues()[index]))
                        .arg(index + 1)
                        .arg(grid.yCount())
                  : QStringLiteral("the spectrum at x = %1 (column %2 of %3)")
                        .arg(NumberText::shortestText(grid.xValues()[index]))
                        .arg(index + 1)
                        .arg(grid.xCount());
}

DataGrid BaselineFilter::transformGrid(const DataGrid& grid, const VariableMap& variables)
{
    noteVariables(variables);
    UpperVectorState::clear();
    QVector<double> z(qsizetype(grid.xCount()) * grid.yCount());
    try {
        fitSpectra(grid, variables, z);
    } catch (...) {
        offerToEditor();
        throw;
    }
    offerToEditor();
    DataGrid result(grid.xValues(), grid.yValues(), z);
    result.setAxisNames(grid.xName(), grid.yName());
    return result;
}

SlicePreview::Along BaselineFilter::previewAlong() const
{
    return m_along == BaselineRecord::Along::X ? Along::X : Along::Y;
}

SlicePreview::Task BaselineFilter::previewTask(const DataGrid& grid, const VariableMap& variables,
                                               Along along, int index)
{
    const bool alongX = along == Along::X;
    const int spectra = alongX ? grid.yCount() : grid.xCount();
    const int points = alongX ? grid.xCount() : grid.yCount();
    const auto failed = [](const QString& message) {
        return [message] { return Preview{{}, message}; };
    };
    if (index < 0 || index >= spectra || points == 0)
        return failed(QStringLiteral("no spectrum %1: the grid has %2 %3")
                          .arg(index + 1)
                          .arg(points == 0 ? 0 : spectra)
                          .arg(alongX ? QStringLiteral("rows") : QStringLiteral("columns")));

    // The range on this spectrum's points, with the names and checks of an apply.
    noteVariables(variables);
    std::vector<unsigned char> flags;
    bool masked = false;
    QString error;
    try {
        masked = BaselineRange(m_rangeParser, m_x, m_y, m_z, m_slots)
                     .selectSlice(grid, variables, alongX, index, &flags);
    } catch (const mu::ParserError& e) {
        error = QString::fromStdString(e.GetMsg());
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    offerToEditor();
    if (!error.isEmpty())
        return failed(QStringLiteral("range: ") + error);

    // The spectrum's axis values and z, copied for the task.
    const QVector<double> axis = alongX ? grid.xValues() : grid.yValues();
    std::vector<double> coordinates(axis.cbegin(), axis.cend());
    std::vector<double> values(static_cast<std::size_t>(points));
    const double* z = grid.zData();
    for (int k = 0; k < points; ++k)
        values[std::size_t(k)] = alongX ? z[qsizetype(grid.xCount()) * index + k]
                                        : z[qsizetype(grid.xCount()) * k + index];
    if (!masked)
        flags.clear();
    const QString where = spectrumName(grid, alongX, index);
    return [settings = m_settings, coordinates = std::move(coordinates), values = std::move(values),
            flags = std::move(flags), where] {
        BaselineFitter fitter(settings);
        QVector<double> baseline(qsizetype(values.size()));
        const std::string failure =
            fitter.fit(coordinates.data(), values.data(), flags.empty() ? nullptr : flags.data(),
                       values.size(), baseline.data());
        if (!failure.empty())
            return Preview{{}, where + QStringLiteral(": ") + QString::fromStdString(failure)};
        return Preview{{Curve{QStringLiteral("baseline"), baseline}}, QString()};
    };
}

void BaselineFilter::takeFormValues() {}

void BaselineFilter::offerVariables(const VariableMap& variables)
{
    noteVariables(variables);
    offerToEditor();
}

// ---------------------------------------------------------------------------
// Description

QStringList BaselineFilter::attributes() const
{
    return BaselineRecord::attributes(m_settings.method);
}

QStringList BaselineFilter::elements() const
{
    return {};
}

QVector<FilterDescription::Expression> BaselineFilter::expressions() const
{
    const QStringList grid = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    return {{BaselineRecord::rangeAttribute(), Role::Range, grid, true}};
}

QString BaselineFilter::definedVariable() const
{
    return QString();
}

FilterDescription::Averaging BaselineFilter::averaging() const
{
    // It averages nothing and takes no typed numbers: none of those checks apply.
    return Averaging();
}

FilterDescription::Fitting BaselineFilter::fitting() const
{
    Fitting fitting;
    fitting.slices = m_along == BaselineRecord::Along::X ? Slices::PerY : Slices::PerX;
    switch (m_settings.method) {
    case BaselineMethod::Poly:
        fitting.points = m_settings.degree + 1;
        fitting.fit = QStringLiteral("a polynomial of degree %1").arg(m_settings.degree);
        break;
    case BaselineMethod::Asls:
        // A one-point spectrum is its own baseline.
        fitting.points = 2;
        fitting.atMostSlice = true;
        fitting.fit = QStringLiteral("asymmetric least squares");
        break;
    case BaselineMethod::Rubberband:
        fitting.points = 1;
        fitting.atMostSlice = true;
        fitting.fit = QStringLiteral("a rubber band");
        break;
    }
    return fitting;
}

// ---------------------------------------------------------------------------
// XML record

void BaselineFilter::serializeToXml(QXmlStreamWriter* writer, const QString& tagName)
{
    writer->writeStartElement(tagName);
    writer->writeAttribute(BaselineRecord::methodAttribute(),
                           latin(BaselineSettings::methodName(m_settings.method)));
    for (const auto& parameter : BaselineRecord::parameters(m_settings))
        writer->writeAttribute(parameter.first, typedParameter(parameter.first, parameter.second));
    RecordText::writeExpressionAttribute(writer, BaselineRecord::rangeAttribute(), m_rangeParser);
    writer->writeAttribute(BaselineRecord::alongAttribute(), BaselineRecord::alongName(m_along));
    writer->writeAttribute(BaselineRecord::outputAttribute(), BaselineRecord::outputName(m_output));
    writer->writeEndElement();
}

QString BaselineFilter::typedParameter(const QString& key, const QString& written) const
{
    // The text read stands as long as it reads as the value the filter holds: "1e5"
    // stays "1e5", and a value changed since is written in the shortest form.
    const auto found = m_typedParameters.constFind(key);
    if (found == m_typedParameters.cend())
        return written;
    BaselineSettings typed = m_settings;
    BaselineSettings canonical = m_settings;
    if (!BaselineSettings::parse(m_settings.method, (key + QLatin1Char('=') + *found).toStdString(),
                                 &typed)
             .empty() ||
        !BaselineSettings::parse(m_settings.method,
                                 (key + QLatin1Char('=') + written).toStdString(), &canonical)
             .empty())
        return written;
    const bool same = typed.degree == canonical.degree && typed.lam == canonical.lam &&
                      typed.p == canonical.p && typed.iterations == canonical.iterations;
    return same ? *found : written;
}

void BaselineFilter::serializeAttributes(QXmlStreamWriter*) {}

void BaselineFilter::serializeComponents(QXmlStreamWriter*) {}

void BaselineFilter::unserializeFromXml(QXmlStreamReader* reader)
{
    const QXmlStreamAttributes attributes = reader->attributes();
    const auto refuse = [](const QString& message) {
        throw std::invalid_argument(message.toStdString());
    };

    BaselineSettings settings;
    if (attributes.hasAttribute(BaselineRecord::methodAttribute())) {
        const QString method = attributes.value(BaselineRecord::methodAttribute()).toString();
        if (!BaselineSettings::methodFromName(method.toStdString(), &settings.method))
            refuse(QString::fromStdString(
                BaselineSettings::unknownMethodMessage(EscapedText::of(method).toStdString())));
    }
    // The other attributes are the method's parameters, read as the runner's text.
    const QStringList fixed{BaselineRecord::methodAttribute(), BaselineRecord::rangeAttribute(),
                            BaselineRecord::alongAttribute(), BaselineRecord::outputAttribute()};
    std::string parameters;
    QHash<QString, QString> typed;
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString key = attribute.qualifiedName().toString();
        if (fixed.contains(key))
            continue;
        const QString value = attribute.value().toString();
        if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('=')))
            refuse(QStringLiteral("%1 parameter %2=\"%3\": not a number")
                       .arg(latin(BaselineSettings::methodName(settings.method)),
                            EscapedText::of(key), EscapedText::of(value)));
        typed.insert(key, value);
        parameters += (parameters.empty() ? "" : ",") + EscapedText::of(key).toStdString() + "=" +
                      EscapedText::of(value).toStdString();
    }
    const std::string error = BaselineSettings::parse(settings.method, parameters, &settings);
    if (!error.empty())
        refuse(QString::fromStdString(error));

    BaselineRecord::Along along = BaselineRecord::Along::X;
    if (attributes.hasAttribute(BaselineRecord::alongAttribute())) {
        const QString text = attributes.value(BaselineRecord::alongAttribute()).toString();
        if (!BaselineRecord::alongFromName(text, &along))
            refuse(BaselineRecord::unknownAlongMessage(text));
    }
    BaselineRecord::Output output = BaselineRecord::Output::Subtract;
    if (attributes.hasAttribute(BaselineRecord::outputAttribute())) {
        const QString text = attributes.value(BaselineRecord::outputAttribute()).toString();
        if (!BaselineRecord::outputFromName(text, &output))
            refuse(BaselineRecord::unknownOutputMessage(text));
    }

    m_settings = settings;
    m_typedParameters = typed;
    m_along = along;
    m_output = output;
    RecordText::readExpressionAttribute(reader, BaselineRecord::rangeAttribute(), m_rangeParser);
    // Children are not ours: walk past them to the element's end tag.
    RecordText::nextChildElement(reader, QSet<QString>());
    if (m_form.isNull())
        return;
    if (const BaselineForm::Calls* form = BaselineForm::reach())
        form->showSettings(*this);
}

void BaselineFilter::unserializeAttribute(const QXmlStreamAttribute&) {}

void BaselineFilter::unserializeComponent(QXmlStreamReader* reader)
{
    RecordText::nextChildElement(reader, QSet<QString>());
}

// ---------------------------------------------------------------------------
// Settings form

QWidget* BaselineFilter::createWidget()
{
    // The form records itself in m_form.
    const BaselineForm::Calls* form = BaselineForm::reach();
    return form ? form->build(*this) : nullptr;
}
