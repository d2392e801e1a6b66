// The viewer: applying a chain with errors shown in the window, forms that never
// outlive their filters, saving what was typed, and the program's screenshot.

#include "viewerwindow.h"

#include "chaindocument.h"
#include "datafilter.h"
#include "gridimportdialog.h"
#include "heatmapwidget.h"
#include "parserwidget.h"
#include "plotwidget.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "selectioncounter.h"
#include "selectionstatistics.h"
#include "testfilters.h"
#include "transformfilter.h"
#include "transformfilterfactory.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>

namespace {

const QString exampleGrid = QStringLiteral(EXAMPLES_DIR "/spectra.txt");
const QString exampleChain = QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml");

// Axis and z values near the largest double, and denormals; the chain plots the mean
// over y of each x.
const QByteArray extremeGridText = "y\\x -1.7e308 0 1.7e308\n"
                                   "-1.7e308 -1.7e308 1 1.7e308\n"
                                   "5e-324 1e-320 2e-320 3e-320\n"
                                   "1.7e308 1.7e308 -1.7e308 0\n";
const QByteArray columnChainText =
    "<filters><rangevariable name=\"col\" range=\"1 \" expression=\"z \" type=\"1\"/></filters>";

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

// Lets events run until @p condition holds, for at most @p milliseconds.
template <typename Condition> bool waitFor(Condition condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
    return condition();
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
        window.addFactory(&transformFactory);
    }

    QTemporaryDir dir;
    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory;
    ViewerWindow window;
};

TEST_F(ViewerWindowTest, appliesTheExampleAndPlotsARow)
{
    ASSERT_TRUE(window.openGrid(exampleGrid)) << window.messageText().toStdString();
    ASSERT_TRUE(window.openChain(exampleChain)) << window.messageText().toStdString();
    ASSERT_EQ(window.chain().count(), 6);
    ASSERT_NE(window.currentForm(), nullptr) << "the first filter's form opens with the chain";

    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    EXPECT_FALSE(window.showsError());
    EXPECT_EQ(window.variables().size(), 5);
    EXPECT_EQ(window.variables().value(QStringLiteral("band_absorbance")).kind(), Variable::Row);
    EXPECT_EQ(window.variables().value(QStringLiteral("band_absorbance")).values().size(), 48);
}

TEST_F(ViewerWindowTest, axisNamesOfTheGridLabelThePlot)
{
    // The example's corner cell "t/min\nm" names both axes.
    ASSERT_TRUE(window.openGrid(exampleGrid)) << window.messageText().toStdString();
    EXPECT_EQ(window.grid().yName(), QStringLiteral("t/min"));
    EXPECT_EQ(window.grid().xName(), QStringLiteral("nm"));
    ASSERT_TRUE(window.openChain(exampleChain));
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    window.plotVariable(QStringLiteral("band_absorbance"));
    EXPECT_EQ(window.plot()->axisName(), QStringLiteral("y: t/min"));

    // A column file with a header, in any order, read without being told its layout.
    const QString columns = writeFile(dir, QStringLiteral("points.csv"),
                                      "time_s,wavelength_nm,a\n2,500,4\n1,500,3\n2,400,2\n"
                                      "1,400,1\n");
    ASSERT_TRUE(window.openGrid(columns)) << window.messageText().toStdString();
    EXPECT_TRUE(window.messageText().endsWith(QStringLiteral("(columns layout).")))
        << window.messageText().toStdString();
    EXPECT_EQ(window.grid().xValues(), (QVector<double>{1, 2}));
    EXPECT_EQ(window.grid().xName(), QStringLiteral("time_s"));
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

TEST_F(ViewerWindowTest, addFilterOffersEveryKindAndLaterFiltersSeeTheTransformedGrid)
{
    QMenu* addMenu = nullptr;
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->title() == QStringLiteral("&Add filter"))
            addMenu = menu;
    ASSERT_NE(addMenu, nullptr);
    QStringList kinds;
    for (QAction* action : addMenu->actions())
        kinds << action->text();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("Define a variable"),
                                  QStringLiteral("Transform the data")}));

    ASSERT_TRUE(
        window.openGrid(writeFile(dir, QStringLiteral("grid.txt"), "xy 1 2\n10 1 2\n20 3 4\n")));
    addMenu->actions()[1]->trigger();
    addMenu->actions()[0]->trigger();
    ASSERT_EQ(window.chain().count(), 2);
    auto* transform = dynamic_cast<TransformFilter*>(window.chain().at(0));
    ASSERT_NE(transform, nullptr);
    transform->setFormula(QStringLiteral("z * z"));
    RangeVariableRecord::Settings everywhere;
    everywhere.range = QStringLiteral("1");
    TestFilters::read(*filterAt(window, 1), everywhere);
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    EXPECT_EQ(window.variables().value(QStringLiteral("parameter0")),
              Variable::row({(1.0 + 4.0) / 2, (9.0 + 16.0) / 2}));
}

