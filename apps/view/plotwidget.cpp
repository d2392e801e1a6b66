#include "plotwidget.h"

#include "csvfield.h"
#include "labeltext.h"
#include "niceticks.h"
#include "numbertext.h"
#include "plotchartview.h"
#include "plotsvg.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMap>
#include <QPixmap>
#include <QSaveFile>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

PlotWidget::Curve sorted(const PlotWidget::Curve& curve)
{
    const int count = int(std::min(curve.positions.size(), curve.values.size()));
    QVector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // NaN positions last; equal positions keep their order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const double pa = curve.positions[a], pb = curve.positions[b];
        if (std::isnan(pa) || std::isnan(pb))
            return !std::isnan(pa) && std::isnan(pb);
        return pa < pb;
    });
    PlotWidget::Curve result;
    result.name = curve.name;
    for (const int i : order) {
        result.positions.append(curve.positions[i]);
        result.values.append(curve.values[i]);
    }
    return result;
}

// Above this many points a curve is drawn thinned (thinned()); what is exported keeps
// every point.
constexpr qsizetype denseCurve = 8000;
constexpr int thinnedStretches = 2000;

// 1, or the power of ten to divide an axis's values by so that the chart can take its
// span, padding included: the values then stay within about +-20.
double chartScale(double low, double high)
{
    const double largest = std::max(std::abs(low), std::abs(high));
    if (std::isfinite((high - low) * 1.1) && largest < 1e300)
        return 1;
    return std::pow(10.0, std::floor(std::log10(largest)));
}

QString scaledTitle(const QString& title, double scale)
{
    if (scale == 1)
        return title;
    return QStringLiteral("%1 (\u00d7 %2)").arg(title, QString::number(scale, 'g', 6));
}

// The points of @p run, sorted by x within [@p low, @p high], as the first, lowest,
// highest and last point of each of equal stretches of x, in their order: the same
// picture at any width up to the number of stretches, in time and memory that do not
// grow with the points.
QList<QPointF> thinned(const QList<QPointF>& run, double low, double high)
{
    QList<QPointF> kept;
    const auto stretchOf = [&](double x) {
        return long(NiceTicks::fraction(x, low, high) * thinnedStretches);
    };
    qsizetype start = 0;
    while (start < run.size()) {
        const long stretch = stretchOf(run[start].x());
        qsizetype end = start;
        qsizetype lowest = start, highest = start;
        while (end < run.size() && stretchOf(run[end].x()) == stretch) {
            if (run[end].y() < run[lowest].y())
                lowest = end;
            if (run[end].y() > run[highest].y())
                highest = end;
            ++end;
        }
        qsizetype picks[] = {start, std::min(lowest, highest), std::max(lowest, highest), end - 1};
        qsizetype last = -1;
        for (const qsizetype pick : picks) {
            if (pick != last)
                kept.append(run[pick]);
            last = pick;
        }
        start = end;
    }
    return kept;
}

// A linear axis labelled at NiceTicks' values with NiceTicks' texts, for the range the
// axis shows (zoom and pan included): the chart's own labels are its range cut into
// equal parts, which puts "-1.38778e-17" where 0 is meant.
QCategoryAxis* niceAxis(double low, double high, int parts)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const auto relabel = [axis, parts](qreal from, qreal to) {
        for (const QString& label : axis->categoriesLabels())
            axis->remove(label);
        const QVector<double> ticks = NiceTicks::ticks(from, to, parts);
        if (ticks.isEmpty())
            return;
        axis->setStartValue(ticks.first());
        for (const double tick : ticks) {
            const QString text = NiceTicks::text(tick);
            if (!axis->categoriesLabels().contains(text))
                axis->append(text, tick);
        }
    };
    axis->setRange(low, high);
    relabel(low, high);
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, relabel);
    return axis;
}

