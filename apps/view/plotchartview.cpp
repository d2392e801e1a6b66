#include "plotchartview.h"

#include <QChart>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

PlotChartView::PlotChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
}

PlotChartView::~PlotChartView() = default;

void PlotChartView::wheelEvent(QWheelEvent* event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || chart()->series().isEmpty())
        return;
    const double factor = std::pow(0.8, steps);
    const QRectF area = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    // The point under the cursor stays under it.
    QRectF zoomed(at.x() - (at.x() - area.left()) * factor, at.y() - (at.y() - area.top()) * factor,
                  area.width() * factor, area.height() * factor);
    chart()->zoomIn(zoomed);
    event->accept();
}

void PlotChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_last = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void PlotChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panning) {
        const QPointF moved = event->position() - m_last;
        m_last = event->position();
        chart()->scroll(-moved.x(), moved.y());
        event->accept();
    } else {
        QChartView::mouseMoveEvent(event);
    }
    Q_EMIT cursorMoved(event->position());
}

void PlotChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_panning && (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)) {
        m_panning = false;
        unsetCursor();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void PlotChartView::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT resetRequested();
    event->accept();
}

void PlotChartView::leaveEvent(QEvent* event)
{
    Q_EMIT cursorLeft();
    QChartView::leaveEvent(event);
}