// The heat map, its selection and the count show the grid as it enters the selected
// filter: after a transform, the transformed grid; where the chain fails before a
// transform, the grid as read, and the message line says so.
TEST_F(ViewerWindowTest, heatMapShowsTheGridAsItEntersTheSelectedFilter)
{
    ASSERT_TRUE(
        window.openGrid(writeFile(dir, QStringLiteral("grid.txt"), "xy 1 2\n10 1 2\n20 3 4\n")));
    ASSERT_TRUE(window.openChain(
        writeFile(dir, QStringLiteral("chain.xml"),
                  "<filters><rangevariable name=\"a\" range=\"1 \" expression=\"z \" type=\"0\"/>"
                  "<transform formula=\"z * 2 \" range=\"1 \"/>"
                  "<rangevariable name=\"b\" range=\"z &gt; 4 \" expression=\"z \" type=\"0\"/>"
                  "</filters>")))
        << window.messageText().toStdString();
    window.resize(1200, 800);
    window.show();
    const QVector<double> read{1, 2, 3, 4};
    const QVector<double> doubled{2, 4, 6, 8};
    const auto readoutAt = [this](int i, int j) {
        QTest::mouseMove(window.heatMap(), window.heatMap()->cellCentre(i, j).toPoint());
        return window.heatMap()->readout().toStdString();
    };

    for (const bool applied : {false, true}) {
        SCOPED_TRACE(applied ? "after applying" : "before applying");
        if (applied) {
            ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
        }
        window.selectFilter(2);
        EXPECT_EQ(window.shownGrid().zValues(), doubled);
        EXPECT_EQ(window.shownGrid().xValues(), window.grid().xValues());
        EXPECT_NE(readoutAt(1, 1).find("z = 8"), std::string::npos) << readoutAt(1, 1);
        EXPECT_EQ(window.selectionText().toStdString(), "selects 2 of 4 points");

        window.selectFilter(0);
        EXPECT_EQ(window.shownGrid().zValues(), read);
        EXPECT_NE(readoutAt(1, 1).find("z = 4"), std::string::npos) << readoutAt(1, 1);
        EXPECT_EQ(window.selectionText().toStdString(), "selects 4 of 4 points");
    }
    // A keystroke in the range editor counts on the same grid, without running the chain.
    window.selectFilter(2);
    auto* range = window.currentForm()->findChildren<ParserWidget*>().first();
    range->lineEdit()->setText(QStringLiteral("z > 6"));
    window.updateSelection();
    EXPECT_EQ(window.selectionText().toStdString(), "selects 1 of 4 points");

    // The first filter fails: what the transform would make is not known.
    window.selectFilter(0);
    window.currentForm()->findChildren<ParserWidget*>().first()->lineEdit()->setText(
        QStringLiteral("z +"));
    window.selectFilter(2);
    EXPECT_EQ(window.shownGrid().zValues(), read);
    EXPECT_TRUE(window.messageText().contains(
        QStringLiteral("The heat map shows the grid as read, not as filter 3 sees it: the chain "
                       "fails before it, at filter 1.")))
        << window.messageText().toStdString();
    EXPECT_EQ(window.selectionText().toStdString(), "selects 0 of 4 points");
}

// The transform's editors know the names the filters before it define, before the
// chain was ever applied, and while the formula is typed.
TEST_F(ViewerWindowTest, transformEditorsKnowTheVariablesDefinedBeforeThem)
{
    ASSERT_TRUE(window.openChain(
        writeFile(dir, QStringLiteral("chain.xml"),
                  "<filters><rangevariable name=\"baseline\" range=\"x == 1 \" expression=\"z \" "
                  "type=\"0\"/><transform formula=\"z - baseline \" range=\"1 \"/>"
                  "<transform formula=\"z \" range=\"1 \"/></filters>")))
        << window.messageText().toStdString();
    // Before any grid is read, too.
    window.selectFilter(1);
    ParserWidget* early = window.currentForm()->findChildren<ParserWidget*>().first();
    EXPECT_TRUE(early->isValid()) << early->errorMessage().toStdString();
    window.selectFilter(0);
    ASSERT_TRUE(
        window.openGrid(writeFile(dir, QStringLiteral("grid.txt"), "xy 1 2\n10 1 2\n20 3 4\n")));
    window.selectFilter(1);
    QList<ParserWidget*> editors = window.currentForm()->findChildren<ParserWidget*>();
    ASSERT_EQ(editors.size(), 2);
    ParserWidget* formula = editors[0];
    EXPECT_TRUE(formula->isValid()) << formula->errorMessage().toStdString();
    auto* list = window.currentForm()->findChildren<QLabel*>().last();
    EXPECT_TRUE(list->text().contains(QStringLiteral("baseline: f(y), 2 values")))
        << list->text().toStdString();

    // Typed, as a user does: every keystroke is taken over by the chain.
    formula->lineEdit()->clear();
    QTest::keyClicks(formula->lineEdit(), QStringLiteral("z - 2 * baseline"));
    EXPECT_TRUE(formula->isValid()) << formula->errorMessage().toStdString();
    QTest::keyClicks(formula->lineEdit(), QStringLiteral(" - other"));
    EXPECT_FALSE(formula->isValid()) << "a name nothing defines is still an error";
    EXPECT_TRUE(formula->errorMessage().contains(QStringLiteral("other")))
        << formula->errorMessage().toStdString();
    formula->lineEdit()->clear();
    QTest::keyClicks(formula->lineEdit(), QStringLiteral("z - baseline"));
    ASSERT_TRUE(formula->isValid());

    // The second transform sees the same table; applying keeps the editors' names.
    window.selectFilter(2);
    formula = window.currentForm()->findChildren<ParserWidget*>().first();
    formula->lineEdit()->setText(QStringLiteral("baseline"));
    EXPECT_TRUE(formula->isValid()) << formula->errorMessage().toStdString();
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    QTest::keyClicks(formula->lineEdit(), QStringLiteral(" * 1"));
    EXPECT_TRUE(formula->isValid()) << formula->errorMessage().toStdString();
    EXPECT_EQ(window.shownGrid().zValues(), (QVector<double>{0, 1, 0, 1}));
}

TEST_F(ViewerWindowTest, extremeValuesGetNumberTicksAndWhatCannotBeDrawnIsSaid)
{
    ASSERT_TRUE(window.openGrid(writeFile(dir, QStringLiteral("extreme.txt"), extremeGridText)));
    ASSERT_TRUE(window.openChain(writeFile(dir, QStringLiteral("col.xml"), columnChainText)));
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    window.resize(1400, 820);
    window.grab();
    auto* heatMap = window.findChild<HeatMapWidget*>();
    auto* plot = window.findChild<PlotWidget*>();
    ASSERT_TRUE(heatMap && plot);
    QStringList ticks = heatMap->tickTexts() + plot->tickTexts();
    EXPECT_GT(heatMap->tickTexts().size(), 3);
    EXPECT_GT(plot->tickTexts().size(), 3);
    for (const QString& tick : ticks) {
        bool ok = false;
        EXPECT_TRUE(std::isfinite(tick.toDouble(&ok)) && ok) << tick.toStdString();
    }
    EXPECT_FALSE(window.messageText().contains(QStringLiteral("infinite")));

    // An infinite z value: drawn in an end colour, and the message line says so.
    ASSERT_TRUE(window.openGrid(writeFile(dir, QStringLiteral("inf.txt"), "xy 1 2\n10 inf 2\n")));
    EXPECT_TRUE(window.messageText().contains(
        QStringLiteral("The heat map draws 1 infinite z value in the colour of the scale's end")))
        << window.messageText().toStdString();
}

