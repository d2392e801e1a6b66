// The fitted baseline drawn over the spectrum under the heat map's cursor while a baseline
// filter's form is edited: the spectrum the filter sees in the chain and its baseline,
// the apply's numbers to the bit, following the cursor and the form, the message of a
// spectrum that cannot be fitted, nothing for a kind without a preview, the plot given
// back when the form closes; and the worker that keeps long fits off the UI thread.

#include "baselinefilter.h"
#include "baselinefilterfactory.h"
#include "heatmapwidget.h"
#include "parserwidget.h"
#include "plotwidget.h"
#include "rangevariablefilterfactory.h"
#include "slicepreviewer.h"
#include "transformfilterfactory.h"
#include "viewerwindow.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// 12 uneven x values, 5 rows: a sloping, curved baseline with a peak, a NaN in row 2.
const QByteArray gridText = "xy 0 1 2 3.5 4 5 6 7.25 8 9 10 11\n"
                            "0 1.0 1.2 1.5 1.9 4.0 5.5 4.1 2.9 3.3 3.7 4.0 4.4\n"
                            "1.5 0.5 0.9 1.1 nan 3.2 6.0 3.0 2.1 2.6 3.0 3.5 3.9\n"
                            "3 2.0 2.1 2.3 2.4 5.0 7.5 5.2 2.9 3.0 3.2 3.4 3.5\n"
                            "4.5 0.2 0.1 0.3 0.6 2.0 3.5 2.2 1.3 1.7 2.3 2.9 3.6\n"
                            "6 1.1 1.0 1.4 1.3 3.9 5.1 4.2 1.9 2.2 2.4 2.8 3.0\n";

// A define filter, a transform the baseline sees the result of, the baseline.
const QByteArray chainText =
    "<filters>"
    "<rangevariable name=\"offset\" range=\"x &gt; 10 \" expression=\"z \" type=\"0\"/>"
    "<transform formula=\"2 * z - offset \" range=\"1 \"/>"
    "<baseline method=\"poly\" degree=\"1\" range=\"x &lt; 3 or x &gt; 7 \" along=\"x\" "
    "output=\"subtract\"/>"
    "</filters>";

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

bool sameBits(const QVector<double>& a, const QVector<double>& b)
{
    return a.size() == b.size() &&
           std::memcmp(a.constData(), b.constData(), sizeof(double) * std::size_t(a.size())) == 0;
}

// The baseline the apply gives with @p filter's record and output="baseline", on @p grid.
DataGrid appliedBaseline(BaselineFilter& filter, const DataGrid& grid)
{
    QByteArray record;
    {
        QXmlStreamWriter writer(&record);
        filter.serializeToXml(&writer, QStringLiteral("baseline"));
    }
    record.replace("output=\"subtract\"", "output=\"baseline\"");
    BaselineFilter copy;
    QXmlStreamReader reader(record);
    reader.readNextStartElement();
    copy.unserializeFromXml(&reader);
    EXPECT_EQ(copy.output(), BaselineRecord::Output::Baseline) << record.toStdString();
    return copy.transformGrid(grid, {});
}

QVector<double> row(const DataGrid& grid, int j)
{
    QVector<double> values;
    for (int i = 0; i < grid.xCount(); ++i)
        values.append(grid.value(i, j));
    return values;
}

QVector<double> column(const DataGrid& grid, int i)
{
    QVector<double> values;
    for (int j = 0; j < grid.yCount(); ++j)
        values.append(grid.value(i, j));
    return values;
}

class BaselinePreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window.addFactory(&define);
        window.addFactory(&transform);
        window.addFactory(&baseline);
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(window.openFiles(writeFile(dir, QStringLiteral("grid.txt"), gridText),
                                     writeFile(dir, QStringLiteral("chain.xml"), chainText)))
            << window.messageText().toStdString();
    }

    // Moves the cursor over the heat map's cell of grid point (@p i, @p j).
    void hover(int i, int j)
    {
        QTest::mouseMove(window.heatMap(), window.heatMap()->cellCentre(i, j).toPoint());
        ASSERT_EQ(window.heatMap()->hoveredCell(), QPoint(i, j));
    }

    void waitForPreview()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window.previewPending(); }, 10000));
    }

    BaselineFilter* filter() { return dynamic_cast<BaselineFilter*>(window.chain().at(2)); }

    QTemporaryDir dir;
    RangeVariableFilterFactory define;
    TransformFilterFactory transform;
    BaselineFilterFactory baseline;
    ViewerWindow window;
};

} // namespace

