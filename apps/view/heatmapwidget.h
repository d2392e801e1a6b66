#ifndef TOLMARA_HEATMAPWIDGET_H
#define TOLMARA_HEATMAPWIDGET_H

#include "datagrid.h"
#include "drawnrange.h"
#include "heatmapaxis.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

/**
 * The grid as a picture: one cell per point, coloured by z with the viridis map, NaN
 * in grey, drawn over the x and y extent it covers (half-way to its neighbours,
 * HeatMapAxis), so that the axes are linear in their values as a plot's are; the x axis
 * ascending to the right and the y axis ascending upwards, whatever order the grid holds
 * them in; axis names and ticks, a colour bar with its value scale. The wheel zooms about the
 * cursor, dragging pans, a double click shows the whole grid again. Under the cursor the top line
 * reads x, y and z, and cellHovered() says which grid point it is over.
 *
 * A selection (one flag per grid point) is drawn over the cells it holds: hatched,
 * with a dashed black and white outline.
 *
 * With a drawing tool (setTool(), or Shift while panning for a rectangle), dragging
 * draws a band along x, a band along y or a rectangle; rangeDrawn() hands it on with its
 * values rounded to what a pixel tells apart. A drawn range (setDrawnRange()) is
 * outlined in magenta.
 */
class HeatMapWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Tool
    {
        Pan,
        BandX,
        BandY,
        Rectangle
    };

    explicit HeatMapWidget(QWidget* parent = nullptr);
    ~HeatMapWidget() override;

    /** Shows @p grid, whole; @p xName and @p yName label the axes. Drops the selection. */
    void setGrid(const DataGrid& grid, const QString& xName, const QString& yName);
    /** Draws @p mask (x fastest, as the grid's z values) over the grid; empty: none. */
    void setSelection(const QVector<quint8>& mask);
    /** Shows the whole grid. */
    void resetView();
    /** What dragging does: pan, or draw a shape. */
    void setTool(Tool tool);
    Tool tool() const { return m_tool; }
    /** Outlines @p range (none: no outline). */
    void setDrawnRange(const DrawnRange& range);
    const DrawnRange& drawnRange() const { return m_drawn; }
    /**
     * The range of @p shape drawn from @p from to @p to (widget positions), its values
     * rounded to what a pixel of the view tells apart.
     */
    DrawnRange rangeBetween(const QPointF& from, const QPointF& to, DrawnRange::Shape shape) const;

    /** The widget position of the middle of the cell of grid point (@p xIndex, @p yIndex). */
    QPointF cellCentre(int xIndex, int yIndex) const;
    /** The grid point under @p position, as (x index, y index); (-1, -1) outside. */
    QPoint cellAt(const QPointF& position) const;
    /** The widget position of the axis values (@p x, @p y). */
    QPointF positionOf(double x, double y) const;
    /** The axis values (x, y) at the widget position @p position. */
    QPointF valueAt(const QPointF& position) const;
    /** What the picture cannot show of the grid (infinite z values), or empty. */
    QString warning() const { return m_warning; }
    /** The tick labels of the x axis, the y axis and the colour bar, as last drawn. */
    QStringList tickTexts() const { return m_tickTexts; }
    /**
     * The grid point (x index, y index) the cursor was over last, also after it left the
     * picture; (-1, -1) before it was over one of this grid's points.
     */
    QPoint hoveredCell() const { return m_hovered; }
    /** The text of the cursor readout. */
    QString readout() const { return m_readout; }
    /**
     * The part of the grid shown, as fractions of the axes' extents (x ascending, y
     * ascending): (0, 0, 1, 1) is the whole grid.
     */
    QRectF view() const { return m_view; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void readoutChanged(const QString& text);
    /** The cursor moved onto the grid point @p cell (x index, y index). */
    void cellHovered(const QPoint& cell);
    /** A range was drawn with the mouse. */
    void rangeDrawn(const DrawnRange& range);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect plotArea() const;
    // The fraction of the x (y) extent at widget column @p px (row @p py), and back.
    double xFractionAt(double px) const;
    double yFractionAt(double py) const;
    double xPixel(double fraction) const;
    double yPixel(double fraction) const;
    void clampView();
    void updateReadout(const QPointF& position);
    void drawAxes(QPainter& painter, const QRect& area) const;
    void drawColourBar(QPainter& painter, const QRect& area) const;
    void drawRanges(QPainter& painter, const QRect& area) const;
    // NiceTicks::text(value), kept in m_tickTexts.
    QString tickLabel(double value) const;

    DataGrid m_grid;
    QString m_xName;
    QString m_yName;
    // The display columns and rows, ascending axis values.
    HeatMapAxis m_xAxis;
    HeatMapAxis m_yAxis;
    double m_zLow = 0;
    double m_zHigh = 1;
    bool m_hasNaN = false;
    QString m_warning;
    mutable QStringList m_tickTexts;
    // One pixel per cell in display order, row 0 the smallest y.
    QImage m_colours;
    // Selected flags in display order (row-major, row 0 the smallest y); empty: none.
    QVector<quint8> m_selected;
    QRectF m_view;
    QPointF m_dragStart;
    QRectF m_dragView;
    bool m_dragging = false;
    Tool m_tool = Tool::Pan;
    // The shape being drawn (None: no drawing), from where to where.
    DrawnRange::Shape m_drawing = DrawnRange::Shape::None;
    QPointF m_drawFrom;
    QPointF m_drawTo;
    DrawnRange m_drawn;
    QString m_readout;
    // Where the cursor was when the readout was made.
    QPointF m_readoutAt;
    QPoint m_hovered{-1, -1};
};

#endif
