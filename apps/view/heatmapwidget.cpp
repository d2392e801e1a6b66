#include "heatmapwidget.h"

#include "colourmap.h"
#include "niceticks.h"
#include "numbertext.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const QColor frameColour(90, 96, 106);
constexpr int colourBarWidth = 14;

} // namespace

HeatMapWidget::HeatMapWidget(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setMouseTracking(true);
}

HeatMapWidget::~HeatMapWidget() = default;

void HeatMapWidget::setGrid(const DataGrid& grid, const QString& xName, const QString& yName)
{
    m_grid = grid;
    m_xName = xName;
    m_yName = yName;
    m_xAxis = HeatMapAxis(grid.xValues());
    m_yAxis = HeatMapAxis(grid.yValues());

    const int nx = grid.xCount();
    const int ny = grid.yCount();
    const double* z = grid.zData();
    m_zLow = qInf();
    m_zHigh = -qInf();
    m_hasNaN = false;
    qint64 infinite = 0;
    for (qint64 k = 0; k < qint64(nx) * ny; ++k) {
        if (std::isfinite(z[k])) {
            m_zLow = std::min(m_zLow, z[k]);
            m_zHigh = std::max(m_zHigh, z[k]);
        } else if (std::isnan(z[k])) {
            m_hasNaN = true;
        } else {
            ++infinite;
        }
    }
    m_warning = infinite == 0 ? QString()
                              : QStringLiteral("The heat map draws %1 infinite z value%2 in the "
                                               "colour of the scale's end: no colour is theirs.")
                                    .arg(infinite)
                                    .arg(infinite == 1 ? QString() : QStringLiteral("s"));
    if (!(m_zLow <= m_zHigh)) {
        m_zLow = 0;
        m_zHigh = 1;
    }
    m_colours = nx > 0 && ny > 0 ? QImage(nx, ny, QImage::Format_RGB32) : QImage();
    for (int r = 0; r < ny && !m_colours.isNull(); ++r) {
        auto* line = reinterpret_cast<QRgb*>(m_colours.scanLine(r));
        const qint64 rowStart = qint64(nx) * m_yAxis.gridIndex(r);
        for (int c = 0; c < nx; ++c) {
            const double v = z[rowStart + m_xAxis.gridIndex(c)];
            if (std::isnan(v))
                line[c] = ColourMap::nanColour();
            else
                line[c] = ColourMap::viridis(NiceTicks::fraction(v, m_zLow, m_zHigh));
        }
    }
    m_selected.clear();
    if (m_hovered.x() >= nx || m_hovered.y() >= ny)
        m_hovered = QPoint(-1, -1);
    resetView();
    // The cursor stays where it was: its line reads the new grid.
    if (!m_readout.isEmpty())
        updateReadout(m_readoutAt);
}

void HeatMapWidget::setSelection(const QVector<quint8>& mask)
{
    const int nx = m_grid.xCount();
    const int ny = m_grid.yCount();
    m_selected.clear();
    if (mask.size() == qint64(nx) * ny && !mask.isEmpty()) {
        m_selected.resize(mask.size());
        for (int r = 0; r < ny; ++r) {
            const qint64 from = qint64(nx) * m_yAxis.gridIndex(r);
            for (int c = 0; c < nx; ++c)
                m_selected[int(qint64(nx) * r + c)] = mask[int(from + m_xAxis.gridIndex(c))];
        }
    }
    update();
}

void HeatMapWidget::resetView()
{
    m_view = QRectF(0, 0, 1, 1);
    update();
}

void HeatMapWidget::setTool(Tool tool)
{
    m_tool = tool;
    setCursor(tool == Tool::Pan ? Qt::ArrowCursor : Qt::CrossCursor);
}

void HeatMapWidget::setDrawnRange(const DrawnRange& range)
{
    if (range == m_drawn)
        return;
    m_drawn = range;
    update();
}

