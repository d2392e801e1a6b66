// The "Measure a region" kind in the viewer: a chain of every kind applied by the
// viewer's session gives the runner's numbers to the bit, and the window offers the kind,
// its form with the statistic selector and the live count of the selected points.

#include "measurefilter.h"
#include "measurefilterfactory.h"
#include "rangevariablefilterfactory.h"
#include "transformfilterfactory.h"
#include "viewersession.h"
#include "viewerwindow.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

// A grid with a NaN, uneven axes and rows of unequal shape.
const QByteArray gridText = "xy 600 615.5 630 652 671 690.25 700\n"
                            "0 0.5 1.5 nan 2.5 4 1 0.25\n"
                            "1.5 0.75 1 2 3.5 3 2 0.5\n"
                            "4 0.1 0.9 1.9 5.5 nan 1.2 0.3\n";

// Define, transform, measure, transform, and measures that read the result.
const QByteArray chainText =
    "<filters>"
    "<rangevariable name=\"base\" range=\"x &gt;= 690 \" expression=\"z \" type=\"0\"/>"
    "<transform formula=\"z - base \" range=\"z == z \"/>"
    "<measure name=\"peak\" range=\"x &gt; 610 and x &lt; 695 \" expression=\"z \" type=\"0\" "
    "statistic=\"peak_above_line\"/>"
    "<transform formula=\"z / (1 + abs(peak)) \" range=\"1 \"/>"
    "<measure name=\"area\" range=\"x &gt; 605 \" expression=\"z \" type=\"2\" "
    "statistic=\"integral\"/>"
    "<measure name=\"middle\" range=\"1 \" expression=\"z * 2 \" type=\"1\" "
    "statistic=\"median\"/>"
    "<measure name=\"where\" range=\"1 \" expression=\"z \" type=\"0\" statistic=\"argmax\"/>"
    "</filters>";

// name -> values, from the runner's CSV (name,kind,index,axis,value,axis_name).
QMap<QString, QVector<double>> runnerValues(const QString& chain, const QString& grid)
{
    QProcess process;
    process.start(QStringLiteral(TOLMARA_APPLY),
                  {QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR),
                   QStringLiteral("--filters"), chain, QStringLiteral("--format"),
                   QStringLiteral("csv"), QStringLiteral("--quiet"), grid});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QMap<QString, QVector<double>> values;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        if (fields.size() >= 5)
            values[QString::fromUtf8(fields[0])].append(fields[4].toDouble());
    }
    return values;
}

bool sameBits(const QVector<double>& a, const QVector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i]) ||
            (!std::isnan(a[i]) && std::memcmp(&a[i], &b[i], sizeof(double)) != 0))
            return false;
    }
    return true;
}

} // namespace

TEST(MeasureViewerTest, theSessionGivesTheRunnersNumbersForAChainOfEveryKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString grid = writeFile(dir, QStringLiteral("grid.txt"), gridText);
    const QString chain = writeFile(dir, QStringLiteral("chain.xml"), chainText);
    RangeVariableFilterFactory define;
    TransformFilterFactory transform;
    MeasureFilterFactory measure;
    ViewerSession session;
    session.addFactory(&define);
    session.addFactory(&transform);
    session.addFactory(&measure);
    ASSERT_TRUE(session.openGrid(grid).ok());
    const ViewerSession::FileResult opened = session.openChain(chain);
    ASSERT_TRUE(opened.ok()) << opened.error.toStdString();
    ASSERT_TRUE(session.apply().isEmpty());

    const QMap<QString, QVector<double>> runner = runnerValues(chain, grid);
    EXPECT_EQ(runner.keys(), session.variables().keys());
    for (auto it = runner.cbegin(); it != runner.cend(); ++it) {
        const QVector<double> viewer = session.variables().value(it.key()).values();
        EXPECT_TRUE(sameBits(viewer, it.value())) << it.key().toStdString();
    }
    // The measure saw the transformed grid, and the transform after it its variable.
    EXPECT_EQ(session.variables().value(QStringLiteral("peak")).values().size(), 3);
    EXPECT_EQ(session.variables().value(QStringLiteral("middle")).values().size(), 7);
}

TEST(MeasureViewerTest, theWindowOffersTheKindWithItsFormAndCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RangeVariableFilterFactory define;
    MeasureFilterFactory measure;
    ViewerWindow window;
    window.addFactory(&define);
    window.addFactory(&measure);
    QMenu* addMenu = nullptr;
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->title() == QStringLiteral("&Add filter"))
            addMenu = menu;
    ASSERT_NE(addMenu, nullptr);
    ASSERT_EQ(addMenu->actions().size(), 2);
    EXPECT_EQ(addMenu->actions()[1]->text(), QStringLiteral("Measure a region"));

    ASSERT_TRUE(window.openGrid(writeFile(dir, QStringLiteral("grid.txt"), gridText)));
    addMenu->actions()[1]->trigger();
    ASSERT_EQ(window.chain().count(), 1);
    ASSERT_NE(dynamic_cast<MeasureFilter*>(window.chain().at(0)), nullptr);
    ASSERT_NE(window.currentForm(), nullptr);
    auto* statistic = window.currentForm()->findChild<QComboBox*>();
    ASSERT_NE(statistic, nullptr);
    EXPECT_EQ(statistic->itemText(0), QStringLiteral("mean"));
    // The default range, 650 < x < 680, holds x = 652 and 671 of every row.
    window.updateSelection();
    EXPECT_EQ(window.selectionText().toStdString(), "selects 6 of 21 points");

    statistic->setCurrentText(QStringLiteral("max"));
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    EXPECT_EQ(window.variables().value(QStringLiteral("measure0")), Variable::row({4, 3.5, 5.5}));
}
