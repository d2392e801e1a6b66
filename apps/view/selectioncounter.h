#ifndef TOLMARA_SELECTIONCOUNTER_H
#define TOLMARA_SELECTIONCOUNTER_H

#include "selectioncount.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

class DataFilter;
class DataGrid;
class ParserWidget;

/**
 * The line under a range editor that says, while the range is typed, how many of the
 * grid's points it selects ("selects 9 of 15 points") and at how many y (or x) values
 * it selects none. It counts with SelectionCount, on a copy of the editor's parser with
 * variables of its own, a short while after the last edit, so the filter and its parsers
 * never change; counted() hands the count on (the heat map draws the same points).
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

    /** The range editor counted for, or null once it is gone. */
    ParserWidget* editor() const;
    /** The last count. */
    const SelectionCount::Result& result() const { return m_result; }

Q_SIGNALS:
    /** A count is done (also one that failed, or found no grid). */
    void counted(const SelectionCount::Result& result);

private:
    void showCount();

    QPointer<ParserWidget> m_editor;
    DataFilter* m_filter;
    const DataGrid* m_grid;
    QTimer m_timer;
    SelectionCount::Result m_result;
};

#endif