TEST_F(ViewerWindowTest, aNetcdf4FileThatCrashesTheLibraryIsAnErrorAndTheViewerGoesOn)
{
    const QString crash = QStringLiteral(HOST_DATA_DIR "/netcdf4-crash.nc");
    EXPECT_FALSE(window.openGrid(crash));
    EXPECT_TRUE(window.showsError());
    EXPECT_TRUE(window.messageText().contains(
        crash + QStringLiteral(": the netCDF-4 (HDF5) library crashed reading it (signal 11")))
        << window.messageText().toStdString();
    ASSERT_TRUE(window.openGrid(exampleGrid));
    ASSERT_TRUE(window.openChain(exampleChain));
    EXPECT_TRUE(window.applyChain()) << window.messageText().toStdString();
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
    EXPECT_EQ(window.variables().size(), 5) << window.messageText().toStdString();
}

// The window's shortcuts work whatever has the focus: the variable table, the plot.
TEST_F(ViewerWindowTest, windowShortcutsWorkWhereverTheFocusIs)
{
    ASSERT_TRUE(window.openFiles(exampleGrid, exampleChain)) << window.messageText().toStdString();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.variableTable()->setFocus();
    ASSERT_TRUE(waitFor([&] { return window.variableTable()->hasFocus(); }));
    window.removeFilter(5);
    ASSERT_EQ(window.chain().count(), 5);
    QTest::keyClick(window.variableTable(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window.chain().count(), 6) << "Ctrl+Z undid the removal";
    QTest::keyClick(window.variableTable(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible()) << "Ctrl+Q closed the window";
}

// A long error, in the range editor, above the heat map and in the message line, wraps
// where it is shown: no pane changes its width, and the editor marks the place and
// says what was meant.
TEST_F(ViewerWindowTest, aLongErrorLeavesEveryPanesWidthUnchanged)
{
    ASSERT_TRUE(window.openFiles(exampleGrid, exampleChain)) << window.messageText().toStdString();
    window.resize(1400, 820);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    auto* editor = TestFilters::formField<ParserWidget>(window.currentForm(),
                                                        QStringLiteral("Range definition"));
    ASSERT_NE(editor, nullptr);
    const QList<QWidget*> panes{window.chainList(), window.currentForm(), editor,
                                window.heatMap(),   window.plot(),        window.variableTable()};
    QList<int> widths;
    for (QWidget* pane : panes)
        widths << pane->width();

    QString range = QStringLiteral("x >= 650 and x <= 680");
    while (range.size() < 290)
        range += QStringLiteral(" and x > 1");
    range += QStringLiteral(" and z = z");
    ASSERT_GE(range.size(), 300);
    editor->lineEdit()->setText(range);
    window.updateSelection();
    EXPECT_FALSE(window.applyChain());
    window.showError(QStringLiteral("error ") + QString(300, QLatin1Char('e')));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (int i = 0; i < panes.size(); ++i)
        EXPECT_EQ(panes[i]->width(), widths[i]) << "pane " << i;
    EXPECT_EQ(editor->errorPosition(), range.size() - 3);
    EXPECT_TRUE(editor->errorMessage().endsWith(QStringLiteral("did you mean `==`?")))
        << editor->errorMessage().toStdString();
    EXPECT_TRUE(window.messageText().contains(QStringLiteral("did you mean `==`?")));
}

// A long instrument CSV: two lines of notes, then named columns in no useful order.
QByteArray instrumentCsv(int times, int wavelengths)
{
    QByteArray text = "Instrument: UV-2600, run 17\nOperator: ab\ntime_s,absorbance,wl_nm\n";
    for (int t = 0; t < times; ++t)
        for (int w = 0; w < wavelengths; ++w)
            text += QByteArray::number(t * 30) + ',' + QByteArray::number(0.001 * (t + w)) + ',' +
                    QByteArray::number(400 + 2 * w) + '\n';
    return text;
}

// File > Import...: the first lines, the header's names to choose columns from, the grid
// the options read (or why none), and the grid opened with them.
TEST_F(ViewerWindowTest, theImportDialogReadsWhatTheOptionsSay)
{
    const QString file = writeFile(dir, QStringLiteral("run17.csv"), instrumentCsv(60, 150));
    GridImportDialog dialog(file);
    EXPECT_TRUE(dialog.previewText().startsWith(QStringLiteral("Instrument: UV-2600")));
    EXPECT_FALSE(dialog.readsGrid());
    EXPECT_FALSE(dialog.gridText().isEmpty());

    dialog.skipBox()->setValue(2);
    EXPECT_EQ(dialog.headerNames(), QStringList({"time_s", "absorbance", "wl_nm"}));
    const char* chosen[] = {"wl_nm", "time_s", "absorbance"};
    for (int axis = 0; axis < 3; ++axis)
        dialog.columnBox(axis)->setCurrentText(QString::fromLatin1(chosen[axis]));
    dialog.readNow();
    ASSERT_TRUE(dialog.readsGrid()) << dialog.gridText().toStdString();
    EXPECT_TRUE(dialog.gridText().contains(QStringLiteral("150 x values from 400 to 698")))
        << dialog.gridText().toStdString();
    EXPECT_TRUE(dialog.gridText().contains(QStringLiteral("60 y values from 0 to 1770")));

    // A value the runner would refuse is refused in its words, and nothing is read.
    dialog.xAxisEdit()->setText(QStringLiteral("1:0"));
    dialog.readNow();
    EXPECT_FALSE(dialog.readsGrid());
    EXPECT_EQ(
        dialog.optionsError(),
        QStringLiteral("--x-axis \"1:0\": give FIRST:STEP, two finite numbers with STEP not 0"));
    dialog.xAxisEdit()->clear();

    ASSERT_TRUE(window.importGrid(file, dialog.options())) << window.messageText().toStdString();
    EXPECT_EQ(window.grid().xCount(), 150);
    EXPECT_EQ(window.grid().yCount(), 60);
    EXPECT_EQ(window.grid().xName(), QStringLiteral("wl_nm"));
    EXPECT_EQ(window.session().gridOptions().skip, 2);
}

// A rectangle dragged on the heat map becomes the selected filter's range: values
// rounded to what a pixel tells apart, the points a plain loop finds inside, the same
// count as typing the range, one undo step, saved like a typed range; typing a range of
// that form moves the outline.
TEST_F(ViewerWindowTest, aDrawnRectangleIsTheRangeAndUndoRestoresTheOldOne)
{
    ASSERT_TRUE(window.openFiles(exampleGrid, exampleChain)) << window.messageText().toStdString();
    window.resize(1400, 820);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    HeatMapWidget* map = window.heatMap();
    auto* editor = TestFilters::formField<ParserWidget>(window.currentForm(),
                                                        QStringLiteral("Range definition"));
    ASSERT_NE(editor, nullptr);
    const QString typedBefore = editor->lineEdit()->text();
    EXPECT_EQ(map->drawnRange().shape, DrawnRange::Shape::BandX) << "the example's band";

    map->setTool(HeatMapWidget::Tool::Rectangle);
    const QPoint from = map->positionOf(600.3, 10.4).toPoint();
    const QPoint to = map->positionOf(640.6, 20.2).toPoint();
    QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(map, to);
    QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, to);

    const QString drawn = editor->lineEdit()->text();
    const DrawnRange range = DrawnRange::fromExpression(drawn);
    ASSERT_EQ(range.shape, DrawnRange::Shape::Rectangle) << drawn.toStdString();
    EXPECT_EQ(map->drawnRange(), range);
    // A pixel is about a nanometre and a tenth of a minute: the numbers are within a
    // pixel or two, with a digit or two after the point, not every digit of the position.
    const double xPixel = 301.0 / map->width(), yPixel = 48.0 / map->height();
    EXPECT_NEAR(range.x0, 600.3, 2 * xPixel);
    EXPECT_NEAR(range.x1, 640.6, 2 * xPixel);
    EXPECT_NEAR(range.y0, 10.4, 2 * yPixel);
    EXPECT_NEAR(range.y1, 20.2, 2 * yPixel);
    for (const QString& number : drawn.split(QLatin1Char(' '))) {
        if (number.at(0).isDigit()) {
            EXPECT_LE(number.section(QLatin1Char('.'), 1).size(), 2) << number.toStdString();
        }
    }
    EXPECT_EQ(drawn, QStringLiteral("x >= %1 and x <= %2 and y >= %3 and y <= %4")
                         .arg(range.x0)
                         .arg(range.x1)
                         .arg(range.y0)
                         .arg(range.y1));
    qint64 inside = 0;
    for (const double x : window.grid().xValues())
        for (const double y : window.grid().yValues())
            inside += x >= range.x0 && x <= range.x1 && y >= range.y0 && y <= range.y1;
    window.updateSelection();
    const QString drawnCount = window.selectionText();
    EXPECT_EQ(drawnCount, QStringLiteral("selects %1 of 14448 points").arg(inside));
    editor->lineEdit()->setText(QStringLiteral(" x >= %1 and x <= %2 and y >= %3 and y <= %4")
                                    .arg(range.x0)
                                    .arg(range.x1)
                                    .arg(range.y0)
                                    .arg(range.y1));
    window.updateSelection();
    EXPECT_EQ(window.selectionText(), drawnCount) << "typed, the same range counts the same";
    editor->lineEdit()->setText(drawn);

    const QString saved = dir.filePath(QStringLiteral("drawn.xml"));
    ASSERT_TRUE(window.saveChain(saved));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        QStringLiteral("range=\"x &gt;= %1 and x &lt;= %2").arg(range.x0).arg(range.x1).toUtf8()));

    window.undoStack().undo();
    editor = TestFilters::formField<ParserWidget>(window.currentForm(),
                                                  QStringLiteral("Range definition"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->lineEdit()->text(), typedBefore);
    EXPECT_EQ(map->drawnRange(), DrawnRange::fromExpression(typedBefore));

    // Typed: the outline follows a range of the drawn form, and goes for any other.
    editor->lineEdit()->setText(QStringLiteral("y >= 5 and y <= 9"));
    EXPECT_EQ(map->drawnRange().shape, DrawnRange::Shape::BandY);
    EXPECT_EQ(map->drawnRange().y1, 9);
    editor->lineEdit()->setText(QStringLiteral("x > 5 or y < 3"));
    EXPECT_TRUE(map->drawnRange().isNull());
}

