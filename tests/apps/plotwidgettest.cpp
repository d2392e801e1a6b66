// The plot: curves in ascending axis order, breaks at values it cannot draw, log axes,
// and what it exports.

#include "plotwidget.h"

#include <QApplication>
#include <QChart>
#include <QDomDocument>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QPixmap>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

QVector<QPointF> pointsOf(const PlotWidget& plot)
{
    QVector<QPointF> points;
    for (QAbstractSeries* series : plot.chart()->series())
        points += static_cast<QLineSeries*>(series)->points();
    return points;
}

QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return file.readAll();
}

TEST(PlotWidgetTest, curvesAreDrawnInAscendingAxisOrder)
{
    PlotWidget plot;
    plot.resize(560, 340);
    plot.setCurves(QStringLiteral("t"), QStringLiteral("time"), QStringLiteral("value"),
                   {{QStringLiteral("a"), {3, 1, 2, 0}, {30, 10, 20, 0}},
                    {QStringLiteral("b"), {2, 0, 1}, {-2, 0, -1}}});
    ASSERT_EQ(plot.chart()->series().size(), 2);
    const auto* a = static_cast<QLineSeries*>(plot.chart()->series().at(0));
    const QList<QPointF> expected{{0, 0}, {1, 10}, {2, 20}, {3, 30}};
    EXPECT_EQ(a->points(), expected);
    EXPECT_EQ(a->name(), QStringLiteral("a"));
    EXPECT_TRUE(plot.chart()->legend()->isVisible()) << "two curves have a legend";
    EXPECT_EQ(plot.chart()->axes(Qt::Horizontal).first()->titleText(), QStringLiteral("time"));
}

TEST(PlotWidgetTest, breaksAndLogarithmicAxes)
{
    PlotWidget plot;
    plot.resize(560, 340);
    plot.setCurve(QStringLiteral("t"), QStringLiteral("x"), {1, 2, 3, 4, 5},
                  {1, qQNaN(), -1, 10, 100}, QStringLiteral("v"));
    EXPECT_EQ(plot.chart()->series().size(), 2) << "the NaN breaks the line";
    EXPECT_EQ(pointsOf(plot).size(), 4);

    plot.setLogarithmic(Qt::Vertical, true);
    EXPECT_EQ(pointsOf(plot).size(), 3) << "-1 has no place on a log axis";
    EXPECT_EQ(plot.chart()->axes(Qt::Vertical).first()->type(), QAbstractAxis::AxisTypeLogValue);
    plot.setLogarithmic(Qt::Vertical, false);
    // Linear again: a value axis labelled at nice numbers.
    EXPECT_EQ(plot.chart()->axes(Qt::Vertical).first()->type(), QAbstractAxis::AxisTypeCategory);
    EXPECT_EQ(pointsOf(plot).size(), 4);
}

