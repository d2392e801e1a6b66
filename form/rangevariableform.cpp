#include "rangevariableform.h"

#include "parserwidget.h"
#include "rangevariablefilter.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QTextEdit>

namespace {
void setRowVisible(QFormLayout* layout, QWidget* field, bool visible)
{
    field->setVisible(visible);
    if (QWidget* label = layout->labelForField(field))
        label->setVisible(visible);
}
} // namespace

const RangeVariableForm::Calls RangeVariableForm::calls = {
    [](RangeVariableFilter& filter) -> QWidget* { return build(filter); },
    &RangeVariableForm::showRowsOfSelectedSource,
    &RangeVariableForm::takeValues,
    &RangeVariableForm::valuesText,
};

// Linked into the same binary as the filter: no form module to load.
const RangeVariableForm::Calls* RangeVariableForm::reach()
{
    return &calls;
}

QFrame* RangeVariableForm::build(RangeVariableFilter& filter)
{
    // An older form of this filter may still exist; only the newest one drives the slots.
    QObject::disconnect(filter.m_definitionTypeConnection);
    QObject::disconnect(filter.m_valuesConnection);

    auto* frame = new QFrame(nullptr);
    filter.formLayout = new QFormLayout(nullptr);

    filter.nameEdit = new QLineEdit(filter.variableName);
    filter.formLayout->addRow(QStringLiteral("Variable name"), filter.nameEdit);

    filter.typeSelector = new QComboBox;
    filter.typeSelector->addItem(QStringLiteral("Value averaged over Xs (i.e. f(y))"));
    filter.typeSelector->addItem(QStringLiteral("Value averaged over Ys (i.e. f(x))"));
    filter.typeSelector->addItem(QStringLiteral("Single value"));
    filter.typeSelector->setCurrentIndex(filter.variableType);
    filter.formLayout->addRow(QStringLiteral("Variable type"), filter.typeSelector);

    filter.definitionTypeSelector = new QComboBox;
    filter.definitionTypeSelector->addItem(QStringLiteral("Average some data values"));
    filter.definitionTypeSelector->addItem(QStringLiteral("Type or paste values"));
    filter.definitionTypeSelector->setCurrentIndex(filter.definitionType);
    filter.m_definitionTypeConnection =
        QObject::connect(filter.definitionTypeSelector, SIGNAL(currentIndexChanged(int)), &filter,
                         SLOT(changeDefinitionType()));
    filter.formLayout->addRow(QStringLiteral("Assigning value(s)"), filter.definitionTypeSelector);

    auto* separator = new QFrame(nullptr);
    separator->setFrameStyle(QFrame::HLine);
    filter.formLayout->addRow(separator);

    filter.rangeEditor = new ParserWidget(&filter.rangeParser);
    filter.formLayout->addRow(QStringLiteral("Range definition"), filter.rangeEditor);

    filter.valueEditor = new ParserWidget(&filter.valueParser);
    filter.formLayout->addRow(QStringLiteral("Value to average"), filter.valueEditor);

    // Should the filter go first after all, its editors let go of its parsers.
    QObject::connect(&filter, &QObject::destroyed, filter.rangeEditor, &ParserWidget::detachParser);
    QObject::connect(&filter, &QObject::destroyed, filter.valueEditor, &ParserWidget::detachParser);

    filter.valuesEdit = new QTextEdit;
    filter.valuesEdit->setAcceptRichText(false);
    // As plain text: setText() would take a text that looks like markup for markup.
    filter.valuesEdit->setPlainText(filter.pastedText);
    filter.m_valuesConnection =
        QObject::connect(filter.valuesEdit, SIGNAL(textChanged()), &filter, SLOT(textChanged()));
    filter.formLayout->addRow(QStringLiteral("Values"), filter.valuesEdit);

    frame->setLayout(filter.formLayout);
    showRowsOfSelectedSource(filter);
    return frame;
}

void RangeVariableForm::showRowsOfSelectedSource(RangeVariableFilter& filter)
{
    QFormLayout* layout = filter.formLayout;
    if (filter.definitionTypeSelector->currentIndex() == RangeVariableFilter::AverageData) {
        setRowVisible(layout, filter.valuesEdit, false);
        setRowVisible(layout, filter.rangeEditor, true);
        setRowVisible(layout, filter.valueEditor, true);
    } else {
        setRowVisible(layout, filter.rangeEditor, false);
        setRowVisible(layout, filter.valueEditor, false);
        setRowVisible(layout, filter.valuesEdit, true);
    }
}

void RangeVariableForm::takeValues(RangeVariableFilter& filter)
{
    filter.variableName = filter.nameEdit->text().trimmed();
    filter.variableType = filter.typeSelector->currentIndex();
    filter.definitionType = filter.definitionTypeSelector->currentIndex();
}

QString RangeVariableForm::valuesText(RangeVariableFilter& filter)
{
    return filter.valuesEdit->toPlainText();
}