// @p title as the chart's rich text, broken at blanks into lines of at most @p width
// pixels in @p font; only what does not fit on three lines is elided, at the width.
QString wrappedTitle(const QString& title, const QFont& font, qreal width)
{
    constexpr int lines = 3;
    const QFontMetricsF metrics(font);
    QStringList done;
    QString line;
    int first = 0; // the first word of the line being filled
    const QStringList words = title.split(QLatin1Char(' '));
    for (int i = 0; i < words.size(); ++i) {
        const QString longer = line.isEmpty() ? words[i] : line + QLatin1Char(' ') + words[i];
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        if (done.size() + 1 == lines) {
            line = words.mid(first).join(QLatin1Char(' '));
            break;
        }
        done << line;
        line = words[i];
        first = i;
    }
    done << line;
    for (QString& text : done)
        text = metrics.elidedText(text, Qt::ElideRight, width).toHtmlEscaped();
    return done.join(QStringLiteral("<br>"));
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

bool writeFile(const QString& fileName, const QByteArray& data, QString* error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return fail(error, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    return true;
}

} // namespace

PlotWidget::PlotWidget(QWidget* parent)
    : QWidget(parent), m_chart(new QChart), m_view(new PlotChartView(m_chart)),
      m_readout(new QLabel), m_empty(new QLabel), m_logXButton(new QToolButton),
      m_logYButton(new QToolButton)
{
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));

    m_logXButton->setText(QStringLiteral("log x"));
    m_logXButton->setCheckable(true);
    m_logXButton->setToolTip(QStringLiteral("A logarithmic position axis (positive values only)"));
    connect(m_logXButton, &QToolButton::toggled, this,
            [this](bool on) { setLogarithmic(Qt::Horizontal, on); });
    m_logYButton->setText(QStringLiteral("log y"));
    m_logYButton->setCheckable(true);
    m_logYButton->setToolTip(QStringLiteral("A logarithmic value axis (positive values only)"));
    connect(m_logYButton, &QToolButton::toggled, this,
            [this](bool on) { setLogarithmic(Qt::Vertical, on); });
    auto* reset = new QToolButton;
    reset->setText(QStringLiteral("Reset"));
    reset->setToolTip(QStringLiteral("Show all points (or double-click the plot)"));
    connect(reset, &QToolButton::clicked, this, &PlotWidget::resetZoom);
    auto* exportButton = new QToolButton;
    exportButton->setText(QStringLiteral("Export…"));
    exportButton->setObjectName(QStringLiteral("plotExport"));
    exportButton->setToolTip(QStringLiteral("Write the plot as PNG or SVG, or its curves as CSV"));
    connect(exportButton, &QToolButton::clicked, this, &PlotWidget::chooseExport);

    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long readout is cut at the plot's edge rather than widening it.
    m_readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(m_logXButton);
    bar->addWidget(m_logYButton);
    bar->addWidget(reset);
    bar->addWidget(exportButton);
    bar->addSpacing(8);
    bar->addWidget(m_readout, 1);

    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_stack = new QStackedLayout;
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_empty);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addLayout(m_stack, 1);

    connect(m_view, &PlotChartView::cursorMoved, this, &PlotWidget::showReadout);
    connect(m_view, &PlotChartView::cursorLeft, m_readout, &QLabel::clear);
    connect(m_view, &PlotChartView::resetRequested, this, &PlotWidget::resetZoom);
    rebuild();
}

PlotWidget::~PlotWidget() = default;

