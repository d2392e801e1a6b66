// The heat map: the colour of known points, the axes in ascending order whatever the
// grid's order, and the overlay of the points a range selects, counted on a copy of the
// filter's parser.

#include "heatmapwidget.h"

#include "colourmap.h"
#include "drawnrange.h"
#include "expressionlanguage.h"
#include "parserwidget.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablefilterinspector.h"
#include "selectioncount.h"
#include "selectioncounter.h"
#include "selectionstatistics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using Inspector = RangeVariableFilterInspector;

// x and y out of order on purpose; z: the lowest value, the highest, one halfway and a
// NaN among ordinary values.
DataGrid unorderedGrid()
{
    const double nan = qQNaN();
    // x {30, 10, 20, 40}, y {2, 1, 3}; z(i, j) at i + 4 j.
    return DataGrid({30, 10, 20, 40}, {2, 1, 3},
                    {0, 2, 4, 6,       //
                     1, 10, 3, 5,      //
                     7, 8, nan, 9.5}); //
}

struct Box
{
    int white = 0;
    int black = 0;
    int other = 0;
};

// What the pixels of the middle of a cell hold (its border left out).
Box inside(const QImage& image, const HeatMapWidget& map, int xIndex, int yIndex)
{
    const QPointF centre = map.cellCentre(xIndex, yIndex);
    Box box;
    for (int dy = -15; dy <= 15; ++dy) {
        for (int dx = -15; dx <= 15; ++dx) {
            const QRgb pixel = image.pixel(int(centre.x()) + dx, int(centre.y()) + dy);
            if (pixel == qRgb(255, 255, 255))
                ++box.white;
            else if (pixel == qRgb(0, 0, 0))
                ++box.black;
            else
                ++box.other;
        }
    }
    return box;
}

TEST(HeatMapWidgetTest, colourAtKnownPointsAndAxesAscending)
{
    EXPECT_EQ(ColourMap::viridis(0), qRgb(68, 1, 84));
    EXPECT_EQ(ColourMap::viridis(0.5), qRgb(33, 145, 140));
    EXPECT_EQ(ColourMap::viridis(1), qRgb(253, 231, 37));
    EXPECT_EQ(ColourMap::viridis(qQNaN()), ColourMap::nanColour());

    HeatMapWidget map;
    map.resize(600, 420);
    map.setGrid(unorderedGrid(), QStringLiteral("wavelength"), QStringLiteral("time"));
    const QImage image = map.grab().toImage();

    const struct
    {
        int x, y;
        QRgb colour;
    } points[] = {
        {0, 0, ColourMap::viridis(0)},    // z 0, the lowest
        {1, 1, ColourMap::viridis(1)},    // z 10, the highest
        {0, 1, ColourMap::viridis(0.1)},  // z 1
        {3, 2, ColourMap::viridis(0.95)}, // z 9.5
        {2, 2, ColourMap::nanColour()},   // NaN
    };
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << "point " << p.x << ", " << p.y);
        const QPointF centre = map.cellCentre(p.x, p.y);
        EXPECT_EQ(image.pixel(centre.toPoint()), p.colour);
        EXPECT_EQ(map.cellAt(centre), QPoint(p.x, p.y));
    }
    // x ascending to the right (10 at index 1 first), y ascending upwards (3 at top).
    EXPECT_LT(map.cellCentre(1, 0).x(), map.cellCentre(2, 0).x());
    EXPECT_LT(map.cellCentre(2, 0).x(), map.cellCentre(0, 0).x());
    EXPECT_LT(map.cellCentre(0, 0).x(), map.cellCentre(3, 0).x());
    EXPECT_LT(map.cellCentre(0, 2).y(), map.cellCentre(0, 0).y());
    EXPECT_LT(map.cellCentre(0, 0).y(), map.cellCentre(0, 1).y());
}

