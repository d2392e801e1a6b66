#ifndef TOLMARA_PLOTCHARTVIEW_H
#define TOLMARA_PLOTCHARTVIEW_H

#include <QChartView>
#include <QPointF>

/**
 * The plot's chart view: dragging with the left button zooms into the rectangle drawn,
 * the wheel zooms about the cursor, dragging with the right or middle button pans, a
 * double click shows everything again. Reports the cursor's position in the chart.
 */
class PlotChartView : public QChartView
{
    Q_OBJECT
public:
    explicit PlotChartView(QChart* chart, QWidget* parent = nullptr);
    ~PlotChartView() override;

Q_SIGNALS:
    /** The cursor moved to @p position (widget coordinates); left: outside. */
    void cursorMoved(const QPointF& position);
    void cursorLeft();
    void resetRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_panning = false;
    QPointF m_last;
};

#endif