QColor PlotWidget::curveColour(int index)
{
    static const QColor colours[] = {
        {25, 103, 178},  {221, 132, 28}, {44, 160, 44},   {214, 39, 40},
        {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {23, 190, 207},
    };
    return colours[index % int(std::size(colours))];
}

void PlotWidget::setCurves(const QString& title, const QString& axisName, const QString& valueName,
                           const QVector<Curve>& curves)
{
    m_title = title;
    m_axisName = axisName;
    m_valueName = valueName;
    m_text.clear();
    m_curves.clear();
    for (const Curve& curve : curves)
        m_curves.append(sorted(curve));
    rebuild();
}

void PlotWidget::setCurve(const QString& title, const QString& axisName,
                          const QVector<double>& positions, const QVector<double>& values,
                          const QString& valueName)
{
    setCurves(title, axisName, valueName, {Curve{valueName, positions, values}});
}

void PlotWidget::setText(const QString& text)
{
    m_title.clear();
    m_axisName.clear();
    m_valueName.clear();
    m_text = text;
    m_curves.clear();
    rebuild();
}

int PlotWidget::pointCount() const
{
    int count = 0;
    for (const Curve& curve : m_curves)
        count += int(curve.values.size());
    return count;
}

QString PlotWidget::readout() const
{
    return m_readout->text();
}

void PlotWidget::setLogarithmic(Qt::Orientation axis, bool logarithmic)
{
    bool& flag = axis == Qt::Horizontal ? m_logX : m_logY;
    if (flag == logarithmic)
        return;
    flag = logarithmic;
    QToolButton* button = axis == Qt::Horizontal ? m_logXButton : m_logYButton;
    const QSignalBlocker quiet(button);
    button->setChecked(logarithmic);
    rebuild();
}

bool PlotWidget::isLogarithmic(Qt::Orientation axis) const
{
    return axis == Qt::Horizontal ? m_logX : m_logY;
}

void PlotWidget::rebuild()
{
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes())
        m_chart->removeAxis(axis), delete axis;
    showTitle();

    // The unbroken pieces of each curve: a value that cannot be drawn breaks it.
    double xLow = qInf(), xHigh = -qInf(), yLow = qInf(), yHigh = -qInf();
    QVector<QVector<QList<QPointF>>> curveRuns;
    QVector<qsizetype> drawnCounts;
    qsizetype infinite = 0;
    for (const Curve& curve : m_curves) {
        QVector<QList<QPointF>> runs(1);
        qsizetype drawn = 0;
        for (int i = 0; i < curve.values.size(); ++i) {
            const double x = curve.positions[i];
            const double y = curve.values[i];
            if (std::isinf(x) || std::isinf(y))
                ++infinite;
            if (!std::isfinite(x) || !std::isfinite(y) || (m_logX && x <= 0) ||
                (m_logY && y <= 0)) {
                if (!runs.last().isEmpty())
                    runs.append(QList<QPointF>());
                continue;
            }
            runs.last().append({x, y});
            ++drawn;
            xLow = std::min(xLow, x);
            xHigh = std::max(xHigh, x);
            yLow = std::min(yLow, y);
            yHigh = std::max(yHigh, y);
        }
        if (runs.last().isEmpty())
            runs.removeLast();
        curveRuns.append(runs);
        drawnCounts.append(drawn);
    }
    m_warning = infinite == 0 ? QString()
                              : QStringLiteral("The plot leaves out %1 infinite value%2: a curve "
                                               "is broken where it holds one.")
                                    .arg(infinite)
                                    .arg(infinite == 1 ? QString() : QStringLiteral("s"));

    if (xHigh < xLow) {
        m_empty->setText(!m_text.isEmpty()
                             ? m_text
                             : (m_title.isEmpty() ? QString() : m_title + QStringLiteral(": ")) +
                                   QStringLiteral("no finite values to plot"));
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_view);

    if (xLow == xHigh) {
        const double pad = xLow == 0 ? 1 : std::abs(xLow) * 0.1;
        xLow = m_logX ? xLow / 2 : xLow - pad;
        xHigh = std::min(xHigh + pad, std::numeric_limits<double>::max());
        xLow = std::max(xLow, -std::numeric_limits<double>::max());
    }
    if (yLow == yHigh) {
        const double pad = yLow == 0 ? 1 : std::abs(yLow) * 0.1;
        yLow = m_logY ? yLow / 2 : yLow - pad;
        yHigh = std::min(yHigh + pad, std::numeric_limits<double>::max());
        yLow = std::max(yLow, -std::numeric_limits<double>::max());
    }
    // The chart computes with the span of each axis: where that would overflow (values
    // near the largest double), it is given the values divided by a power of ten, and
    // the axis title says by which.
    m_xScale = m_logX ? 1 : chartScale(xLow, xHigh);
    m_yScale = m_logY ? 1 : chartScale(yLow, yHigh);
    QVector<QLineSeries*> pieces;
    for (int c = 0; c < m_curves.size(); ++c) {
        bool first = true;
        const qsizetype drawn = drawnCounts[c];
        for (QList<QPointF>& run : curveRuns[c]) {
            auto* piece = new QLineSeries;
            piece->setPen(QPen(curveColour(c), drawn > denseCurve ? 1 : 2));
            piece->setName(LabelText::of(m_curves[c].name));
            piece->setPointsVisible(m_curves[c].values.size() <= 80);
            piece->setProperty("firstPiece", first);
            first = false;
            QList<QPointF> points = drawn > denseCurve ? thinned(run, xLow, xHigh) : run;
            if (m_xScale != 1 || m_yScale != 1) {
                for (QPointF& point : points)
                    point = {point.x() / m_xScale, point.y() / m_yScale};
            }
            piece->replace(points);
            pieces.append(piece);
        }
    }
    xLow /= m_xScale;
    xHigh /= m_xScale;
    yLow /= m_yScale;
    yHigh /= m_yScale;
    QAbstractAxis* xAxis;
    QAbstractAxis* yAxis;
    if (m_logX) {
        auto* axis = new QLogValueAxis;
        axis->setLabelFormat(QStringLiteral("%g"));
        axis->setMinorTickCount(8);
        axis->setRange(xLow, xHigh);
        xAxis = axis;
    } else {
        xAxis = niceAxis(xLow, xHigh, 5);
    }
    if (m_logY) {
        auto* axis = new QLogValueAxis;
        axis->setLabelFormat(QStringLiteral("%g"));
        axis->setMinorTickCount(8);
        axis->setRange(yLow, yHigh);
        yAxis = axis;
    } else {
        const double pad = (yHigh - yLow) * 0.04;
        yAxis = niceAxis(yLow - pad, yHigh + pad, 5);
    }
    xAxis->setTitleText(scaledTitle(m_axisName, m_xScale));
    yAxis->setTitleText(scaledTitle(m_valueName, m_yScale));
    m_chart->addAxis(xAxis, Qt::AlignBottom);
    m_chart->addAxis(yAxis, Qt::AlignLeft);
    for (QLineSeries* piece : pieces) {
        m_chart->addSeries(piece);
        piece->attachAxis(xAxis);
        piece->attachAxis(yAxis);
        if (!piece->property("firstPiece").toBool()) {
            for (QLegendMarker* marker : m_chart->legend()->markers(piece))
                marker->setVisible(false);
        }
    }
    m_chart->legend()->setVisible(m_curves.size() > 1);
}

