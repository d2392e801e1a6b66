// The viewer: applying a chain with errors shown in the window, forms that never
// outlive their filters, saving what was typed, and the program's screenshot.

#include "viewerwindow.h"

#include "datafilter.h"
#include "parserwidget.h"
#include "plotwidget.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "testfilters.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

const QString exampleGrid = QStringLiteral(EXAMPLES_DIR "/spectra.txt");
const QString exampleChain = QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml");

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

RangeVariableFilter* filterAt(ViewerWindow& window, int index)
{
    return dynamic_cast<RangeVariableFilter*>(window.chain().at(index));
}

class ViewerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window.addFactory(&factory);
    }

    QTemporaryDir dir;
    RangeVariableFilterFactory factory;
    ViewerWindow window;
};

TEST_F(ViewerWindowTest, appliesTheExampleAndPlotsARow)
{
    ASSERT_TRUE(window.openGrid(exampleGrid)) << window.messageText().toStdString();
    ASSERT_TRUE(window.openChain(exampleChain)) << window.messageText().toStdString();
    ASSERT_EQ(window.chain().count(), 4);
    ASSERT_NE(window.currentForm(), nullptr) << "the first filter's form opens with the chain";

    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    EXPECT_FALSE(window.showsError());
    EXPECT_EQ(window.variables().size(), 4);
    EXPECT_EQ(window.variables().value(QStringLiteral("band_absorbance")).kind(), Variable::Row);
    EXPECT_EQ(window.variables().value(QStringLiteral("band_absorbance")).values().size(), 48);
}

TEST_F(ViewerWindowTest, expressionErrorNamesTheFilterAndTheSessionGoesOn)
{
    window.addFilter(&factory); // averages data
    window.addFilter(&factory);
    window.selectFilter(-1); // no form: the fields set here are what gets applied
    RangeVariableFilter* second = filterAt(window, 1);
    RangeVariableRecord::Settings broken;
    broken.name = QStringLiteral("broken");
    broken.value = QStringLiteral("z +");
    TestFilters::read(*second, broken);
    ASSERT_TRUE(window.openGrid(exampleGrid));

    EXPECT_FALSE(window.applyChain());
    EXPECT_TRUE(window.showsError());
    const QString message = window.messageText();
    EXPECT_TRUE(message.contains(QStringLiteral("filter 2"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("define broken"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("z +"))) << message.toStdString();
    // The filter before the failing one still defined its variable.
    EXPECT_TRUE(window.variables().contains(QStringLiteral("parameter0")));
    EXPECT_FALSE(window.variables().contains(QStringLiteral("broken")));

    broken.value = QStringLiteral("z + 1");
    TestFilters::read(*second, broken);
    EXPECT_TRUE(window.applyChain()) << window.messageText().toStdString();
    EXPECT_FALSE(window.showsError());
    EXPECT_TRUE(window.variables().contains(QStringLiteral("broken")));
}

TEST_F(ViewerWindowTest, unreadableFilesAreShownAndChangeNothing)
{
    ASSERT_TRUE(window.openGrid(exampleGrid));
    ASSERT_TRUE(window.openChain(exampleChain));
    const QByteArray before = window.chain().toXml();

    const QString badGrid = writeFile(dir, QStringLiteral("bad.txt"), "x 1 2\n10 1\n");
    EXPECT_FALSE(window.openGrid(badGrid));
    EXPECT_TRUE(window.showsError());
    EXPECT_TRUE(window.messageText().contains(badGrid)) << window.messageText().toStdString();
    // A read that works afterwards does not hide the failure.
    ASSERT_TRUE(window.openChain(exampleChain));
    EXPECT_TRUE(window.showsError());
    EXPECT_TRUE(window.messageText().contains(badGrid)) << window.messageText().toStdString();

    const QString badChain = writeFile(dir, QStringLiteral("bad.xml"), "<filters><rangevariable");
    EXPECT_FALSE(window.openChain(badChain));
    EXPECT_TRUE(window.messageText().contains(badChain)) << window.messageText().toStdString();
    EXPECT_EQ(window.chain().toXml(), before);
    EXPECT_NE(window.currentForm(), nullptr) << "the form of the kept chain is back";

    // The grid read before is still there: the example still applies.
    EXPECT_TRUE(window.applyChain()) << window.messageText().toStdString();
    EXPECT_EQ(window.variables().value(QStringLiteral("band_absorbance")).values().size(), 48);
}

TEST_F(ViewerWindowTest, savesAsTheRunnerDoesThroughLinksAndNeverOverAFolder)
{
    ASSERT_TRUE(window.openChain(exampleChain));
    const QString target = writeFile(dir, QStringLiteral("old.xml"), "old document");
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(QStringLiteral("old.xml"), link));
    ASSERT_TRUE(window.saveChain(link)) << window.messageText().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), window.chain().toXml());

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    EXPECT_FALSE(window.saveChain(folder));
    EXPECT_TRUE(window.showsError());
    EXPECT_TRUE(
        window.messageText().contains(folder + QStringLiteral(": cannot save: Is a directory")))
        << window.messageText().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("folder"), QStringLiteral("link.xml"),
                           QStringLiteral("old.xml")}))
        << "no temporary file left behind";
}

