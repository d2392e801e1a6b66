#ifndef TOLMARA_SELECTIONCOUNTER_H
#define TOLMARA_SELECTIONCOUNTER_H

#include "selectioncount.h"
#include "selectionstatistics.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

class DataFilter;
class DataGrid;
class ParserWidget;

/**
 * The line under a range editor that says, while the range is typed, how many of the
 * grid's points it selects ("selects 9 of 15 points") and at how many y (or x) values
 * it selects none. It counts with SelectionCount, on a copy of the editor's parser with
 * variables of its own, a short while after the last edit, so the filter and its parsers
 * never change; counted() hands the count on (the heat map draws the same points).
 *
 * Beside the count, what the selection holds: the mean, minimum and maximum of the
 * filter's value expression (the one its kind's description gives the value role) over
 * the selected points, and the NaN count (SelectionStatistics). Worked out at once where
 * that takes at most statisticsPause milliseconds, otherwise on a worker thread, on copies
 * of the grid and the selection; a newer count drops an older one's statistics.
 */
class SelectionCounter : public QLabel
{
    Q_OBJECT
public:
    /**
     * Counts for @p editor, the range editor of @p filter's form, on @p grid, which must
     * outlive the counter; puts itself under the editor (and so goes with the form).
     */
    SelectionCounter(ParserWidget* editor, DataFilter* filter, const DataGrid* grid);
    ~SelectionCounter() override;

    /**
     * A counter under the editor of the row "Range definition" of @p form, the settings
     * form of @p filter; null when the form has no such row.
     */
    static SelectionCounter* attach(QWidget* form, DataFilter* filter, const DataGrid* grid);

    /** Counts again after the usual pause, as after an edit. */
    void scheduleCount();
    /** Counts at once. */
    void countNow();

    /** The pause after the last edit before counting, in milliseconds. */
    static constexpr int pause = 250;
    /** The longest the statistics are worked out on the UI thread, in milliseconds. */
    static constexpr int statisticsPause = 50;

    /** The range editor counted for, or null once it is gone. */
    ParserWidget* editor() const;
    /** The last count. */
    const SelectionCount::Result& result() const { return m_result; }
    /** The statistics of the last count, once worked out; not ok before. */
    const SelectionStatistics::Result& statistics() const { return m_statistics; }
    /** Their line, "z: mean 0.31, min 0.02, max 0.63", or empty. */
    QString statisticsText() const;
    /** True while the statistics are worked out on a worker thread. */
    bool statisticsPending() const { return m_pending; }

Q_SIGNALS:
    /** A count is done (also one that failed, or found no grid). */
    void counted(const SelectionCount::Result& result);
    /** The statistics of the last count are worked out. */
    void statisticsReady(const SelectionStatistics::Result& statistics);

private:
    void showCount();
    // The value expression of the filter as it stands, or empty when it has none.
    QString valueExpression() const;
    void startStatistics();
    void takeStatistics(const SelectionStatistics::Result& statistics);

    QPointer<ParserWidget> m_editor;
    DataFilter* m_filter;
    const DataGrid* m_grid;
    QTimer m_timer;
    SelectionCount::Result m_result;
    SelectionStatistics::Result m_statistics;
    QString m_valueExpression;
    bool m_pending = false;
    // Counts up with each count; a worker whose number is no longer current stops.
    std::shared_ptr<std::atomic<int>> m_generation = std::make_shared<std::atomic<int>>(0);
};

#endif