void PlotWidget::showTitle()
{
    // The chart's own elision would cut a title at one line.
    const qreal room = std::max<qreal>(40, width() - 24);
    m_chart->setTitle(m_title.isEmpty() ? QString()
                                        : wrappedTitle(m_title, m_chart->titleFont(), room));
}

void PlotWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    showTitle();
}

QStringList PlotWidget::tickTexts() const
{
    // The labels of the linear axes, as drawn.
    QStringList texts;
    for (QAbstractAxis* axis : m_chart->axes()) {
        if (auto* nice = qobject_cast<QCategoryAxis*>(axis))
            texts << nice->categoriesLabels();
    }
    return texts;
}

void PlotWidget::resetZoom()
{
    m_chart->zoomReset();
    rebuild();
}

void PlotWidget::showReadout(const QPointF& position)
{
    const QList<QAbstractSeries*> series = m_chart->series();
    if (series.isEmpty()) {
        m_readout->clear();
        return;
    }
    const QPointF scene = m_view->mapToScene(position.toPoint());
    const QPointF inChart = m_chart->mapFromScene(scene);
    if (!m_chart->plotArea().contains(inChart)) {
        m_readout->clear();
        return;
    }
    QPointF value = m_chart->mapToValue(inChart, series.first());
    value = {value.x() * m_xScale, value.y() * m_yScale};
    QString text = QStringLiteral("%1 = %2, value = %3")
                       .arg(m_axisName, QString::number(value.x(), 'g', 6),
                            QString::number(value.y(), 'g', 6));
    // The nearest point within a few pixels.
    double best = 10 * 10;
    QString nearest;
    for (QAbstractSeries* abstract : series) {
        auto* line = static_cast<QLineSeries*>(abstract);
        for (const QPointF& point : line->points()) {
            const QPointF at = m_chart->mapToPosition(point, line);
            const QPointF d = at - inChart;
            const double distance = d.x() * d.x() + d.y() * d.y();
            if (distance < best) {
                best = distance;
                nearest = QStringLiteral("%1 at %2 = %3: %4")
                              .arg(line->name(), m_axisName,
                                   NumberText::shortestText(point.x() * m_xScale),
                                   NumberText::shortestText(point.y() * m_yScale));
            }
        }
    }
    m_readout->setText(nearest.isEmpty() ? text : nearest);
}

bool PlotWidget::exportPng(const QString& fileName, QString* error) const
{
    if (m_curves.isEmpty())
        return fail(error, QStringLiteral("%1: there is no plot to write").arg(fileName));
    const QPixmap picture = m_view->grab();
    if (!picture.save(fileName, "PNG"))
        return fail(error, QStringLiteral("%1: cannot write the picture").arg(fileName));
    return true;
}

