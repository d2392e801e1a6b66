#include "baselineform.h"

#include "baselinefilter.h"
#include "numbertext.h"
#include "parserwidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

QString latin(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The controls are found again by their object names.
const char methodName[] = "method";
const char degreeName[] = "degree";
const char lamName[] = "lam";
const char pName[] = "p";
const char iterationsName[] = "iterations";
const char alongName[] = "along";
const char outputName[] = "output";
const char problemName[] = "problem";

template <typename Control> Control* control(QWidget* form, const char* name)
{
    return form ? form->findChild<Control*>(QString::fromLatin1(name)) : nullptr;
}

// Shows the rows of the method's parameters only.
void showRows(QWidget* form, BaselineMethod method)
{
    auto* layout = qobject_cast<QFormLayout*>(form->layout());
    if (!layout)
        return;
    const std::vector<std::string_view> keys = BaselineSettings::parameterKeys(method);
    for (const char* name : {degreeName, lamName, pName, iterationsName}) {
        QWidget* widget = control<QWidget>(form, name);
        const bool shown =
            std::find(keys.begin(), keys.end(), std::string_view(name)) != keys.end();
        if (widget)
            layout->setRowVisible(widget, shown);
    }
}

// Takes the parameters the controls show into @p held (the filter's), if they read;
// else marks the form and leaves them as they are.
void takeParameters(BaselineSettings& held, QWidget* form)
{
    BaselineSettings settings = held;
    auto* method = control<QComboBox>(form, methodName);
    if (method)
        BaselineSettings::methodFromName(method->currentText().toStdString(), &settings.method);
    // lam and p are read as the runner reads them; parse() gives the parameters it is
    // not given their defaults, so only those two are taken from what it read.
    std::string error;
    if (settings.method == BaselineMethod::Asls) {
        std::string text;
        for (const char* name : {lamName, pName})
            if (auto* edit = control<QLineEdit>(form, name))
                text += (text.empty() ? "" : ",") + std::string(name) + "=" +
                        edit->text().toStdString();
        BaselineSettings read;
        error = BaselineSettings::parse(settings.method, text, &read);
        settings.lam = read.lam;
        settings.p = read.p;
    }
    if (auto* degree = control<QSpinBox>(form, degreeName))
        settings.degree = degree->value();
    if (auto* iterations = control<QSpinBox>(form, iterationsName))
        settings.iterations = iterations->value();
    // As BaselineFilter::setSettings() takes them; the form calls none of its functions.
    if (error.empty())
        error = settings.check();
    if (error.empty())
        held = settings;
    if (auto* problem = control<QLabel>(form, problemName)) {
        problem->setText(QString::fromStdString(error));
        problem->setVisible(!error.empty());
    }
    showRows(form, held.method);
}

} // namespace

const BaselineForm::Calls BaselineForm::calls = {
    [](BaselineFilter& filter) -> QWidget* { return build(filter); },
    &BaselineForm::showSettings,
    &BaselineForm::checkEditor,
};

// Linked into the same binary as the filter: no form module to load.
const BaselineForm::Calls* BaselineForm::reach()
{
    return &calls;
}