// Beside the count, what the selection holds, as the range changes.
TEST_F(ViewerWindowTest, theSelectionsStatisticsFollowTheRange)
{
    ASSERT_TRUE(window.openFiles(exampleGrid, exampleChain)) << window.messageText().toStdString();
    auto* counter = window.currentForm()->findChild<SelectionCounter*>();
    ASSERT_NE(counter, nullptr);
    const QString first = counter->statisticsText();
    EXPECT_TRUE(first.startsWith(QStringLiteral("z: mean "))) << first.toStdString();
    auto* heading = window.findChild<QLabel*>(QStringLiteral("heatSelection"));
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->text().contains(first.toHtmlEscaped())) << heading->text().toStdString();

    auto* editor = TestFilters::formField<ParserWidget>(window.currentForm(),
                                                        QStringLiteral("Range definition"));
    editor->lineEdit()->setText(QStringLiteral("x >= 740 and x <= 780"));
    window.updateSelection();
    EXPECT_NE(counter->statisticsText(), first);
    const SelectionStatistics::Result plain = SelectionStatistics::compute(
        window.shownGrid(), counter->result().mask, QStringLiteral("z"));
    EXPECT_EQ(counter->statistics().mean, plain.mean);
    EXPECT_EQ(counter->statistics().count, 41 * 48);
    EXPECT_TRUE(heading->text().contains(counter->statisticsText().toHtmlEscaped()));
}