// Cells on the scale of the values: x sampled densely below 3 and sparsely above, in no
// order; each cell reaches half-way to its neighbours.
TEST(HeatMapWidgetTest, cellsCoverTheExtentOfTheirValuesOnANonUniformGrid)
{
    // z = x index + 10 * y index, so each cell has a colour of its own.
    const QVector<double> xs{10, 0, 1, 2, 3, 20};
    const QVector<double> ys{0, 1, 4};
    QVector<double> zs;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i)
            zs.append(i + 10 * j);
    HeatMapWidget map;
    map.resize(700, 420);
    map.setGrid(DataGrid(xs, ys, zs), QStringLiteral("x"), QStringLiteral("y"));
    const QImage image = map.grab().toImage();
    const auto colourOf = [&](int i, int j) { return ColourMap::viridis((i + 10 * j) / 25.0); };

    const struct
    {
        double x, y;
        int i, j;
    } points[] = {
        {6.4, 0, 4, 0},   // below the midpoint of 3 and 10: the cell of 3
        {6.6, 0, 0, 0},   // above it: the cell of 10
        {14.8, 1, 0, 1},  // below 15, half-way from 10 to 20
        {15.2, 1, 5, 1},  // above it
        {0.4, 2.4, 1, 1}, // below 2.5, half-way from 1 to 4
        {0.6, 2.6, 2, 2}, // above it
        {24, 5.4, 5, 2},  // the last cells reach half a step beyond their values
        {-0.4, -0.4, 1, 0},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << "x " << p.x << ", y " << p.y);
        const QPoint at = map.positionOf(p.x, p.y).toPoint();
        EXPECT_EQ(map.cellAt(at), QPoint(p.i, p.j));
        EXPECT_EQ(image.pixel(at), colourOf(p.i, p.j));
    }
    // Equal steps of the values are equal distances: 0 to 10 is half of 0 to 20.
    const double zero = map.positionOf(0, 0).x();
    EXPECT_NEAR(map.positionOf(10, 0).x() - zero, (map.positionOf(20, 0).x() - zero) / 2, 1e-9);
    EXPECT_NEAR(map.valueAt(map.positionOf(7.25, 3)).x(), 7.25, 1e-9);
    EXPECT_TRUE(map.tickTexts().contains(QStringLiteral("10")))
        << map.tickTexts().join(QLatin1Char(' ')).toStdString();
}

TEST(HeatMapWidgetTest, cursorReadoutZoomAndPan)
{
    HeatMapWidget map;
    map.resize(600, 420);
    map.setGrid(unorderedGrid(), QStringLiteral("wavelength"), QStringLiteral("time"));
    map.show();
    const QPoint at = map.cellCentre(3, 2).toPoint();
    QTest::mouseMove(&map, at);
    EXPECT_EQ(map.readout().toStdString(), "wavelength = 40, time = 3, z = 9.5");

    const QRectF whole = map.view();
    QWheelEvent wheel(at, map.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map, &wheel);
    EXPECT_LT(map.view().width(), whole.width());
    EXPECT_EQ(map.cellAt(at), QPoint(3, 2)) << "the point under the cursor stays there";

    const QRectF zoomed = map.view();
    QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(&map, at + QPoint(60, 0));
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 0));
    EXPECT_LT(map.view().left(), zoomed.left()) << "dragging right shows what lies left";
    QTest::mouseDClick(&map, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(map.view(), whole);
}