// Curves whose values, or axis values, differ only in their last bits: a sum taken in
// another order gives such means. The tick step is then below the numbers' resolution.
TEST(PlotWidgetTest, drawsCurvesThatSpanAFewUnitsInTheLastPlace)
{
    const struct
    {
        const char* what;
        QVector<double> positions;
        QVector<double> values;
    } cases[] = {
        {"values", {0, 1, 2}, {0.3, 0.30000000000000004, 0.3}},
        {"positions", {1e16, 1e16 + 2, 1e16 + 4}, {1, 2, 3}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlotWidget plot;
        plot.resize(560, 340);
        plot.setCurve(QStringLiteral("near"), QStringLiteral("y"), c.positions, c.values);
        const QImage image = plot.grab().toImage();
        ASSERT_FALSE(image.isNull());
        int curvePixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                curvePixels += image.pixel(x, y) == PlotWidget::curveColour(0).rgb();
        EXPECT_GT(curvePixels, 20) << "the curve is drawn";
        QString error;
        const QString svg = dir.filePath(QStringLiteral("near.svg"));
        ASSERT_TRUE(plot.exportSvg(svg, &error)) << error.toStdString();
        EXPECT_TRUE(readAll(svg).contains("<polyline"));
    }
}

TEST(PlotWidgetTest, exportsPngSvgAndCsv)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PlotWidget plot;
    plot.resize(560, 340);
    QString error;
    EXPECT_FALSE(plot.exportTo(dir.filePath(QStringLiteral("empty.png")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("empty.png")));

    plot.setCurves(QStringLiteral("band & baseline"), QStringLiteral("time, min"),
                   QStringLiteral("value"),
                   {{QStringLiteral("band"), {2, 0, 1}, {0.25, 0.5, 0.1}},
                    {QStringLiteral("typed \"b\""), {0, 3}, {7, 8}}});

    const QString png = dir.filePath(QStringLiteral("plot.png"));
    ASSERT_TRUE(plot.exportTo(png, &error)) << error.toStdString();
    const QImage picture(png);
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(QImage(png).size(), plot.chart()->scene()->views().first()->size());

    const QString svg = dir.filePath(QStringLiteral("plot.svg"));
    ASSERT_TRUE(plot.exportTo(svg, &error)) << error.toStdString();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(readAll(svg))) << "well-formed SVG";
    EXPECT_EQ(document.documentElement().tagName(), QStringLiteral("svg"));
    EXPECT_EQ(document.elementsByTagName(QStringLiteral("polyline")).size(), 2);
    EXPECT_TRUE(readAll(svg).contains("band &amp; baseline"));

    const QString csv = dir.filePath(QStringLiteral("plot.csv"));
    ASSERT_TRUE(plot.exportTo(csv, &error)) << error.toStdString();
    EXPECT_EQ(readAll(csv).toStdString(), "\"time, min\",band,\"typed \"\"b\"\"\"\n"
                                          "0,0.5,7\n"
                                          "1,0.1,\n"
                                          "2,0.25,\n"
                                          "3,,8\n");

    EXPECT_FALSE(plot.exportTo(dir.filePath(QStringLiteral("plot.gif")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral(".png, .svg or .csv"))) << error.toStdString();
}

TEST(PlotWidgetTest, wheelZoomsDragPansAndResetShowsAll)
{
    PlotWidget plot;
    plot.resize(600, 400);
    plot.setCurve(QStringLiteral("t"), QStringLiteral("time"), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100}, QStringLiteral("v"));
    plot.show();
    auto* view = plot.findChild<QGraphicsView*>();
    ASSERT_NE(view, nullptr);
    const auto xRange = [&] {
        auto* axis = static_cast<QValueAxis*>(plot.chart()->axes(Qt::Horizontal).first());
        return std::make_pair(axis->min(), axis->max());
    };
    const auto whole = xRange();
    const QPoint middle = plot.chart()->mapToPosition(QPointF(5, 25)).toPoint();
    const QPoint at = view->mapFromScene(plot.chart()->mapToScene(middle));

    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    const auto zoomed = xRange();
    EXPECT_LT(zoomed.second - zoomed.first, whole.second - whole.first);
    EXPECT_LT(zoomed.first, 5);
    EXPECT_GT(zoomed.second, 5) << "the point under the cursor stays in view";

    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseMove(view->viewport(), at + QPoint(80, 0));
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at + QPoint(80, 0));
    EXPECT_LT(xRange().first, zoomed.first) << "dragging right shows what lies left";

    QTest::mouseMove(view->viewport(), at);
    EXPECT_TRUE(plot.readout().startsWith(QStringLiteral("time = ")))
        << plot.readout().toStdString();

    plot.resetZoom();
    EXPECT_EQ(xRange(), whole);
}

TEST(PlotWidgetTest, aCurveOfManyPointsIsDrawnThinnedAndExportedWhole)
{
    QVector<double> positions;
    QVector<double> values;
    for (int i = 0; i < 100000; ++i) {
        positions.append(i);
        values.append(i % 997);
    }
    values[54321] = 5000; // one spike: thinning keeps each stretch's highest point
    PlotWidget plot;
    plot.resize(600, 400);
    plot.setCurve(QStringLiteral("t"), QStringLiteral("index"), positions, values,
                  QStringLiteral("v"));
    const QVector<QPointF> drawn = pointsOf(plot);
    EXPECT_LE(drawn.size(), 4 * 2000 + 4);
    EXPECT_GT(drawn.size(), 2000);
    EXPECT_TRUE(drawn.contains(QPointF(54321, 5000)));
    EXPECT_TRUE(drawn.contains(QPointF(0, 0)));
    EXPECT_TRUE(drawn.contains(QPointF(99999, 99999 % 997)));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("all.csv"));
    QString error;
    ASSERT_TRUE(plot.exportCsv(csv, &error)) << error.toStdString();
    EXPECT_EQ(readAll(csv).count('\n'), 1 + 100000);
}

} // namespace

namespace {

// Curves at the largest doubles: every point drawn, every axis label a number (the
// chart's values then divided by a power of ten that its title names), an infinite
// value left out and said so.
TEST(PlotWidgetTest, extremeValuesAreDrawnWithNumberLabels)
{
    const double big = 1.7e308;
    const struct
    {
        const char* what;
        QVector<double> positions;
        QVector<double> values;
        int drawn;
        bool warns;
    } cases[] = {
        {"values across the whole range", {-big, 0, big}, {big, -big, 0}, 3, false},
        {"one value at the largest double", {1, 2}, {big, big}, 2, false},
        {"denormal positions", {5e-324, 1e-323, 1.5e-323}, {1, 2, 3}, 3, false},
        {"an infinite value", {1, 2, 3}, {1, qInf(), 3}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlotWidget plot;
        plot.resize(560, 340);
        plot.setCurves(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("v"),
                       {{QStringLiteral("v"), c.positions, c.values}});
        plot.grab();
        EXPECT_EQ(pointsOf(plot).size(), c.drawn);
        const QStringList ticks = plot.tickTexts();
        EXPECT_FALSE(ticks.isEmpty());
        for (const QString& tick : ticks) {
            bool ok = false;
            EXPECT_TRUE(std::isfinite(tick.toDouble(&ok)) && ok) << tick.toStdString();
        }
        for (const QPointF& point : pointsOf(plot))
            EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()));
        EXPECT_EQ(plot.warning().isEmpty(), !c.warns) << plot.warning().toStdString();
    }
}

