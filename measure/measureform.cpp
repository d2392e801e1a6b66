#include "measureform.h"

#include "measurefilter.h"
#include "measurestatistic.h"
#include "parserwidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>

const MeasureForm::Calls MeasureForm::calls = {
    [](MeasureFilter& filter) -> QWidget* { return build(filter); },
    &MeasureForm::takeValues,
};

// Linked into the same binary as the filter: no form module to load.
const MeasureForm::Calls* MeasureForm::reach()
{
    return &calls;
}

QFrame* MeasureForm::build(MeasureFilter& filter)
{
    auto* frame = new QFrame(nullptr);
    auto* layout = new QFormLayout(nullptr);

    auto* nameEdit = new QLineEdit(filter.m_name);
    layout->addRow(QStringLiteral("Variable name"), nameEdit);

    auto* statistic = new QComboBox;
    for (const std::string& name : MeasureStatistic::names())
        statistic->addItem(QString::fromStdString(name));
    // A stored name that is none of ours stays what it is until changed.
    if (statistic->findText(filter.m_statistic) < 0)
        statistic->addItem(filter.m_statistic);
    statistic->setCurrentIndex(statistic->findText(filter.m_statistic));
    layout->addRow(QStringLiteral("Statistic"), statistic);

    auto* type = new QComboBox;
    type->addItem(QStringLiteral("Measured along x, per y value (i.e. f(y))"));
    type->addItem(QStringLiteral("Measured along y, per x value (i.e. f(x))"));
    type->addItem(QStringLiteral("Single value, over the whole grid"));
    type->setCurrentIndex(filter.m_type);
    layout->addRow(QStringLiteral("Variable type"), type);

    auto* separator = new QFrame(nullptr);
    separator->setFrameStyle(QFrame::HLine);
    layout->addRow(separator);

    auto* rangeEditor = new ParserWidget(&filter.m_rangeParser);
    layout->addRow(QStringLiteral("Range definition"), rangeEditor);
    auto* valueEditor = new ParserWidget(&filter.m_valueParser);
    layout->addRow(QStringLiteral("Value to measure"), valueEditor);
    // Should the filter go first after all, its editors let go of its parsers.
    QObject::connect(&filter, &QObject::destroyed, rangeEditor, &ParserWidget::detachParser);
    QObject::connect(&filter, &QObject::destroyed, valueEditor, &ParserWidget::detachParser);

    filter.m_nameEdit = nameEdit;
    filter.m_statisticSelector = statistic;
    filter.m_typeSelector = type;
    frame->setLayout(layout);
    return frame;
}

void MeasureForm::takeValues(MeasureFilter& filter)
{
    if (filter.m_nameEdit)
        filter.m_name = filter.m_nameEdit->text().trimmed();
    if (filter.m_statisticSelector)
        filter.m_statistic = filter.m_statisticSelector->currentText();
    if (filter.m_typeSelector)
        filter.m_type = filter.m_typeSelector->currentIndex();
}
