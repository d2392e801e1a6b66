#include "transformform.h"

#include "parserwidget.h"
#include "transformfilter.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>

const TransformForm::Calls TransformForm::calls = {
    [](TransformFilter& filter) -> QWidget* { return build(filter); },
    &TransformForm::showVariables,
    &TransformForm::checkEditors,
};

// Linked into the same binary as the filter: no form module to load.
const TransformForm::Calls* TransformForm::reach()
{
    return &calls;
}

QFrame* TransformForm::build(TransformFilter& filter)
{
    auto* frame = new QFrame(nullptr);
    auto* layout = new QFormLayout(nullptr);

    auto* formulaEditor = new ParserWidget(&filter.m_formulaParser);
    layout->addRow(QStringLiteral("Formula (new z)"), formulaEditor);
    auto* rangeEditor = new ParserWidget(&filter.m_rangeParser);
    layout->addRow(QStringLiteral("Range (where z changes)"), rangeEditor);
    // Should the filter go first after all, its editors let go of its parsers.
    QObject::connect(&filter, &QObject::destroyed, formulaEditor, &ParserWidget::detachParser);
    QObject::connect(&filter, &QObject::destroyed, rangeEditor, &ParserWidget::detachParser);

    auto* variables = new QLabel;
    variables->setTextFormat(Qt::PlainText);
    variables->setWordWrap(true);
    variables->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addRow(QStringLiteral("Variables"), variables);
    filter.m_variablesLabel = variables;
    showVariables(filter);

    frame->setLayout(layout);
    return frame;
}

void TransformForm::showVariables(TransformFilter& filter)
{
    if (!filter.m_variablesLabel)
        return;
    QString text = QStringLiteral("x, y, z of each point");
    if (filter.m_offered.isEmpty())
        text += QStringLiteral("\n(the variables of earlier filters are listed once the chain "
                               "has been applied)");
    for (const QString& entry : filter.m_offered)
        text += QLatin1Char('\n') + entry;
    filter.m_variablesLabel->setText(text);
}

void TransformForm::checkEditors(TransformFilter& filter)
{
    if (!filter.m_variablesLabel || !filter.m_variablesLabel->parentWidget())
        return;
    for (ParserWidget* editor :
         filter.m_variablesLabel->parentWidget()->findChildren<ParserWidget*>())
        editor->check();
}