TEST_F(ViewerWindowTest, formsGoBeforeTheirFilters)
{
    ASSERT_TRUE(window.openChain(exampleChain));
    QPointer<QWidget> first = window.currentForm();
    ASSERT_TRUE(first);

    window.selectFilter(2);
    EXPECT_FALSE(first) << "switching filters discards the earlier form";
    QPointer<QWidget> third = window.currentForm();
    ASSERT_TRUE(third);

    // Reading a document deletes the filters; their form must already be gone.
    ASSERT_TRUE(window.openChain(exampleChain));
    EXPECT_FALSE(third);
    EXPECT_TRUE(window.currentForm());
}

TEST_F(ViewerWindowTest, savingKeepsWhatWasTypedIntoTheForm)
{
    window.addFilter(&factory);
    auto* nameEdit =
        TestFilters::formField<QLineEdit>(window.currentForm(), QStringLiteral("Variable name"));
    ASSERT_NE(nameEdit, nullptr);
    nameEdit->setText(QStringLiteral("  typed name "));
    EXPECT_TRUE(window.hasUnsavedChanges());

    const QString saved = dir.filePath(QStringLiteral("saved.xml"));
    ASSERT_TRUE(window.saveChain(saved)) << window.messageText().toStdString();
    EXPECT_FALSE(window.hasUnsavedChanges());

    ViewerWindow other;
    other.addFactory(&factory);
    ASSERT_TRUE(other.openChain(saved)) << other.messageText().toStdString();
    ASSERT_EQ(other.chain().count(), 1);
    EXPECT_EQ(other.chain().at(0)->name(), QStringLiteral("define typed name"));
}

TEST_F(ViewerWindowTest, aFailedChainReadKeepsWhatWasTypedIntoTheForm)
{
    window.addFilter(&factory);
    auto* nameEdit =
        TestFilters::formField<QLineEdit>(window.currentForm(), QStringLiteral("Variable name"));
    ASSERT_NE(nameEdit, nullptr);
    nameEdit->setText(QStringLiteral("typed"));

    const QString badChain = writeFile(dir, QStringLiteral("bad.xml"), "<filters><rangevariable");
    EXPECT_FALSE(window.openChain(badChain));
    ASSERT_EQ(window.chain().count(), 1);
    EXPECT_TRUE(window.hasUnsavedChanges());
    EXPECT_EQ(window.chain().at(0)->name().toStdString(), "define typed");
    ASSERT_NE(window.currentForm(), nullptr);
    auto* shown =
        TestFilters::formField<QLineEdit>(window.currentForm(), QStringLiteral("Variable name"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), "typed");
}

