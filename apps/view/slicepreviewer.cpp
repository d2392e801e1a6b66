#include "slicepreviewer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

SlicePreviewer::SlicePreviewer(QObject* parent) : QObject(parent) {}

SlicePreviewer::~SlicePreviewer() = default;

void SlicePreviewer::request(SlicePreview::Task task)
{
    ++m_generation;
    if (!task) {
        m_waiting = nullptr;
        return;
    }
    if (m_running)
        m_waiting = std::move(task);
    else
        start(std::move(task));
}

void SlicePreviewer::cancel()
{
    ++m_generation;
    m_waiting = nullptr;
}

void SlicePreviewer::start(SlicePreview::Task task)
{
    m_running = true;
    const int generation = m_generation;
    const QPointer<SlicePreviewer> self(this);
    // The task holds copies of what it reads; its outcome comes back on the UI thread.
    QThreadPool::globalInstance()->start([self, generation, task = std::move(task)] {
        const SlicePreview::Preview preview = task();
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, preview] {
                if (self)
                    self->finished(generation, preview);
            },
            Qt::QueuedConnection);
    });
}

void SlicePreviewer::finished(int generation, const SlicePreview::Preview& preview)
{
    m_running = false;
    if (m_waiting) {
        SlicePreview::Task next = std::move(m_waiting);
        m_waiting = nullptr;
        start(std::move(next));
        return;
    }
    if (generation == m_generation)
        Q_EMIT ready(preview);
}