// Given a grid and a chain at once, as on the command line, the chain is applied.
TEST_F(ViewerWindowTest, openingAGridAndAChainTogetherAppliesTheChain)
{
    ASSERT_TRUE(window.openFiles(exampleGrid, exampleChain)) << window.messageText().toStdString();
    EXPECT_EQ(window.variables().size(), 5);
    EXPECT_FALSE(window.plot()->curves().isEmpty()) << window.plot()->text().toStdString();
    // A chain that cannot be read: the grid is open, nothing is applied, the error shows.
    ViewerWindow other;
    other.addFactory(&factory);
    EXPECT_FALSE(other.openFiles(exampleGrid, dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_TRUE(other.showsError());
    EXPECT_EQ(other.grid().xCount(), 301);
    EXPECT_TRUE(other.variables().isEmpty());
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

// A chain of three filters, each defining its own variable.
const QByteArray threeFilters = R"(<?xml version="1.0" encoding="UTF-8"?>
<filters>
    <rangevariable name="alpha" range="x &lt; 600 " expression="z " type="0"/>
    <rangevariable name="beta" range="x &gt;= 650 and x &lt;= 680 " expression="z " type="0"/>
    <rangevariable name="gamma" range="1 " expression="z * 2 " type="2"/>
</filters>
)";

QStringList namesOf(const QByteArray& document)
{
    return ChainDocument(document).variableNames();
}

QStringList namesInChain(ViewerWindow& window)
{
    QStringList names;
    for (int i = 0; i < window.chain().count(); ++i)
        names << window.chain().at(i)->name();
    return names;
}

TEST_F(ViewerWindowTest, chainEditsAreUndoneAndRedoneAndSaved)
{
    const QString file = writeFile(dir, QStringLiteral("three.xml"), threeFilters);
    ASSERT_TRUE(window.openChain(file)) << window.messageText().toStdString();
    const QByteArray original = window.chain().toXml();
    const QStringList abc{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};
    EXPECT_FALSE(window.isWindowModified());

    const QString saved = dir.filePath(QStringLiteral("saved.xml"));
    const auto savedNames = [&] {
        EXPECT_TRUE(window.saveChain(saved)) << window.messageText().toStdString();
        QFile in(saved);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return namesOf(in.readAll());
    };
    const struct
    {
        const char* what;
        std::function<void()> edit;
        QStringList names;
        int selected;
    } steps[] = {
        {"remove the second",
         [&] { window.removeFilter(1); },
         {QStringLiteral("alpha"), QStringLiteral("gamma")},
         1},
        {"move the first down",
         [&] { window.moveFilter(0, 1); },
         {QStringLiteral("beta"), QStringLiteral("alpha"), QStringLiteral("gamma")},
         1},
        {"move the last up",
         [&] { window.moveFilter(2, 1); },
         {QStringLiteral("alpha"), QStringLiteral("gamma"), QStringLiteral("beta")},
         1},
        {"duplicate the last",
         [&] { window.duplicateFilter(2); },
         {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
          QStringLiteral("gamma2")},
         3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(window.openChain(file));
        step.edit();
        EXPECT_EQ(namesOf(window.chain().toXml()), step.names);
        EXPECT_EQ(window.currentFilter(), step.selected);
        EXPECT_TRUE(window.isWindowModified());
        EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("three.xml")));

        window.undoStack().undo();
        EXPECT_EQ(window.chain().toXml(), original);
        EXPECT_FALSE(window.isWindowModified()) << "back to the document read";
        EXPECT_EQ(savedNames(), abc);

        window.undoStack().redo();
        EXPECT_EQ(namesOf(window.chain().toXml()), step.names);
        EXPECT_EQ(savedNames(), step.names);
        EXPECT_FALSE(window.isWindowModified()) << "just saved";
        window.undoStack().undo();
        EXPECT_TRUE(window.isWindowModified()) << "differs from the document saved";
    }

    // The keys and the menus reach the same edits.
    ASSERT_TRUE(window.openChain(file));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectFilter(0);
    window.chainList()->setFocus();
    QTest::keyClick(window.chainList(), Qt::Key_Delete);
    EXPECT_EQ(namesInChain(window),
              QStringList({QStringLiteral("define beta"), QStringLiteral("define gamma")}));
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(namesOf(window.chain().toXml()), abc);
    QAction* duplicate = nullptr;
    for (QAction* action : window.chainList()->actions())
        if (action->text().contains(QStringLiteral("uplicate")))
            duplicate = action;
    ASSERT_NE(duplicate, nullptr) << "the context menu has Duplicate";
    duplicate->trigger();
    EXPECT_EQ(namesOf(window.chain().toXml()).value(1), QStringLiteral("alpha2"));
}

TEST_F(ViewerWindowTest, typingIntoAFormIsOneUndoStep)
{
    const QString file = writeFile(dir, QStringLiteral("three.xml"), threeFilters);
    ASSERT_TRUE(window.openChain(file));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectFilter(1);
    QLineEdit* name =
        TestFilters::formField<QLineEdit>(window.currentForm(), QStringLiteral("Variable name"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("band"));
    EXPECT_EQ(window.undoStack().count(), 1) << "the keys typed merge";
    EXPECT_EQ(window.chain().at(1)->name(), QStringLiteral("define band"));
    EXPECT_TRUE(window.isWindowModified());

    window.selectFilter(2); // another filter: the next edit is a step of its own
    window.removeFilter(2);
    EXPECT_EQ(window.undoStack().count(), 2);
    window.undoStack().undo();
    window.undoStack().undo();
    EXPECT_EQ(namesOf(window.chain().toXml()).value(1), QStringLiteral("beta"));
    EXPECT_EQ(window.currentFilter(), 1);
    EXPECT_EQ(
        TestFilters::formField<QLineEdit>(window.currentForm(), QStringLiteral("Variable name"))
            ->text(),
        QStringLiteral("beta"))
        << "the form shows the filter as it was";
    EXPECT_FALSE(window.isWindowModified());
    window.undoStack().redo();
    EXPECT_EQ(
        TestFilters::formField<QLineEdit>(window.currentForm(), QStringLiteral("Variable name"))
            ->text(),
        QStringLiteral("band"));
}

TEST_F(ViewerWindowTest, openingAnotherChainOverUnsavedChangesAsksFirst)
{
    const QString file = writeFile(dir, QStringLiteral("three.xml"), threeFilters);
    ASSERT_TRUE(window.openChain(file));
    window.removeFilter(0);
    ASSERT_TRUE(window.isWindowModified());
    QAction* open = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Open filter chain…"))
            open = action;
    ASSERT_NE(open, nullptr);

    // Each answer, then what came up next: nothing, or the file dialog (closed unused).
    const struct
    {
        QMessageBox::StandardButton answer;
        bool dialogNext;
    } cases[] = {{QMessageBox::Cancel, false}, {QMessageBox::Discard, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        QString asked;
        bool dialogShown = false;
        QTimer::singleShot(0, [&] {
            waitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = box->text();
            if (c.dialogNext) {
                QTimer::singleShot(0, [&] {
                    waitFor([] {
                        return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    });
                    if (auto* dialog =
                            qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                        dialogShown = true;
                        dialog->reject();
                    }
                });
            }
            box->button(c.answer)->click();
        });
        open->trigger();
        EXPECT_TRUE(asked.contains(QStringLiteral("not saved"))) << asked.toStdString();
        EXPECT_EQ(dialogShown, c.dialogNext);
        EXPECT_EQ(window.chain().count(), 2) << "nothing was opened";
    }
}

TEST_F(ViewerWindowTest, newFiltersGetNamesNotYetUsed)
{
    window.addFilter(&factory);
    window.addFilter(&factory);
    window.addFilter(&factory);
    EXPECT_EQ(namesOf(window.chain().toXml()),
              QStringList({QStringLiteral("parameter0"), QStringLiteral("parameter1"),
                           QStringLiteral("parameter2")}));
    window.undoStack().undo();
    EXPECT_EQ(window.chain().count(), 2);
}

TEST_F(ViewerWindowTest, liveSelectionCountWhileTheRangeIsTyped)
{
    ASSERT_TRUE(window.openGrid(exampleGrid));
    ASSERT_TRUE(window.openChain(exampleChain));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // 650..680 nm is 31 of 301 wavelengths, at all 48 times.
    EXPECT_EQ(window.selectionText().toStdString(), "selects 1488 of 14448 points");

    QLineEdit* range = TestFilters::formField<ParserWidget>(window.currentForm(),
                                                            QStringLiteral("Range definition"))
                           ->lineEdit();
    range->setFocus();
    range->end(false);
    QTest::keyClicks(range, QStringLiteral(" and y < 10"));
    ASSERT_TRUE(waitFor([&] {
        return window.selectionText() == QStringLiteral("selects 310 of 14448 points");
    })) << window.selectionText().toStdString();
    // One count, shown under the range editor and above the heat map.
    for (const char* label : {"selectionCount", "heatSelection"}) {
        SCOPED_TRACE(label);
        const auto* shown = window.findChild<QLabel*>(QString::fromLatin1(label));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text().contains(QStringLiteral("310 of 14448")))
            << shown->text().toStdString();
    }

    QTest::keyClicks(range, QStringLiteral(" and"));
    EXPECT_TRUE(waitFor([&] {
        return window.selectionText().startsWith(QStringLiteral("the range cannot be evaluated"));
    })) << window.selectionText().toStdString();
    // Counting evaluated a copy: the filter's own range is what was typed, so applying
    // it averages the first ten minutes only (a slice with no point is 0).
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(range, Qt::Key_Backspace);
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    const QVector<double> band =
        window.variables().value(QStringLiteral("band_absorbance")).values();
    ASSERT_EQ(band.size(), 48);
    EXPECT_GT(band.at(9), 0);
    EXPECT_EQ(band.at(10), 0);
}

// A CSV export of the plot carries, beside it, the record of the chain and the grid
// that made its curves, as the runner's --provenance writes it.
TEST_F(ViewerWindowTest, aCsvExportHasItsProvenanceBesideIt)
{
    ASSERT_TRUE(window.openGrid(exampleGrid));
    ASSERT_TRUE(window.openChain(exampleChain));
    ASSERT_TRUE(window.applyChain());
    window.selectFilter(1);
    const QString csv = dir.filePath(QStringLiteral("baseline.csv"));
    QString error;
    ASSERT_TRUE(window.plot()->exportTo(csv, &error)) << error.toStdString();
    QFile beside(csv + QStringLiteral(".provenance.json"));
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(beside.readAll()).object();
    // The chain as the session holds it, and the grid file as it is on disk.
    const QJsonObject chainRecord = record.value(QStringLiteral("chain")).toObject();
    EXPECT_EQ(chainRecord.value(QStringLiteral("document")).toString().toUtf8(),
              window.session().document())
        << QJsonDocument(record).toJson().toStdString();
    const QJsonArray inputs = record.value(QStringLiteral("inputs")).toArray();
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.at(0).toObject().value(QStringLiteral("size")).toInteger(),
              QFileInfo(exampleGrid).size());
}

TEST_F(ViewerWindowTest, anotherGridIsAppliedAtOnceAndAFilterPlotsItsVariable)
{
    ASSERT_TRUE(window.openGrid(exampleGrid));
    ASSERT_TRUE(window.openChain(exampleChain));
    ASSERT_TRUE(window.applyChain());
    EXPECT_EQ(window.variables().value(QStringLiteral("band_absorbance")).values().size(), 48);

    window.selectFilter(1);
    EXPECT_EQ(window.plot()->curves().size(), 1);
    EXPECT_EQ(window.plot()->curves().first().name, QStringLiteral("baseline"));
    EXPECT_TRUE(window.plot()->title().contains(QStringLiteral("baseline")));

    const QString other = writeFile(dir, QStringLiteral("other.txt"),
                                    "t 650 660 670 750\n"
                                    "0 1 2 3 10\n"
                                    "5 4 5 6 20\n");
    ASSERT_TRUE(window.openGrid(other)) << window.messageText().toStdString();
    EXPECT_FALSE(window.showsError()) << window.messageText().toStdString();
    const Variable band = window.variables().value(QStringLiteral("band_absorbance"));
    EXPECT_EQ(band.values(), QVector<double>({2, 5})) << "applied to the new grid";
    EXPECT_EQ(window.plot()->pointCount(), 2) << "no curve of the old grid stays";
}

TEST_F(ViewerWindowTest, aShuffledColumnFileIsPlottedInAxisOrder)
{
    // y in the order 30, 10, 20, as the lines come.
    const QString columns = writeFile(dir, QStringLiteral("shuffled.txt"),
                                      "1 30 9\n2 10 1\n1 20 4\n2 30 11\n1 10 3\n2 20 6\n");
    ASSERT_TRUE(window.openGrid(columns)) << window.messageText().toStdString();
    const QString chain = writeFile(dir, QStringLiteral("mean.xml"),
                                    "<filters><rangevariable name=\"mean\" range=\"1\" "
                                    "expression=\"z\" type=\"0\"/></filters>");
    ASSERT_TRUE(window.openChain(chain));
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    ASSERT_EQ(window.plot()->chart()->series().size(), 1);
    const auto* series = static_cast<QLineSeries*>(window.plot()->chart()->series().first());
    const QList<QPointF> expected{{10, 2}, {20, 5}, {30, 10}};
    EXPECT_EQ(series->points(), expected);
}

TEST_F(ViewerWindowTest, severalVariablesAndTypedNumbers)
{
    ASSERT_TRUE(window.openGrid(exampleGrid));
    ASSERT_TRUE(window.openChain(exampleChain));
    ASSERT_TRUE(window.applyChain());
    window.plotVariables({QStringLiteral("band_absorbance"), QStringLiteral("baseline"),
                          QStringLiteral("final_band")});
    ASSERT_EQ(window.plot()->curves().size(), 2);
    EXPECT_EQ(window.plot()->axisName(), QStringLiteral("y: t/min")) << "the file names the axis";

    // The table: all values for the column to show as far as it is wide; copying takes
    // the selected variables whole.
    QTableWidget* table = window.variableTable();
    int bandRow = -1;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == QStringLiteral("band_absorbance"))
            bandRow = row;
    ASSERT_GE(bandRow, 0);
    const QVector<double> band =
        window.variables().value(QStringLiteral("band_absorbance")).values();
    EXPECT_EQ(table->item(bandRow, 2)->text().split(QStringLiteral("  ")).size(), band.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    table->clearSelection();
    table->selectRow(bandRow);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(copied.size(), 2 + band.size());
    EXPECT_EQ(copied.first(), QStringLiteral("band_absorbance"));
    EXPECT_EQ(copied.at(2).toDouble(), band.first());

    // Typed numbers that do not match the grid's axis: title and axis both say index.
    window.addFilter(&factory);
    ASSERT_EQ(window.currentFilter(), 6); // after the example's six
    TestFilters::formField<QComboBox>(window.currentForm(), QStringLiteral("Assigning value(s)"))
        ->setCurrentIndex(1);
    TestFilters::formField<QTextEdit>(window.currentForm(), QStringLiteral("Values"))
        ->setPlainText(QStringLiteral("1 2 3"));
    ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
    window.plotVariable(QStringLiteral("parameter0"));
    EXPECT_EQ(window.plot()->axisName(), QStringLiteral("index"));
    EXPECT_TRUE(window.plot()->title().contains(QStringLiteral("index")))
        << window.plot()->title().toStdString();
    EXPECT_FALSE(window.plot()->title().contains(QStringLiteral("function of")));
}

// The program itself, run the way the README shows.
struct ScreenshotCase
{
    const char* what;
    QStringList arguments;
    int exitCode;
};

// The environment the viewer program runs in: off screen, and in a sanitizer build
// without the leak check at exit, which Qt's own image-conversion threads trip now and
// then when the program ends while one of them is still being set up (one QThread
// object of Qt Core, 152 bytes, no frame of ours). The in-process tests keep the check.
QProcessEnvironment viewerEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           sanitizer + QStringLiteral(":detect_leaks=0"));
    return environment;
}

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

    const QString extremeGrid = dir.filePath(QStringLiteral("extreme.txt"));
    QFile extreme(extremeGrid);
    ASSERT_TRUE(extreme.open(QIODevice::WriteOnly));
    extreme.write(extremeGridText);
    extreme.close();
    const QString columnChain = dir.filePath(QStringLiteral("col.xml"));
    QFile column(columnChain);
    ASSERT_TRUE(column.open(QIODevice::WriteOnly));
    column.write(columnChainText);
    column.close();

    const ScreenshotCase cases[] = {
        {"the bundled example", {exampleGrid, exampleChain}, 0},
        {"values near +-1.7e308 and denormals", {extremeGrid, columnChain}, 0},
        {"a long name and many typed values", {exampleGrid, bigChain}, 0},
        {"a grid that cannot be read", {badGrid, exampleChain}, 2},
    };
    for (const ScreenshotCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString picture = dir.filePath(QStringLiteral("view.png"));
        QFile::remove(picture);
        QProcess program;
        QProcessEnvironment environment = viewerEnvironment();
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

// A FIFO is read once: the layout is found on the way, the viewer never opens it again
// (which would wait for a writer for ever).
TEST(ViewerProgramTest, aFifoAsGridIsReadOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("grid.fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString picture = dir.filePath(QStringLiteral("view.png"));
    QProcess program;
    QProcessEnvironment environment = viewerEnvironment();
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VIEW_PROGRAM),
                  {QStringLiteral("--screenshot"), picture, fifo, exampleChain});
    ASSERT_TRUE(program.waitForStarted());
    {
        // One point per line: a matrix reader would fail on it and try again.
        QFile writer(fifo);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        QByteArray points;
        for (int t = 0; t < 3; ++t)
            for (int nm = 640; nm <= 700; nm += 10)
                points += QByteArray::number(nm) + ' ' + QByteArray::number(t) + " 0.5\n";
        writer.write(points);
    }
    const bool finished = program.waitForFinished(60000);
    if (!finished)
        program.kill(), program.waitForFinished();
    ASSERT_TRUE(finished) << "the viewer waits on the FIFO";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// A grid named in Latin-1 (no UTF-8) and written with decimal commas opens from the
// command line: the name reaches the file system as its bytes.
TEST(ViewerProgramTest, aLatin1NameAndDecimalCommasOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray grid = QFile::encodeName(dir.path()) + "/M\xe4rz.txt";
    {
        QFile file;
        const int fd = ::open(grid.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write("time;wavelength;absorbance\n0;350,5;0,5\n1;350,5;0,25\n0;351,5;1,5\n"
                   "1;351,5;2,5\n");
    }
    const QString picture = dir.filePath(QStringLiteral("view.png"));
    QProcess program;
    QProcessEnvironment environment = viewerEnvironment();
    program.setProcessEnvironment(environment);
    // QProcess would pass the name as UTF-8; the shell makes the byte.
    program.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --screenshot \"$1\" --decimal , "
                                  "\"$(printf '%s/M\\344rz.txt' \"$2\")\""),
                   QStringLiteral(VIEW_PROGRAM), picture, dir.path()});
    ASSERT_TRUE(program.waitForFinished(600000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(picture).isNull());
    ::unlink(grid.constData()); // QTemporaryDir cannot name it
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
        {QStringLiteral("--screenshot"), picture, QStringLiteral("--decimal"), QStringLiteral(";"),
         exampleGrid},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        QProcessEnvironment environment = viewerEnvironment();
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VIEW_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 64);
        EXPECT_TRUE(program.readAllStandardError().contains("tolmara-view: "));
        EXPECT_FALSE(QFile::exists(picture));
    }
}