TEST_F(BaselinePreviewTest, theSpectrumUnderTheCursorIsDrawnWithItsBaselineAsTheFormChanges)
{
    window.selectFilter(1);
    const QString before = window.plot()->title();
    const int beforeCurves = int(window.plot()->curves().size());
    window.selectFilter(2);
    ASSERT_NE(window.currentForm(), nullptr);
    ASSERT_NE(filter(), nullptr);
    // The grid as the baseline sees it: after the transform, not the one read.
    const DataGrid seen = window.shownGrid();
    ASSERT_NE(seen.zData(), window.grid().zData());
    EXPECT_EQ(seen.value(0, 0), 2 * 1.0 - 4.4);

    const auto expectRow = [&](int j) {
        waitForPreview();
        ASSERT_TRUE(window.showsPreview());
        const QVector<PlotWidget::Curve>& curves = window.plot()->curves();
        ASSERT_EQ(curves.size(), 2) << window.plot()->title().toStdString();
        EXPECT_EQ(curves[0].name, QStringLiteral("z"));
        EXPECT_EQ(curves[0].positions, seen.xValues());
        EXPECT_TRUE(sameBits(curves[0].values, row(seen, j)));
        EXPECT_EQ(curves[1].name, QStringLiteral("baseline"));
        EXPECT_TRUE(sameBits(curves[1].values, row(appliedBaseline(*filter(), seen), j)));
        EXPECT_TRUE(window.plot()->title().contains(QStringLiteral("(row %1 of 5)").arg(j + 1)))
            << window.plot()->title().toStdString();
    };
    hover(4, 1);
    expectRow(1);
    const QVector<double> straight = window.plot()->curves()[1].values;
    hover(7, 3);
    expectRow(3);

    // The degree changed in the form: a new curve, the apply's for that degree.
    auto* degree = window.currentForm()->findChild<QSpinBox*>(QStringLiteral("degree"));
    ASSERT_NE(degree, nullptr);
    hover(2, 1);
    degree->setValue(3);
    ASSERT_EQ(filter()->settings().degree, 3);
    expectRow(1);
    EXPECT_FALSE(sameBits(window.plot()->curves()[1].values, straight));

    // A range that leaves row 2 one point: the message instead of a curve.
    auto* range = window.currentForm()->findChild<ParserWidget*>();
    ASSERT_NE(range, nullptr);
    range->lineEdit()->clear();
    QTest::keyClicks(range->lineEdit(), QStringLiteral("x < 1 or y > 4"));
    waitForPreview();
    ASSERT_EQ(window.plot()->curves().size(), 1);
    EXPECT_TRUE(window.plot()->title().contains(
        QStringLiteral("the spectrum at y = 1.5 (row 2 of 5): a polynomial of degree 3 needs at "
                       "least 4 points to fit, the spectrum has 1")))
        << window.plot()->title().toStdString();
    // Row 5 (y = 6) keeps every point: it has its curve, though an apply fails at row 2.
    hover(2, 4);
    waitForPreview();
    EXPECT_EQ(window.plot()->curves().size(), 2) << window.plot()->title().toStdString();

    // Along y: the column at the cursor's x.
    auto* along = window.currentForm()->findChild<QComboBox*>(QStringLiteral("along"));
    ASSERT_NE(along, nullptr);
    range->lineEdit()->clear();
    QTest::keyClicks(range->lineEdit(), QStringLiteral("1"));
    along->setCurrentIndex(1);
    Q_EMIT along->activated(1);
    waitForPreview();
    const QVector<PlotWidget::Curve>& curves = window.plot()->curves();
    ASSERT_EQ(curves.size(), 2) << window.plot()->title().toStdString();
    EXPECT_EQ(curves[0].positions, seen.yValues());
    EXPECT_TRUE(sameBits(curves[0].values, column(seen, 2)));
    EXPECT_TRUE(sameBits(curves[1].values, column(appliedBaseline(*filter(), seen), 2)));

    // The form closed: the plot shows what it showed before.
    window.selectFilter(-1);
    EXPECT_FALSE(window.showsPreview());
    EXPECT_EQ(window.plot()->title(), before);
    EXPECT_EQ(window.plot()->curves().size(), beforeCurves);
}

TEST_F(BaselinePreviewTest, aDefineFiltersFormDrawsNoPreview)
{
    window.selectFilter(0);
    ASSERT_NE(window.currentForm(), nullptr);
    const QString before = window.plot()->title();
    hover(3, 2);
    QTest::qWait(20);
    EXPECT_FALSE(window.previewPending());
    EXPECT_FALSE(window.showsPreview());
    EXPECT_EQ(window.plot()->title(), before);
    // Another filter selected while the baseline's preview shows: the plot comes back.
    window.selectFilter(2);
    waitForPreview();
    EXPECT_TRUE(window.showsPreview());
    window.selectFilter(0);
    EXPECT_FALSE(window.showsPreview());
    EXPECT_EQ(window.plot()->title(), before);
}

TEST(SlicePreviewerTest, theNewestRequestWinsAndOlderWorkIsDropped)
{
    SlicePreviewer previewer;
    QSignalSpy ready(&previewer, &SlicePreviewer::ready);
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    const auto answer = [&](const QString& name, bool wait) -> SlicePreview::Task {
        return [&, name, wait] {
            while (wait && !release.load())
                std::this_thread::yield();
            ++runs;
            return SlicePreview::Preview{{}, name};
        };
    };
    // While the first runs, two more come: the second is dropped unrun, the first's
    // outcome too; only the third's is handed on.
    previewer.request(answer(QStringLiteral("first"), true));
    previewer.request(answer(QStringLiteral("second"), false));
    previewer.request(answer(QStringLiteral("third"), false));
    EXPECT_TRUE(previewer.pending());
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !previewer.pending(); }, 10000));
    EXPECT_EQ(runs.load(), 2);
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0][0].value<SlicePreview::Preview>().message, QStringLiteral("third"));

    // A cancel drops the outcome of the task running.
    release = false;
    previewer.request(answer(QStringLiteral("cancelled"), true));
    previewer.cancel();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !previewer.pending(); }, 10000));
    QTest::qWait(10);
    EXPECT_EQ(ready.size(), 1);
}
