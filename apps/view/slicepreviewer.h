#ifndef TOLMARA_SLICEPREVIEWER_H
#define TOLMARA_SLICEPREVIEWER_H

#include "slicepreview.h"

#include <QObject>

/**
 * Runs a filter's slice previews (SlicePreview::Task) off the UI thread, one at a time:
 * a fit of one long spectrum can take tens of milliseconds (docs/performance.md), more
 * than the cursor may wait between two moves. The newest request wins: a task still
 * waiting when a newer one comes is dropped, and so is the outcome of a task that was
 * running then; ready() hands on the outcome of the newest request only.
 */
class SlicePreviewer : public QObject
{
    Q_OBJECT
public:
    explicit SlicePreviewer(QObject* parent = nullptr);
    ~SlicePreviewer() override;

    /** Runs @p task on a worker once the task running now, if any, is done. */
    void request(SlicePreview::Task task);
    /** Drops the waiting task and the outcome of the running one. */
    void cancel();
    /** True from a request() until its outcome is handed on, or cancel(). */
    bool pending() const { return m_running || bool(m_waiting); }

Q_SIGNALS:
    /** The outcome of the newest request. */
    void ready(const SlicePreview::Preview& preview);

private:
    void start(SlicePreview::Task task);
    void finished(int generation, const SlicePreview::Preview& preview);

    SlicePreview::Task m_waiting;
    bool m_running = false;
    // Counts up with each request and cancel; an outcome of an older number is dropped.
    int m_generation = 0;
};

#endif