TEST(HeatMapWidgetTest, overlayShowsTheRangesSelection)
{
    RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> made(factory.create());
    auto& filter = dynamic_cast<RangeVariableFilter&>(*made);
    mu::Parser& range = Inspector::rangeParser(filter);
    range.SetExpr("x >= 20 and y < 3");
    const DataGrid grid = unorderedGrid();

    const SelectionCount::Result count = SelectionCount::count(grid, range);
    ASSERT_TRUE(count.ok) << count.error.toStdString();
    EXPECT_EQ(count.selected, 6);
    EXPECT_EQ(count.total, 12);
    EXPECT_EQ(count.text().toStdString(), "selects 6 of 12 points");
    // x fastest: x {30, 10, 20, 40}, y {2, 1, 3}.
    const QVector<quint8> expected{1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(count.mask, expected);
    EXPECT_EQ(count.perY, QVector<qint64>({3, 3, 0}));
    EXPECT_EQ(count.perX, QVector<qint64>({2, 0, 2, 2}));

    HeatMapWidget map;
    map.resize(600, 420);
    map.setGrid(grid, QStringLiteral("x"), QStringLiteral("y"));
    map.setSelection(count.mask);
    const QImage image = map.grab().toImage();
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "point " << i << ", " << j);
            const Box box = inside(image, map, i, j);
            if (expected[i + 4 * j]) {
                EXPECT_GT(box.white, 40) << "hatched";
                EXPECT_GT(box.other, 500) << "the colour still shows";
            } else {
                EXPECT_EQ(box.white + box.black, 0) << "not drawn over";
            }
        }
    }
    // The outline between a selected and an unselected cell: x 20 (selected) and 10.
    const int y = int(map.cellCentre(2, 0).y()) + 3;
    const int from = int(map.cellCentre(1, 0).x());
    const int to = int(map.cellCentre(2, 0).x());
    int outline = 0;
    for (int x = from + 20; x < to - 20; ++x)
        outline += image.pixel(x, y) == qRgb(0, 0, 0) || image.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GE(outline, 1);

    map.setSelection({});
    const QImage plain = map.grab().toImage();
    EXPECT_EQ(plain.pixel(map.cellCentre(0, 0).toPoint()), ColourMap::viridis(0));
    EXPECT_EQ(inside(plain, map, 0, 0).white, 0);
}

TEST(SelectionCountTest, countsOnACopyAndNeverTouchesTheFilter)
{
    RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> made(factory.create());
    auto& filter = dynamic_cast<RangeVariableFilter&>(*made);
    mu::Parser& range = Inspector::rangeParser(filter);
    Inspector::currentX(filter) = 123;
    Inspector::currentZ(filter) = 456;
    const DataGrid grid = unorderedGrid();

    const struct
    {
        const char* range;
        bool ok;
        qint64 selected;
    } cases[] = {
        {"x > 5000", true, 0}, {"1", true, 12},           {"z != z", true, 1}, // the NaN point
        {"z = 100", true, 12}, // an assignment: every point, on the copy's z only
        {"x > ", false, 0},    {"unknown > 1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        range.SetExpr(c.range);
        const SelectionCount::Result result = SelectionCount::count(grid, range);
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_EQ(result.selected, c.selected);
        EXPECT_EQ(result.text().isEmpty(), false);
        EXPECT_EQ(range.GetExpr(), std::string(c.range) + " ");
        EXPECT_EQ(Inspector::currentX(filter), 123);
        EXPECT_EQ(Inspector::currentZ(filter), 456);
    }
}

TEST(SelectionCountTest, rowsWiderThanABlockAreCountedAsThePointWalkCounts)
{
    // 1025 columns (one block and one point), three rows, NaN here and there; ranges the
    // count takes in blocks, and one with an assignment, taken point by point.
    QVector<double> xs, ys{0, 1, 2}, zs;
    for (int i = 0; i < 1025; ++i)
        xs.append(i);
    for (int k = 0; k < 3 * 1025; ++k)
        zs.append(k % 7 == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sin(0.01 * k));
    const DataGrid grid(xs, ys, zs);
    RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> made(factory.create());
    auto& filter = dynamic_cast<RangeVariableFilter&>(*made);
    mu::Parser& range = Inspector::rangeParser(filter);
    for (const char* text :
         {"z > 0.5 or x > 1000", "x + y * 100 > 1010 and z", "z", "(x = x * 2) > 1500 and y < 2"}) {
        SCOPED_TRACE(text);
        range.SetExpr(text);
        const SelectionCount::Result result = SelectionCount::count(grid, range);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        mu::Parser walk(range);
        double x = 0, y = 0, z = 0;
        walk.DefineVar("x", &x);
        walk.DefineVar("y", &y);
        walk.DefineVar("z", &z);
        QVector<quint8> expected;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 1025; ++i) {
                x = xs[i];
                y = ys[j];
                z = zs[i + 1025 * j];
                expected.append(walk.Eval() != 0 ? 1 : 0);
            }
        }
        EXPECT_EQ(result.mask, expected);
        EXPECT_EQ(result.selected, std::count(expected.begin(), expected.end(), 1));
    }
}

} // namespace