DrawnRange HeatMapWidget::rangeBetween(const QPointF& from, const QPointF& to,
                                       DrawnRange::Shape shape) const
{
    const QRect area = plotArea();
    DrawnRange range;
    if (m_colours.isNull() || area.width() <= 0 || area.height() <= 0)
        return range;
    range.shape = shape;
    const auto clamped = [&](const QPointF& p) {
        return QPointF(std::clamp<double>(p.x(), area.left(), area.left() + area.width()),
                       std::clamp<double>(p.y(), area.top(), area.top() + area.height()));
    };
    const QPointF a = valueAt(clamped(from));
    const QPointF b = valueAt(clamped(to));
    // The values one pixel apart, halved first so that no span overflows.
    const auto perPixel = [](double low, double high, int pixels) {
        return std::abs(high / 2 - low / 2) / pixels * 2;
    };
    const double xStep =
        perPixel(m_xAxis.valueAt(m_view.left()), m_xAxis.valueAt(m_view.right()), area.width());
    const double yStep =
        perPixel(m_yAxis.valueAt(m_view.top()), m_yAxis.valueAt(m_view.bottom()), area.height());
    range.x0 = DrawnRange::rounded(std::min(a.x(), b.x()), xStep);
    range.x1 = DrawnRange::rounded(std::max(a.x(), b.x()), xStep);
    range.y0 = DrawnRange::rounded(std::min(a.y(), b.y()), yStep);
    range.y1 = DrawnRange::rounded(std::max(a.y(), b.y()), yStep);
    return range;
}

QSize HeatMapWidget::minimumSizeHint() const
{
    return {260, 200};
}

QSize HeatMapWidget::sizeHint() const
{
    return {520, 360};
}

QRect HeatMapWidget::plotArea() const
{
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    const int left = metrics.horizontalAdvance(QStringLiteral("-0.00000e+00")) / 2 + line + 14;
    const int right = colourBarWidth + metrics.horizontalAdvance(QStringLiteral("-0.00000")) + 24;
    return rect().adjusted(left, line + 8, -right, -(2 * line + 12));
}

double HeatMapWidget::xFractionAt(double px) const
{
    const QRect area = plotArea();
    if (area.width() <= 0)
        return -1;
    return m_view.left() + (px - area.left()) / area.width() * m_view.width();
}

double HeatMapWidget::yFractionAt(double py) const
{
    const QRect area = plotArea();
    if (area.height() <= 0)
        return -1;
    return m_view.top() + (area.top() + area.height() - py) / area.height() * m_view.height();
}

double HeatMapWidget::xPixel(double fraction) const
{
    const QRect area = plotArea();
    return area.left() + (fraction - m_view.left()) / m_view.width() * area.width();
}

double HeatMapWidget::yPixel(double fraction) const
{
    const QRect area = plotArea();
    return area.top() + area.height() - (fraction - m_view.top()) / m_view.height() * area.height();
}

QPointF HeatMapWidget::cellCentre(int xIndex, int yIndex) const
{
    const int c = m_xAxis.placeOf(xIndex);
    const int r = m_yAxis.placeOf(yIndex);
    if (c < 0 || r < 0 || m_view.isEmpty())
        return {-1, -1};
    return {xPixel((m_xAxis.cellLow(c) + m_xAxis.cellHigh(c)) / 2),
            yPixel((m_yAxis.cellLow(r) + m_yAxis.cellHigh(r)) / 2)};
}

QPoint HeatMapWidget::cellAt(const QPointF& position) const
{
    if (!plotArea().contains(position.toPoint()) || m_colours.isNull())
        return {-1, -1};
    const int c = m_xAxis.cellAt(xFractionAt(position.x()));
    const int r = m_yAxis.cellAt(yFractionAt(position.y()));
    if (c < 0 || r < 0)
        return {-1, -1};
    return {m_xAxis.gridIndex(c), m_yAxis.gridIndex(r)};
}