// The reader options are the runner's: the same names, and the same values refused in
// the same words; a file that needs them opens with them.
TEST(ViewerProgramTest, readerOptionsAreTheRunnersOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("view.png"));
    const QString grid =
        writeFile(dir, QStringLiteral("instrument.csv"),
                  "Instrument: UV-2600, run 17\nOperator: ab\nt,A,wl\n0,0.5,600\n0,0.25,610\n"
                  "1,0.75,600\n1,1,610\n");
    const QStringList refused[] = {
        {QStringLiteral("--skip"), QStringLiteral("-2")},
        {QStringLiteral("--columns"), QStringLiteral("wl,t")},
        {QStringLiteral("--x-axis"), QStringLiteral("1:0")},
        {QStringLiteral("--y-axis"), QStringLiteral("a:b")},
        {QStringLiteral("--layout"), QStringLiteral("rows")},
        {QStringLiteral("--decimal"), QStringLiteral(";")},
        {QStringLiteral("--skip"), QStringLiteral("1"), QStringLiteral("--skip"),
         QStringLiteral("2")},
    };
    QProcessEnvironment environment = viewerEnvironment();
    const auto run = [&](const QString& program, const QStringList& arguments, int* status) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        *status = process.exitCode();
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        const QStringList lines = errors.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("tolmara-")))
                return line.section(QStringLiteral(": "), 1);
        }
        return errors;
    };
    for (const QStringList& options : refused) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        int viewStatus = 0, applyStatus = 0;
        const QString view =
            run(QStringLiteral(VIEW_PROGRAM),
                QStringList{QStringLiteral("--screenshot"), picture} + options + QStringList{grid},
                &viewStatus);
        const QString apply = run(QStringLiteral(APPLY_PROGRAM),
                                  QStringList{QStringLiteral("--range"), QStringLiteral("1")} +
                                      options + QStringList{grid},
                                  &applyStatus);
        EXPECT_EQ(viewStatus, 64);
        EXPECT_EQ(applyStatus, 64);
        EXPECT_EQ(view.toStdString(), apply.toStdString());
        EXPECT_FALSE(QFile::exists(picture));
    }
    int status = 0;
    run(QStringLiteral(VIEW_PROGRAM),
        {QStringLiteral("--screenshot"), picture, QStringLiteral("--skip"), QStringLiteral("2"),
         QStringLiteral("--columns"), QStringLiteral("wl,t,A"), grid},
        &status);
    EXPECT_EQ(status, 0);
    run(QStringLiteral(VIEW_PROGRAM), {QStringLiteral("--screenshot"), picture, grid}, &status);
    EXPECT_EQ(status, 2) << "without --skip the file is no grid";
}