QFrame* BaselineForm::build(BaselineFilter& filter)
{
    auto* frame = new QFrame(nullptr);
    auto* layout = new QFormLayout(nullptr);
    frame->setLayout(layout);

    auto* method = new QComboBox;
    method->setObjectName(QString::fromLatin1(methodName));
    for (std::string_view name : BaselineSettings::methodNames())
        method->addItem(latin(name));
    layout->addRow(QStringLiteral("Method"), method);

    auto* degree = new QSpinBox;
    degree->setObjectName(QString::fromLatin1(degreeName));
    degree->setRange(0, BaselineSettings::maximumDegree);
    layout->addRow(QStringLiteral("Degree"), degree);
    auto* lam = new QLineEdit;
    lam->setObjectName(QString::fromLatin1(lamName));
    lam->setToolTip(QStringLiteral("The stiffness: a finite number above 0"));
    layout->addRow(QStringLiteral("Stiffness (lam)"), lam);
    auto* p = new QLineEdit;
    p->setObjectName(QString::fromLatin1(pName));
    p->setToolTip(QStringLiteral("The weight of points above the curve: between 0 and 1"));
    layout->addRow(QStringLiteral("Asymmetry (p)"), p);
    auto* iterations = new QSpinBox;
    iterations->setObjectName(QString::fromLatin1(iterationsName));
    iterations->setRange(1, 1000000);
    layout->addRow(QStringLiteral("Iterations"), iterations);

    auto* rangeEditor = new ParserWidget(&filter.m_rangeParser);
    layout->addRow(QStringLiteral("Range (points fitted)"), rangeEditor);
    QObject::connect(&filter, &QObject::destroyed, rangeEditor, &ParserWidget::detachParser);

    auto* along = new QComboBox;
    along->setObjectName(QString::fromLatin1(alongName));
    along->addItem(QStringLiteral("x (each y value's row is a spectrum)"),
                   BaselineRecord::alongName(BaselineRecord::Along::X));
    along->addItem(QStringLiteral("y (each x value's column is a spectrum)"),
                   BaselineRecord::alongName(BaselineRecord::Along::Y));
    layout->addRow(QStringLiteral("Spectra along"), along);
    auto* output = new QComboBox;
    output->setObjectName(QString::fromLatin1(outputName));
    output->addItem(QStringLiteral("subtract (z less the baseline)"),
                    BaselineRecord::outputName(BaselineRecord::Output::Subtract));
    output->addItem(QStringLiteral("baseline (the baseline itself)"),
                    BaselineRecord::outputName(BaselineRecord::Output::Baseline));
    layout->addRow(QStringLiteral("Output"), output);

    auto* problem = new QLabel;
    problem->setObjectName(QString::fromLatin1(problemName));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: #b00020"));
    layout->addRow(problem);

    filter.m_form = frame;
    showSettings(filter);

    // The filter outlives the form's use of it: its destruction detaches the editor,
    // and the controls' connections go with the frame.
    BaselineFilter* target = &filter;
    const auto take = [target, frame] { takeParameters(target->m_settings, frame); };
    QObject::connect(method, &QComboBox::currentIndexChanged, frame, take);
    QObject::connect(degree, &QSpinBox::valueChanged, frame, take);
    QObject::connect(iterations, &QSpinBox::valueChanged, frame, take);
    QObject::connect(lam, &QLineEdit::textEdited, frame, take);
    QObject::connect(p, &QLineEdit::textEdited, frame, take);
    QObject::connect(along, &QComboBox::currentIndexChanged, frame, [target, along] {
        BaselineRecord::Along value = BaselineRecord::Along::X;
        if (BaselineRecord::alongFromName(along->currentData().toString(), &value))
            target->m_along = value;
    });
    QObject::connect(output, &QComboBox::currentIndexChanged, frame, [target, output] {
        BaselineRecord::Output value = BaselineRecord::Output::Subtract;
        if (BaselineRecord::outputFromName(output->currentData().toString(), &value))
            target->m_output = value;
    });
    QObject::connect(&filter, &QObject::destroyed, frame, [frame] { frame->setEnabled(false); });
    return frame;
}

void BaselineForm::showSettings(BaselineFilter& filter)
{
    auto* form = qobject_cast<QWidget*>(filter.m_form.data());
    if (!form)
        return;
    const BaselineSettings& settings = filter.m_settings;
    const auto set = [](auto* widget, auto apply) {
        if (!widget)
            return;
        const QSignalBlocker blocker(widget);
        apply(widget);
    };
    set(control<QComboBox>(form, methodName), [&](QComboBox* box) {
        box->setCurrentText(latin(BaselineSettings::methodName(settings.method)));
    });
    set(control<QSpinBox>(form, degreeName),
        [&](QSpinBox* box) { box->setValue(settings.degree); });
    set(control<QSpinBox>(form, iterationsName),
        [&](QSpinBox* box) { box->setValue(settings.iterations); });
    set(control<QLineEdit>(form, lamName),
        [&](QLineEdit* edit) { edit->setText(NumberText::shortestText(settings.lam)); });
    set(control<QLineEdit>(form, pName),
        [&](QLineEdit* edit) { edit->setText(NumberText::shortestText(settings.p)); });
    set(control<QComboBox>(form, alongName), [&](QComboBox* box) {
        box->setCurrentIndex(box->findData(BaselineRecord::alongName(filter.m_along)));
    });
    set(control<QComboBox>(form, outputName), [&](QComboBox* box) {
        box->setCurrentIndex(box->findData(BaselineRecord::outputName(filter.m_output)));
    });
    if (auto* problem = control<QLabel>(form, problemName)) {
        problem->clear();
        problem->setVisible(false);
    }
    for (ParserWidget* editor : form->findChildren<ParserWidget*>())
        editor->check();
    showRows(form, settings.method);
}

void BaselineForm::checkEditor(BaselineFilter& filter)
{
    if (!filter.m_form)
        return;
    for (ParserWidget* editor : filter.m_form->findChildren<ParserWidget*>())
        editor->check();
}