QPointF HeatMapWidget::positionOf(double x, double y) const
{
    if (m_colours.isNull())
        return {-1, -1};
    return {xPixel(m_xAxis.fractionOf(x)), yPixel(m_yAxis.fractionOf(y))};
}

QPointF HeatMapWidget::valueAt(const QPointF& position) const
{
    return {m_xAxis.valueAt(xFractionAt(position.x())), m_yAxis.valueAt(yFractionAt(position.y()))};
}

void HeatMapWidget::clampView()
{
    // At most the whole grid, at least about two of its narrowest cells, always inside.
    const double w = std::clamp(m_view.width(), std::min(1.0, 2 * m_xAxis.narrowestCell()), 1.0);
    const double h = std::clamp(m_view.height(), std::min(1.0, 2 * m_yAxis.narrowestCell()), 1.0);
    const double left = std::clamp(m_view.left(), 0.0, 1.0 - w);
    const double top = std::clamp(m_view.top(), 0.0, 1.0 - h);
    m_view = QRectF(left, top, w, h);
}

QString HeatMapWidget::tickLabel(double value) const
{
    m_tickTexts.append(NiceTicks::text(value));
    return m_tickTexts.last();
}

void HeatMapWidget::paintEvent(QPaintEvent*)
{
    m_tickTexts.clear();
    QPainter painter(this);
    const QRect area = plotArea();
    const QFontMetrics metrics(font());
    if (m_colours.isNull() || area.width() < 8 || area.height() < 8) {
        painter.setPen(frameColour);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Open a grid to see it here."));
        return;
    }

    const int w = area.width();
    const int h = area.height();
    const int nx = m_grid.xCount();
    // The cell under the middle of each pixel, on the scale of the axis values.
    QVector<int> colOf(w);
    QVector<int> rowOf(h);
    for (int px = 0; px < w; ++px)
        colOf[px] = std::max(0, m_xAxis.cellAt(m_view.left() + (px + 0.5) / w * m_view.width()));
    for (int py = 0; py < h; ++py)
        rowOf[py] =
            std::max(0, m_yAxis.cellAt(m_view.top() + (h - py - 0.5) / h * m_view.height()));

    QImage frame(w, h, QImage::Format_RGB32);
    const bool selection = !m_selected.isEmpty();
    const auto selected = [&](int c, int r) { return m_selected[r * nx + c] != 0; };
    for (int py = 0; py < h; ++py) {
        const int r = rowOf[py];
        const auto* source = reinterpret_cast<const QRgb*>(m_colours.constScanLine(r));
        auto* target = reinterpret_cast<QRgb*>(frame.scanLine(py));
        for (int px = 0; px < w; ++px) {
            const int c = colOf[px];
            QRgb colour = source[c];
            if (selection && selected(c, r)) {
                // The outline: a neighbouring pixel lies in a cell that is not selected.
                const bool edge =
                    (px > 0 && colOf[px - 1] != c && !selected(colOf[px - 1], r)) ||
                    (px + 1 < w && colOf[px + 1] != c && !selected(colOf[px + 1], r)) ||
                    (py > 0 && rowOf[py - 1] != r && !selected(c, rowOf[py - 1])) ||
                    (py + 1 < h && rowOf[py + 1] != r && !selected(c, rowOf[py + 1]));
                if (edge)
                    colour = ((px + py) / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                else if ((px + py) % 7 == 0)
                    colour = qRgb(255, 255, 255);
            }
            target[px] = colour;
        }
    }
    painter.drawImage(area.topLeft(), frame);
    painter.setPen(frameColour);
    painter.drawRect(area.adjusted(-1, -1, 0, 0));
    drawRanges(painter, area);
    drawAxes(painter, area);
    drawColourBar(painter, area);

    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), 2, width() - area.left() - 4, metrics.height() + 4),
                     Qt::AlignLeft | Qt::AlignVCenter, m_readout);
}