namespace {

bool allNumbers(const QStringList& texts)
{
    for (const QString& text : texts) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return false;
    }
    return !texts.isEmpty();
}

// Values near the largest double and denormals: every finite point has its colour,
// every tick label is a number, and what cannot be drawn is said.
TEST(HeatMapWidgetTest, extremeValuesAreDrawnAndLabelledWithNumbers)
{
    const double big = 1.7e308;
    const struct
    {
        const char* what;
        DataGrid grid;
        bool warns;
    } cases[] = {
        {"near the largest double",
         DataGrid({-big, 0, big}, {-big, big}, {-big, 1, big, big, -big, 0}), false},
        {"denormals",
         DataGrid({5e-324, 1e-323, 1.5e-323}, {0, 1e-320}, {0, 5e-324, 1e-323, 2e-323, 1e-322, 0}),
         false},
        {"an infinite z value", DataGrid({0, 1}, {0}, {qInf(), 1}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeatMapWidget map;
        map.resize(600, 420);
        map.setGrid(c.grid, QStringLiteral("x"), QStringLiteral("y"));
        const QImage image = map.grab().toImage();
        EXPECT_TRUE(allNumbers(map.tickTexts()))
            << map.tickTexts().join(QLatin1Char(' ')).toStdString();
        for (int j = 0; j < c.grid.yCount(); ++j)
            for (int i = 0; i < c.grid.xCount(); ++i)
                EXPECT_NE(image.pixel(map.cellCentre(i, j).toPoint()), ColourMap::nanColour())
                    << "point " << i << ", " << j;
        EXPECT_EQ(map.warning().isEmpty(), !c.warns) << map.warning().toStdString();
    }
    // The lowest and the highest of the widest range get the ends of the scale.
    HeatMapWidget map;
    map.resize(600, 420);
    map.setGrid(cases[0].grid, QStringLiteral("x"), QStringLiteral("y"));
    const QImage image = map.grab().toImage();
    EXPECT_EQ(image.pixel(map.cellCentre(0, 0).toPoint()), ColourMap::viridis(0));
    EXPECT_EQ(image.pixel(map.cellCentre(2, 0).toPoint()), ColourMap::viridis(1));
    EXPECT_EQ(image.pixel(map.cellCentre(1, 0).toPoint()), ColourMap::viridis(0.5));
}

// The range text of a drawn shape, read back; other texts are no shape.
TEST(DrawnRangeTest, expressionsOfDrawnShapesReadBackAndValuesRoundToThePixel)
{
    const struct
    {
        const char* text;
        DrawnRange::Shape shape;
        double low, high; // of x, or of y for a band along y
    } cases[] = {
        {"x >= 600 and x <= 640", DrawnRange::Shape::BandX, 600, 640},
        {"  y>=-1.5e3 and  y <= .25 ", DrawnRange::Shape::BandY, -1500, 0.25},
        {"x >= 1 and x <= 2 and y >= 3 and y <= 4", DrawnRange::Shape::Rectangle, 1, 2},
        {"x >= 640 and x <= 600", DrawnRange::Shape::None, 0, 0}, // empty
        {"x >= 1 and y <= 2", DrawnRange::Shape::None, 0, 0},     // two names
        {"x >= 1 and x <= 2 or y > 3", DrawnRange::Shape::None, 0, 0},
        {"y >= 1 and y <= 2 and x >= 3 and x <= 4", DrawnRange::Shape::None, 0, 0},
        {"x > 600 and x < 640", DrawnRange::Shape::None, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DrawnRange range = DrawnRange::fromExpression(QString::fromLatin1(c.text));
        EXPECT_EQ(range.shape, c.shape);
        if (range.isNull())
            continue;
        EXPECT_EQ(range.hasX() ? range.x0 : range.y0, c.low);
        EXPECT_EQ(range.hasX() ? range.x1 : range.y1, c.high);
        EXPECT_EQ(DrawnRange::fromExpression(range.expression()), range);
    }
    EXPECT_EQ(DrawnRange::rounded(600.2871, 0.5), 600.3);
    EXPECT_EQ(DrawnRange::rounded(600.2871, 0.04), 600.29);
    EXPECT_EQ(DrawnRange::rounded(1234.5, 20), 1230);
    EXPECT_EQ(DrawnRange::rounded(-0.04, 0.5), 0);
    EXPECT_EQ(DrawnRange::rounded(1.7e308, 1e306), 1.7e308);
}

// Dragging with a band tool draws a band across the other axis; a click draws nothing.
TEST(HeatMapWidgetTest, draggingWithABandToolDrawsABand)
{
    HeatMapWidget map;
    map.resize(600, 420);
    map.setGrid(unorderedGrid(), QStringLiteral("x"), QStringLiteral("y"));
    map.show();
    QVector<DrawnRange> drawn;
    QObject::connect(&map, &HeatMapWidget::rangeDrawn,
                     [&](const DrawnRange& range) { drawn.append(range); });
    map.setTool(HeatMapWidget::Tool::BandY);
    const QPoint from = map.positionOf(15, 1.5).toPoint();
    const QPoint to = map.positionOf(25, 2.5).toPoint();
    QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_TRUE(drawn.isEmpty());
    const QRectF view = map.view();
    QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&map, to);
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawn[0].shape, DrawnRange::Shape::BandY);
    EXPECT_NEAR(drawn[0].y0, 1.5, 0.05);
    EXPECT_NEAR(drawn[0].y1, 2.5, 0.05);
    EXPECT_EQ(map.view(), view) << "drawing does not pan";
    // With Shift, the pan tool draws a rectangle.
    map.setTool(HeatMapWidget::Tool::Pan);
    QTest::mousePress(&map, Qt::LeftButton, Qt::ShiftModifier, from);
    QTest::mouseMove(&map, to);
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::ShiftModifier, to);
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_EQ(drawn[1].shape, DrawnRange::Shape::Rectangle);
    EXPECT_NEAR(drawn[1].x0, 15, 0.1);

    // The outline is drawn where the range is: magenta on the band's edges.
    map.setDrawnRange(drawn[0]);
    const QImage image = map.grab().toImage();
    const QPointF edge = map.positionOf(20, drawn[0].y1);
    int magenta = 0;
    for (int dy = -2; dy <= 2; ++dy)
        magenta += image.pixel(int(edge.x()), int(edge.y()) + dy) == qRgb(230, 0, 180);
    EXPECT_GE(magenta, 1);
}