struct ProgramRun
{
    int exitCode = -1;
    QString errors;
};

ProgramRun runView(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VIEW_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardError())};
}

TEST(ViewerProgramTest, screenshotWritesTheFormatItsNameSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment environment = viewerEnvironment();
    const struct
    {
        const char* name;
        int exitCode;
        QByteArray magic; // the file's first bytes; empty: no file
    } cases[] = {
        {"view.png", 0, QByteArray("\x89PNG", 4)},
        {"view.JPG", 0, QByteArray("\xff\xd8\xff", 3)},
        {"view.jpeg", 0, QByteArray("\xff\xd8\xff", 3)},
        {"view.gif", 64, {}},
        {"view", 64, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = dir.filePath(QString::fromLatin1(c.name));
        const ProgramRun run = runView(
            {QStringLiteral("--screenshot"), picture, exampleGrid, exampleChain}, environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        QFile file(picture);
        if (c.magic.isEmpty()) {
            EXPECT_FALSE(file.exists());
            EXPECT_TRUE(run.errors.contains(QStringLiteral(".png, .jpg or .jpeg")))
                << run.errors.toStdString();
        } else {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.read(c.magic.size()), c.magic);
        }
    }
}

TEST(ViewerProgramTest, withoutADisplayItSaysSoInsteadOfAborting)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));

    const ProgramRun plain = runView({exampleGrid}, environment);
    EXPECT_EQ(plain.exitCode, 69);
    EXPECT_TRUE(plain.errors.contains(QStringLiteral("no display is available")))
        << plain.errors.toStdString();

    const ProgramRun bogus = runView({QStringLiteral("--bogus")}, environment);
    EXPECT_EQ(bogus.exitCode, 64);
    EXPECT_TRUE(bogus.errors.contains(QStringLiteral("bogus"))) << bogus.errors.toStdString();
    EXPECT_TRUE(bogus.errors.contains(QStringLiteral("Usage: "))) << bogus.errors.toStdString();

    const ProgramRun help = runView({QStringLiteral("--help")}, environment);
    EXPECT_EQ(help.exitCode, 0) << help.errors.toStdString();
}

} // namespace
