#include "selectioncounter.h"

#include "datafilter.h"
#include "datagrid.h"
#include "filterdescription.h"
#include "filterrecord.h"
#include "labeltext.h"
#include "numbertext.h"
#include "parsertext.h"
#include "parserwidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLayout>
#include <QLineEdit>
#include <QStringList>
#include <QThreadPool>

namespace {

const int namedSlices = 5;

} // namespace

SelectionCounter::SelectionCounter(ParserWidget* editor, DataFilter* filter, const DataGrid* grid)
    : QLabel(editor), m_editor(editor), m_filter(filter), m_grid(grid)
{
    setObjectName(QStringLiteral("selectionCount"));
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setStyleSheet(QStringLiteral("QLabel { color: #4a5866; }"));
    if (editor->layout())
        editor->layout()->addWidget(this);
    m_timer.setSingleShot(true);
    m_timer.setInterval(pause);
    connect(&m_timer, &QTimer::timeout, this, &SelectionCounter::countNow);
    connect(editor->lineEdit(), &QLineEdit::textChanged, this, &SelectionCounter::scheduleCount);
    countNow();
}

SelectionCounter::~SelectionCounter() = default;

ParserWidget* SelectionCounter::editor() const
{
    return m_editor;
}

SelectionCounter* SelectionCounter::attach(QWidget* form, DataFilter* filter, const DataGrid* grid)
{
    auto* layout = form ? qobject_cast<QFormLayout*>(form->layout()) : nullptr;
    if (!layout)
        return nullptr;
    for (ParserWidget* editor : form->findChildren<ParserWidget*>()) {
        auto* label = qobject_cast<QLabel*>(layout->labelForField(editor));
        if (label && label->text() == QLatin1String("Range definition"))
            return new SelectionCounter(editor, filter, grid);
    }
    return nullptr;
}

void SelectionCounter::scheduleCount()
{
    m_timer.start();
}

void SelectionCounter::countNow()
{
    m_timer.stop();
    SelectionCount::Result result;
    result.total = qint64(m_grid->xCount()) * m_grid->yCount();
    if (m_editor && m_editor->parser() && result.total > 0)
        result = SelectionCount::count(*m_grid, *m_editor->parser());
    m_result = result;
    startStatistics();
    showCount();
    Q_EMIT counted(m_result);
}

QString SelectionCounter::valueExpression() const
{
    const FilterDescription* description = FilterDescription::of(m_filter);
    if (!description)
        return QString();
    for (const FilterDescription::Expression& expression : description->expressions()) {
        if (expression.role == FilterDescription::Role::Value)
            return ParserText::typed(FilterRecord::of(*m_filter).value(expression.attribute));
    }
    return QString();
}

void SelectionCounter::startStatistics()
{
    const int generation = ++*m_generation;
    m_statistics = SelectionStatistics::Result();
    m_pending = false;
    m_valueExpression = valueExpression();
    if (!m_result.ok || m_result.selected == 0 || m_valueExpression.trimmed().isEmpty())
        return;
    // At once where that is quick; what takes longer goes to a worker.
    QElapsedTimer timer;
    timer.start();
    const SelectionStatistics::Result quick =
        SelectionStatistics::compute(*m_grid, m_result.mask, m_valueExpression,
                                     [&timer] { return timer.elapsed() > statisticsPause; });
    if (quick.ok || !quick.error.isEmpty()) {
        m_statistics = quick;
        Q_EMIT statisticsReady(m_statistics);
        return;
    }
    m_pending = true;
    const DataGrid grid = *m_grid;
    const QVector<quint8> mask = m_result.mask;
    const QString expression = m_valueExpression;
    const std::shared_ptr<std::atomic<int>> current = m_generation;
    const QPointer<SelectionCounter> self(this);
    QThreadPool::globalInstance()->start([=] {
        const SelectionStatistics::Result result = SelectionStatistics::compute(
            grid, mask, expression, [&] { return current->load() != generation; });
        if (current->load() != generation)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, current, generation, result] {
                if (self && current->load() == generation)
                    self->takeStatistics(result);
            },
            Qt::QueuedConnection);
    });
}

void SelectionCounter::takeStatistics(const SelectionStatistics::Result& statistics)
{
    m_pending = false;
    m_statistics = statistics;
    showCount();
    Q_EMIT statisticsReady(m_statistics);
}

QString SelectionCounter::statisticsText() const
{
    return m_statistics.text(LabelText::of(m_valueExpression, 60));
}

void SelectionCounter::showCount()
{
    const SelectionCount::Result& result = m_result;
    if (!result.ok) {
        // The editor shows what is wrong with the expression.
        setText(QString());
        hide();
        return;
    }
    // As a function of y the slices are the y values, as a function of x the x values;
    // the filter's kind says which.
    const FilterDescription* description = FilterDescription::of(m_filter);
    const FilterDescription::Slices slices =
        description ? description->averaging().slices : FilterDescription::Slices::None;
    const bool overX = slices == FilterDescription::Slices::PerY;
    const bool overY = slices == FilterDescription::Slices::PerX;

    QString text = result.text();
    if (overX || overY) {
        const QVector<double> axis = overY ? m_grid->xValues() : m_grid->yValues();
        const QVector<qint64>& perSlice = overY ? result.perX : result.perY;
        QStringList empty;
        int emptyCount = 0;
        for (int s = 0; s < int(perSlice.size()); ++s) {
            if (perSlice[s] != 0)
                continue;
            if (++emptyCount <= namedSlices)
                empty << NumberText::shortestText(axis[s]);
        }
        if (emptyCount > namedSlices)
            empty << QStringLiteral("…");
        const QString letter = overY ? QStringLiteral("x") : QStringLiteral("y");
        if (emptyCount > 0 && result.selected > 0)
            text += QStringLiteral("; none at %1 of %2 %3 values (%4), whose values are 0")
                        .arg(emptyCount)
                        .arg(perSlice.size())
                        .arg(letter, empty.join(QStringLiteral(", ")));
    }
    if (result.selected == 0)
        text += QStringLiteral(": the variable is 0");
    if (m_pending)
        text += QStringLiteral("\nworking out what it holds…");
    else if (!statisticsText().isEmpty())
        text += QLatin1Char('\n') + statisticsText();
    setText(text);
    show();
}