// What a selection holds: the statistics of a value expression over the selected
// points are those of a plain loop over the same points, NaN counted apart.
TEST(SelectionStatisticsTest, equalAPlainLoopOverTheSelectedPoints)
{
    const DataGrid grid = unorderedGrid(); // a NaN at (2, 2)
    // Every point but (0, 0) and (1, 2).
    QVector<quint8> mask(12, 1);
    mask[0] = 0;
    mask[1 + 4 * 2] = 0;
    const struct
    {
        const char* expression;
        bool ok;
    } cases[] = {
        {"z", true},
        {"z * 2 + x / y", true},
        {"x > 15 ? 1 : 0", false}, // the language refuses the conditional
        {"sqrt(-1)", true},        // NaN at every point
        {"unknown + 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const SelectionStatistics::Result result =
            SelectionStatistics::compute(grid, mask, QString::fromLatin1(c.expression));
        ASSERT_EQ(result.ok, c.ok) << result.error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(result.error.isEmpty());
            continue;
        }
        mu::Parser walk;
        ExpressionLanguage::configure(walk);
        double x = 0, y = 0, z = 0;
        walk.DefineVar("x", &x);
        walk.DefineVar("y", &y);
        walk.DefineVar("z", &z);
        walk.SetExpr(c.expression);
        qint64 count = 0, nans = 0;
        double sum = 0, low = qInf(), high = -qInf();
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 4; ++i) {
                if (!mask[i + 4 * j])
                    continue;
                x = grid.xValues()[i];
                y = grid.yValues()[j];
                z = grid.value(i, j);
                const double v = walk.Eval();
                ++count;
                if (std::isnan(v)) {
                    ++nans;
                    continue;
                }
                sum += v;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        EXPECT_EQ(result.count, count);
        EXPECT_EQ(result.nanCount, nans);
        if (count > nans) {
            EXPECT_EQ(result.mean, sum / double(count - nans));
            EXPECT_EQ(result.minimum, low);
            EXPECT_EQ(result.maximum, high);
            EXPECT_TRUE(result.text(QStringLiteral("v")).startsWith(QStringLiteral("v: mean ")));
        } else {
            EXPECT_EQ(result.text(QStringLiteral("v")), QStringLiteral("v: NaN at every point"));
        }
    }
    const SelectionStatistics::Result z =
        SelectionStatistics::compute(grid, mask, QStringLiteral("z"));
    EXPECT_EQ(z.nanCount, 1);
    EXPECT_EQ(z.text(QStringLiteral("z")), QStringLiteral("z: mean 5.27778, min 1, max 10, 1 NaN"));
}