bool PlotWidget::exportSvg(const QString& fileName, QString* error) const
{
    if (m_curves.isEmpty())
        return fail(error, QStringLiteral("%1: there is no plot to write").arg(fileName));
    PlotSvg::Figure figure;
    figure.size = m_view->size().expandedTo(QSize(480, 320));
    figure.title = m_title;
    figure.axisName = m_axisName;
    figure.valueName = m_valueName;
    figure.curves = m_curves;
    for (int c = 0; c < m_curves.size(); ++c)
        figure.colours.append(curveColour(c));
    figure.logX = m_logX;
    figure.logY = m_logY;
    // The ranges shown, zoom and pan included.
    const auto range = [](QAbstractAxis* axis, double* low, double* high) {
        if (auto* value = qobject_cast<QValueAxis*>(axis)) {
            *low = value->min();
            *high = value->max();
        } else if (auto* log = qobject_cast<QLogValueAxis*>(axis)) {
            *low = log->min();
            *high = log->max();
        }
    };
    const QList<QAbstractAxis*> xAxes = m_chart->axes(Qt::Horizontal);
    const QList<QAbstractAxis*> yAxes = m_chart->axes(Qt::Vertical);
    if (!xAxes.isEmpty())
        range(xAxes.first(), &figure.xLow, &figure.xHigh);
    if (!yAxes.isEmpty())
        range(yAxes.first(), &figure.yLow, &figure.yHigh);
    figure.xLow *= m_xScale;
    figure.xHigh *= m_xScale;
    figure.yLow *= m_yScale;
    figure.yHigh *= m_yScale;
    return writeFile(fileName, PlotSvg::write(figure), error);
}

bool PlotWidget::exportCsv(const QString& fileName, QString* error) const
{
    if (m_curves.isEmpty())
        return fail(error, QStringLiteral("%1: there are no curves to write").arg(fileName));
    // One row per position of any curve, ascending; a curve without a value there
    // leaves its field empty.
    QMap<double, QVector<QString>> rows;
    for (int c = 0; c < m_curves.size(); ++c) {
        const Curve& curve = m_curves[c];
        for (int i = 0; i < curve.values.size(); ++i) {
            QVector<QString>& row = rows[curve.positions[i]];
            row.resize(m_curves.size());
            row[c] = NumberText::shortestText(curve.values[i]);
        }
    }
    QStringList header{
        CsvField::of(m_axisName.isEmpty() ? QStringLiteral("position") : m_axisName)};
    for (const Curve& curve : m_curves)
        header << CsvField::of(curve.name);
    QByteArray text = header.join(QLatin1Char(',')).toUtf8() + '\n';
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        QStringList fields{NumberText::shortestText(it.key())};
        for (const QString& field : it.value())
            fields << field;
        text += fields.join(QLatin1Char(',')).toUtf8() + '\n';
    }
    if (!writeFile(fileName, text, error))
        return false;
    // The record of what made the curves, as the runner's --provenance writes it.
    return !m_provenance ||
           writeFile(fileName + QStringLiteral(".provenance.json"), m_provenance(), error);
}

bool PlotWidget::exportTo(const QString& fileName, QString* error) const
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return exportPng(fileName, error);
    if (suffix == QLatin1String("svg"))
        return exportSvg(fileName, error);
    if (suffix == QLatin1String("csv"))
        return exportCsv(fileName, error);
    return fail(error, QStringLiteral("%1: the name must end in .png, .svg or .csv").arg(fileName));
}

void PlotWidget::chooseExport()
{
    QString filter;
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the plot"), QStringLiteral("plot.png"),
        QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg);;CSV table of the curves (*.csv)"),
        &filter);
    if (fileName.isEmpty())
        return;
    QString target = fileName;
    if (QFileInfo(target).suffix().isEmpty())
        target += filter.contains(QLatin1String("svg"))   ? QStringLiteral(".svg")
                  : filter.contains(QLatin1String("csv")) ? QStringLiteral(".csv")
                                                          : QStringLiteral(".png");
    QString error;
    const bool ok = exportTo(target, &error);
    Q_EMIT exported(ok, ok ? QStringLiteral("Wrote %1.").arg(target) : error);
}

QSize PlotWidget::minimumSizeHint() const
{
    return {260, 200};
}

QSize PlotWidget::sizeHint() const
{
    return {560, 360};
}