void HeatMapWidget::drawAxes(QPainter& painter, const QRect& area) const
{
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    painter.setPen(frameColour);

    // Ticks on a linear scale of the values shown.
    const int xParts = std::max(1, area.width() / 90);
    for (const double t : NiceTicks::ticks(m_xAxis.valueAt(m_view.left()),
                                           m_xAxis.valueAt(m_view.right()), xParts)) {
        const double px = xPixel(m_xAxis.fractionOf(t));
        if (!(px >= area.left() - 0.5 && px <= area.right() + 0.5))
            continue;
        painter.drawLine(QPointF(px, area.bottom() + 1), QPointF(px, area.bottom() + 5));
        painter.drawText(QRectF(px - 60, area.bottom() + 6, 120, line), Qt::AlignHCenter,
                         tickLabel(t));
    }
    painter.drawText(QRect(area.left(), area.bottom() + line + 8, area.width(), line),
                     Qt::AlignHCenter, m_xName);

    const int yParts = std::max(1, area.height() / 50);
    for (const double t : NiceTicks::ticks(m_yAxis.valueAt(m_view.top()),
                                           m_yAxis.valueAt(m_view.bottom()), yParts)) {
        const double py = yPixel(m_yAxis.fractionOf(t));
        if (!(py >= area.top() - 0.5 && py <= area.bottom() + 1.5))
            continue;
        painter.drawLine(QPointF(area.left() - 5, py), QPointF(area.left() - 1, py));
        painter.drawText(QRectF(0, py - line, area.left() - 7, 2 * line),
                         Qt::AlignRight | Qt::AlignVCenter, tickLabel(t));
    }
    painter.save();
    painter.translate(line / 2 + 2, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-area.height() / 2, -line / 2, area.height(), line), Qt::AlignHCenter,
                     m_yName);
    painter.restore();
}

void HeatMapWidget::drawColourBar(QPainter& painter, const QRect& area) const
{
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    const int swatch = m_hasNaN ? line + 6 : 0;
    const QRect bar(area.right() + 12, area.top(), colourBarWidth, area.height() - swatch);
    if (bar.height() < 4)
        return;
    for (int i = 0; i < bar.height(); ++i) {
        const double t = 1.0 - (i + 0.5) / bar.height();
        painter.setPen(QColor(ColourMap::viridis(t)));
        painter.drawLine(bar.left(), bar.top() + i, bar.right(), bar.top() + i);
    }
    painter.setPen(frameColour);
    painter.drawRect(bar.adjusted(0, 0, 0, -1));
    const int parts = std::max(1, bar.height() / 45);
    for (const double t : NiceTicks::ticks(m_zLow, m_zHigh, parts)) {
        const double y = m_zHigh > m_zLow ? bar.bottom() - NiceTicks::fraction(t, m_zLow, m_zHigh) *
                                                               (bar.height() - 1)
                                          : bar.center().y();
        painter.drawLine(QPointF(bar.right() + 1, y), QPointF(bar.right() + 4, y));
        painter.drawText(QRectF(bar.right() + 6, y - line, 200, 2 * line),
                         Qt::AlignLeft | Qt::AlignVCenter, tickLabel(t));
    }
    if (m_hasNaN) {
        const QRect nan(bar.left(), bar.bottom() + 6, colourBarWidth, line - 2);
        painter.fillRect(nan, QColor(ColourMap::nanColour()));
        painter.drawRect(nan);
        painter.drawText(QRect(nan.right() + 6, nan.top() - 2, 60, line), Qt::AlignLeft,
                         QStringLiteral("NaN"));
    }
}