// Statistics that take longer than the pause are worked out on a worker; the count shows
// at once and the statistics follow, those of a plain computation; a newer count's
// statistics replace them.
TEST(SelectionStatisticsTest, aLongComputationRunsOffTheUiThread)
{
    QVector<double> xs, ys, zs;
    for (int i = 0; i < 2000; ++i)
        xs.append(i);
    for (int j = 0; j < 1500; ++j)
        ys.append(j);
    zs.resize(2000 * 1500);
    for (int k = 0; k < zs.size(); ++k)
        zs[k] = std::sin(0.001 * k);
    const DataGrid grid(xs, ys, zs);
    RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> made(factory.create());
    auto& filter = dynamic_cast<RangeVariableFilter&>(*made);
    Inspector::rangeParser(filter).SetExpr("x < 1500");
    Inspector::valueParser(filter).SetExpr("sin(z) + cos(x) * y");
    ParserWidget editor(&Inspector::rangeParser(filter));
    QVector<SelectionStatistics::Result> ready;
    SelectionCounter counter(&editor, &filter, &grid);
    QObject::connect(&counter, &SelectionCounter::statisticsReady,
                     [&](const SelectionStatistics::Result& r) { ready.append(r); });
    EXPECT_EQ(counter.result().selected, 1500 * 1500);
    EXPECT_TRUE(counter.statisticsPending()) << "3 million evaluations take longer than 50 ms";
    EXPECT_TRUE(counter.text().contains(QStringLiteral("selects 2250000 of 3000000 points")));
    QElapsedTimer timer;
    timer.start();
    while (ready.isEmpty() && timer.elapsed() < 60000)
        QTest::qWait(20);
    ASSERT_EQ(ready.size(), 1);
    const SelectionStatistics::Result plain = SelectionStatistics::compute(
        grid, counter.result().mask, QStringLiteral("sin(z) + cos(x) * y"));
    EXPECT_EQ(counter.statistics().mean, plain.mean);
    EXPECT_EQ(counter.statistics().maximum, plain.maximum);
    EXPECT_TRUE(counter.text().contains(counter.statisticsText())) << counter.text().toStdString();

    // Counted again while a worker runs: only the newest count's statistics arrive.
    // (Nearly as many points as the first count, so that this one goes to a worker too.)
    editor.lineEdit()->setText(QStringLiteral("x < 1490"));
    counter.countNow();
    ASSERT_TRUE(counter.statisticsPending());
    editor.lineEdit()->setText(QStringLiteral("x < 10"));
    counter.countNow();
    timer.restart();
    while (counter.statistics().count != 10 * 1500 && timer.elapsed() < 60000)
        QTest::qWait(20);
    QTest::qWait(200);
    for (const SelectionStatistics::Result& r : ready)
        EXPECT_NE(r.count, 1490 * 1500) << "the dropped count's statistics arrived";
    EXPECT_EQ(ready.last().count, 10 * 1500);
    EXPECT_EQ(counter.statistics().count, 10 * 1500);
}

} // namespace