// Tick labels are nice numbers: where a tick means 0 it reads 0, however the axis's
// range was reached (the chart's own labels put -1.38778e-17 there); values that are
// themselves about 1e-17 keep their ticks.
TEST(PlotWidgetTest, tickLabelsAreNiceNumbersAndZeroReadsZero)
{
    const struct
    {
        const char* what;
        QVector<double> values;
        bool zeroOnly; // among the ticks near 0, "0" is the one
    } cases[] = {
        {"across 0 from -0.1", {-0.1, 0.05, 0.3}, true},
        {"around 1e-17 across 0", {-1.38778e-17, 1e-17, 2.5e-17}, false},
        {"a sum that misses 0 by an ulp", {0.1 + 0.2 - 0.3, 0.7, -0.7}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlotWidget plot;
        plot.resize(560, 340);
        plot.setCurve(QStringLiteral("t"), QStringLiteral("x"), {1, 2, 3}, c.values,
                      QStringLiteral("v"));
        plot.grab();
        const QStringList ticks = plot.tickTexts();
        ASSERT_FALSE(ticks.isEmpty());
        bool zero = false;
        for (const QString& tick : ticks) {
            bool ok = false;
            const double value = tick.toDouble(&ok);
            EXPECT_TRUE(ok) << tick.toStdString();
            if (c.zeroOnly) {
                EXPECT_FALSE(value != 0 && std::abs(value) < 1e-12) << tick.toStdString();
            }
            zero = zero || tick == QLatin1String("0");
        }
        EXPECT_TRUE(zero) << ticks.join(QLatin1Char(' ')).toStdString();
        if (!c.zeroOnly) {
            EXPECT_TRUE(ticks.contains(QStringLiteral("1e-17")))
                << ticks.join(QLatin1Char(' ')).toStdString();
        }
    }
    // Zoomed, the labels follow the range shown.
    PlotWidget plot;
    plot.resize(560, 340);
    plot.setCurve(QStringLiteral("t"), QStringLiteral("x"), {0, 10}, {-1, 1}, QStringLiteral("v"));
    plot.grab();
    const QStringList before = plot.tickTexts();
    plot.chart()->zoom(4);
    plot.grab();
    EXPECT_NE(plot.tickTexts(), before);
}

// A long title goes onto more lines rather than being cut at the plot's width; only a
// title too long for three lines is elided, at the width of the picture.
TEST(PlotWidgetTest, longTitlesWrapAndAreElidedOnlyAtThePicturesWidth)
{
    const auto drawnTitle = [](const PlotWidget& plot) {
        for (QGraphicsItem* item : plot.chart()->scene()->items()) {
            auto* text = dynamic_cast<QGraphicsTextItem*>(item);
            if (text && text->toPlainText().startsWith(QStringLiteral("band")))
                return text;
        }
        return static_cast<QGraphicsTextItem*>(nullptr);
    };
    const QString title = QStringLiteral("band_absorbance, baseline as functions of t/min — not "
                                         "on this axis: final_band, blank_absorbance & <other>");
    PlotWidget plot;
    plot.resize(420, 340);
    plot.setCurve(title, QStringLiteral("x"), {1, 2, 3}, {1, 2, 3}, QStringLiteral("v"));
    plot.show();
    const QImage picture = plot.grab().toImage();
    QGraphicsTextItem* drawn = drawnTitle(plot);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->toPlainText().replace(QLatin1Char('\n'), QLatin1Char(' ')), title);
    EXPECT_LE(drawn->boundingRect().width(), picture.width());

    plot.setCurve(QStringLiteral("band ") + QStringLiteral("wavelength ").repeated(60),
                  QStringLiteral("x"), {1, 2, 3}, {1, 2, 3}, QStringLiteral("v"));
    QCoreApplication::processEvents();
    plot.grab();
    drawn = drawnTitle(plot);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->toPlainText().count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(drawn->toPlainText().endsWith(QChar(0x2026))) << drawn->toPlainText().toStdString();
    EXPECT_LE(drawn->boundingRect().width(), plot.width());
}

} // namespace