void HeatMapWidget::drawRanges(QPainter& painter, const QRect& area) const
{
    // A band reaches across the whole of the other axis.
    const auto outline = [&](const DrawnRange& range) {
        double left = area.left(), right = area.left() + area.width();
        double top = area.top(), bottom = area.top() + area.height();
        if (range.hasX()) {
            left = positionOf(range.x0, 0).x();
            right = positionOf(range.x1, 0).x();
        }
        if (range.hasY()) {
            bottom = positionOf(0, range.y0).y();
            top = positionOf(0, range.y1).y();
        }
        return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    };
    painter.save();
    painter.setClipRect(area);
    painter.setBrush(Qt::NoBrush);
    if (!m_drawn.isNull()) {
        painter.setPen(QPen(QColor(230, 0, 180), 2));
        painter.drawRect(outline(m_drawn));
    }
    if (m_drawing != DrawnRange::Shape::None) {
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.setBrush(QColor(255, 255, 255, 60));
        painter.drawRect(outline(rangeBetween(m_drawFrom, m_drawTo, m_drawing)));
    }
    painter.restore();
}

void HeatMapWidget::updateReadout(const QPointF& position)
{
    m_readoutAt = position;
    const QPoint cell = cellAt(position);
    QString text;
    if (cell.x() >= 0) {
        const double x = m_grid.xValues().at(cell.x());
        const double y = m_grid.yValues().at(cell.y());
        text = QStringLiteral("%1 = %2, %3 = %4, z = %5")
                   .arg(m_xName, NumberText::shortestText(x), m_yName, NumberText::shortestText(y),
                        NumberText::shortestText(m_grid.value(cell.x(), cell.y())));
    }
    if (text != m_readout) {
        m_readout = text;
        Q_EMIT readoutChanged(text);
        update();
    }
    if (cell.x() >= 0 && cell != m_hovered) {
        m_hovered = cell;
        Q_EMIT cellHovered(cell);
    }
}

void HeatMapWidget::wheelEvent(QWheelEvent* event)
{
    if (m_colours.isNull())
        return;
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const double factor = std::pow(0.8, steps);
    const QPointF at = event->position();
    const double cx = xFractionAt(at.x());
    const double cy = yFractionAt(at.y());
    // The cell under the cursor stays under it.
    const double w = m_view.width() * factor;
    const double h = m_view.height() * factor;
    m_view = QRectF(cx - (cx - m_view.left()) * factor, cy - (cy - m_view.top()) * factor, w, h);
    clampView();
    updateReadout(at);
    update();
    event->accept();
}

void HeatMapWidget::mousePressEvent(QMouseEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->button() == Qt::LeftButton && (m_tool != Tool::Pan || shift) &&
        plotArea().contains(event->position().toPoint()) && !m_colours.isNull()) {
        m_drawing = m_tool == Tool::BandX   ? DrawnRange::Shape::BandX
                    : m_tool == Tool::BandY ? DrawnRange::Shape::BandY
                                            : DrawnRange::Shape::Rectangle;
        m_drawFrom = m_drawTo = event->position();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStart = event->position();
        m_dragView = m_view;
        setCursor(Qt::ClosedHandCursor);
    }
}

void HeatMapWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drawing != DrawnRange::Shape::None) {
        m_drawTo = event->position();
        update();
    } else if (m_dragging) {
        const QRect area = plotArea();
        const QPointF moved = event->position() - m_dragStart;
        m_view = m_dragView.translated(-moved.x() / area.width() * m_dragView.width(),
                                       moved.y() / area.height() * m_dragView.height());
        clampView();
        update();
    }
    updateReadout(event->position());
}

void HeatMapWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_drawing != DrawnRange::Shape::None) {
        m_drawTo = event->position();
        const DrawnRange range = rangeBetween(m_drawFrom, m_drawTo, m_drawing);
        m_drawing = DrawnRange::Shape::None;
        update();
        // A click draws nothing.
        if ((m_drawTo - m_drawFrom).manhattanLength() >= 3)
            Q_EMIT rangeDrawn(range);
        return;
    }
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        unsetCursor();
    }
}

void HeatMapWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    resetView();
}

void HeatMapWidget::leaveEvent(QEvent*)
{
    if (!m_readout.isEmpty()) {
        m_readout.clear();
        Q_EMIT readoutChanged(m_readout);
        update();
    }
    // The cell last under the cursor stays the one hovered.
}