TEST_F(ViewerWindowTest, controlReturnApplies)
{
    ASSERT_TRUE(window.openGrid(exampleGrid));
    ASSERT_TRUE(window.openChain(exampleChain));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // From inside the form's expression editor, where the user types.
    auto* editor = TestFilters::formField<ParserWidget>(window.currentForm(),
                                                        QStringLiteral("Range definition"));
    ASSERT_NE(editor, nullptr);
    QLineEdit* range = editor->lineEdit();
    range->setFocus();
    QTest::keyClick(range, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(window.variables().size(), 4) << window.messageText().toStdString();
}

TEST_F(ViewerWindowTest, aHugeNameIsShortInListsAndLabelsAndWholeInTheTable)
{
    ASSERT_TRUE(window.openGrid(exampleGrid)) << window.messageText().toStdString();
    window.addFilter(&factory);
    RangeVariableFilter* filter = filterAt(window, 0);
    const QString name = QStringLiteral("n").repeated(4 * 1024 * 1024);
    window.selectFilter(-1); // no form, whose line edit holds at most 32,767 characters
    RangeVariableRecord::Settings settings;
    settings.name = name;
    TestFilters::read(*filter, settings);
    ASSERT_TRUE(window.applyChain()) << window.messageText().left(200).toStdString();
    ASSERT_TRUE(window.variables().contains(name));

    const auto* list = window.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_LT(list->item(0)->text().size(), 200);
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral(" (4194311 characters)")))
        << list->item(0)->text().toStdString();
    const auto* table = window.findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    EXPECT_LT(table->item(0, 0)->text().size(), 200);
    EXPECT_EQ(table->item(0, 0)->data(Qt::UserRole).toString(), name);
    const auto* plot = window.findChild<PlotWidget*>();
    ASSERT_NE(plot, nullptr);
    EXPECT_LT(plot->title().size(), 300);
    EXPECT_GT(plot->pointCount(), 0) << "the shortened name still finds its variable";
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
                curvePixels += image.pixel(x, y) == qRgb(25, 103, 178);
        EXPECT_GT(curvePixels, 20) << "the curve is drawn";
    }
}

// The program itself, run the way the README shows.
struct ScreenshotCase
{
    const char* what;
    QStringList arguments;
    int exitCode;
};

TEST(ViewerProgramTest, screenshotOfTheExampleIsDrawn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString badGrid = dir.filePath(QStringLiteral("bad.txt"));
    QFile bad(badGrid);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a grid\n");
    bad.close();

    // A name of 19,000 characters and 100,000 typed values, which the plot draws as
    // columns of the plot's width.
    QByteArray values;
    for (int i = 0; i < 100000; ++i)
        values += QByteArray::number(i % 997) + ' ';
    const QString bigChain = dir.filePath(QStringLiteral("big.xml"));
    QFile big(bigChain);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write("<filters><rangevariable name=\"" + QByteArray(19000, 'n') +
              "\" definition=\"1\"><pasted>" + values + "</pasted></rangevariable></filters>");
    big.close();

    const ScreenshotCase cases[] = {
        {"the bundled example", {exampleGrid, exampleChain}, 0},
        {"a long name and many typed values", {exampleGrid, bigChain}, 0},
        {"a grid that cannot be read", {badGrid, exampleChain}, 2},
    };
    for (const ScreenshotCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString picture = dir.filePath(QStringLiteral("view.png"));
        QFile::remove(picture);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VIEW_PROGRAM),
                      QStringList{QStringLiteral("--screenshot"), picture} + c.arguments);
        // A hang guard, generous for runs under valgrind; figures come from benchmarks.
        ASSERT_TRUE(program.waitForFinished(600000));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode) << errors.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(errors.contains(c.arguments.first())) << errors.toStdString();
        }

        const QImage image(picture);
        ASSERT_FALSE(image.isNull()) << "no picture written";
        EXPECT_GE(image.width(), 800);
        EXPECT_GE(image.height(), 500);
        // A window with text, a plot and a table has many colours; a blank one has one.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 30);
    }
}

TEST(ViewerProgramTest, badArgumentsExitWith64)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("view.png"));
    const QStringList cases[] = {
        {QStringLiteral("--screenshot"), picture, QStringLiteral("--bogus"), exampleGrid},
        {QStringLiteral("--screenshot")},
        {QStringLiteral("--screenshot"), picture, QStringLiteral("--layout"),
         QStringLiteral("rows"), exampleGrid},
        {QStringLiteral("--screenshot"), picture, exampleGrid, exampleChain, exampleGrid},
        {QStringLiteral("--help"), QStringLiteral("--bogus")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VIEW_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 64);
        EXPECT_TRUE(program.readAllStandardError().contains("tolmara-view: "));
        EXPECT_FALSE(QFile::exists(picture));
    }
}

} // namespace
