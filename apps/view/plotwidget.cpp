#include "plotwidget.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QColor curveColour(25, 103, 178);
const QColor gridColour(226, 230, 236);
const QColor axisColour(90, 96, 106);

struct Range
{
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool valid() const { return low <= high; }
};

Range finiteRange(const QVector<double>& values)
{
    Range range;
    for (const double v : values) {
        if (std::isfinite(v)) {
            range.low = std::min(range.low, v);
            range.high = std::max(range.high, v);
        }
    }
    if (!range.valid())
        return range;
    if (range.low == range.high) {
        const double pad = range.low == 0 ? 1 : std::abs(range.low) * 0.1;
        range.low -= pad;
        range.high += pad;
    }
    return range;
}

// A step of 1, 2 or 5 times a power of ten that cuts the range into about five parts.
double tickStep(const Range& range)
{
    const double raw = (range.high - range.low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double scaled = raw / power;
    const double factor = scaled < 1.5 ? 1 : scaled < 3.5 ? 2 : scaled < 7.5 ? 5 : 10;
    return factor * power;
}

QVector<double> ticks(const Range& range)
{
    QVector<double> result;
    const double step = tickStep(range);
    if (!std::isfinite(step) || step <= 0)
        return result;
    // Counted rather than summed: where the step is below the resolution of the numbers
    // (values that differ in their last bits), adding it would leave the tick in place.
    const double first = std::ceil(range.low / step);
    for (int i = 0; i < 100; ++i) {
        double t = (first + i) * step;
        if (t > range.high + step * 1e-9)
            break;
        if (std::abs(t) < step * 1e-9)
            t = 0.0;
        if (result.isEmpty() || t > result.last())
            result.append(t);
    }
    return result;
}

QString tickText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
}

PlotWidget::~PlotWidget() = default;

void PlotWidget::setCurve(const QString& title, const QString& axisName,
                          const QVector<double>& positions, const QVector<double>& values)
{
    m_title = title;
    m_axisName = axisName;
    m_text.clear();
    const int count = int(std::min(positions.size(), values.size()));
    m_positions = positions.mid(0, count);
    m_values = values.mid(0, count);
    update();
}

void PlotWidget::setText(const QString& text)
{
    m_title.clear();
    m_axisName.clear();
    m_text = text;
    m_positions.clear();
    m_values.clear();
    update();
}

QSize PlotWidget::minimumSizeHint() const
{
    return {240, 160};
}

QSize PlotWidget::sizeHint() const
{
    return {560, 340};
}

void PlotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());

    const Range xRange = finiteRange(m_positions);
    QVector<double> shown;
    for (int i = 0; i < m_values.size(); ++i)
        shown.append(std::isfinite(m_positions[i]) ? m_values[i] : qQNaN());
    const Range yRange = finiteRange(shown);
    if (m_values.isEmpty() || !xRange.valid() || !yRange.valid()) {
        painter.setPen(axisColour);
        const QString text =
            !m_text.isEmpty() ? m_text
                              : (m_title.isEmpty() ? QString() : m_title + QStringLiteral(": ")) +
                                    QStringLiteral("no finite values to plot");
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         text);
        return;
    }

    const QVector<double> yTicks = ticks(yRange);
    int labelWidth = 0;
    for (const double t : yTicks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(tickText(t)));
    const int line = metrics.height();
    const QRect area = rect().adjusted(labelWidth + 16, line * 2 + 4, -18, -(line * 2 + 10));
    if (area.width() < 20 || area.height() < 20)
        return;

    const auto px = [&](double v) {
        return area.left() + (v - xRange.low) / (xRange.high - xRange.low) * area.width();
    };
    const auto py = [&](double v) {
        return area.bottom() - (v - yRange.low) / (yRange.high - yRange.low) * area.height();
    };

    // Grid and tick labels.
    painter.setPen(QPen(gridColour, 1));
    for (const double t : yTicks)
        painter.drawLine(QPointF(area.left(), py(t)), QPointF(area.right(), py(t)));
    const QVector<double> xTicks = ticks(xRange);
    for (const double t : xTicks)
        painter.drawLine(QPointF(px(t), area.top()), QPointF(px(t), area.bottom()));
    painter.setPen(axisColour);
    for (const double t : yTicks) {
        const QRectF box(0, py(t) - line, labelWidth + 10, 2 * line);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, tickText(t));
    }
    for (const double t : xTicks) {
        const QRectF box(px(t) - 60, area.bottom() + 4, 120, line);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, tickText(t));
    }
    painter.drawRect(area);
    painter.drawText(QRectF(area.left(), area.bottom() + line + 6, area.width(), line),
                     Qt::AlignHCenter, m_axisName);

    // The curve: a polyline broken at non-finite values, with dots while they fit.
    painter.setClipRect(area.adjusted(-3, -3, 3, 3));
    painter.setPen(QPen(curveColour, 2));
    // Consecutive points that fall into one pixel column draw as the column's first,
    // lowest, highest and last point: the same picture, in time and memory that do not
    // grow with the points beyond the plot's width.
    QPainterPath path;
    bool drawing = false;
    struct Run
    {
        long column = 0;
        QPointF first, low, high, last;
        int lowIndex = 0, highIndex = 0, count = 0;
    } run;
    bool dense = false;
    const auto flush = [&]() {
        if (run.count == 0)
            return;
        if (run.count > 1) {
            dense = true;
            const bool lowFirst = run.lowIndex <= run.highIndex;
            path.lineTo(lowFirst ? run.low : run.high);
            path.lineTo(lowFirst ? run.high : run.low);
            path.lineTo(run.last);
        }
        run.count = 0;
    };
    for (int i = 0; i < m_values.size(); ++i) {
        if (!std::isfinite(m_values[i]) || !std::isfinite(m_positions[i])) {
            flush();
            drawing = false;
            continue;
        }
        const QPointF point(px(m_positions[i]), py(m_values[i]));
        const long column = std::lround(std::clamp(point.x(), -1e9, 1e9));
        if (drawing && run.count > 0 && column == run.column) {
            if (point.y() < run.low.y())
                run.low = point, run.lowIndex = i;
            if (point.y() > run.high.y())
                run.high = point, run.highIndex = i;
            run.last = point;
            ++run.count;
            continue;
        }
        flush();
        if (drawing)
            path.lineTo(point);
        else
            path.moveTo(point);
        drawing = true;
        run = Run{column, point, point, point, point, i, i, 1};
    }
    flush();
    if (dense) {
        // Columns of many points: thin plain lines, which cost a fraction of wide
        // antialiased ones over a path that goes up and down in every column.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(curveColour, 1));
    }
    painter.drawPath(path);
    if (m_values.size() <= area.width() / 6) {
        painter.setBrush(curveColour);
        for (int i = 0; i < m_values.size(); ++i) {
            if (std::isfinite(m_values[i]) && std::isfinite(m_positions[i]))
                painter.drawEllipse(QPointF(px(m_positions[i]), py(m_values[i])), 2.5, 2.5);
        }
    }
    painter.setClipping(false);

    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left(), 4, area.width(), line + 4), Qt::AlignHCenter, m_title);
}
