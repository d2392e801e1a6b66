// The viewer in a real window on an X server (Xvfb), driven only by keys and the mouse
// as a user would: open a grid and a chain through the file dialogs, edit a range,
// apply the chain, export the plot as PNG.

#include "drawnrange.h"
#include "gridimportdialog.h"
#include "heatmapwidget.h"
#include "parserwidget.h"
#include "plotwidget.h"
#include "rangevariablefilterfactory.h"
#include "selectioncounter.h"
#include "transformfilterfactory.h"
#include "viewerwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

template <typename Condition> bool waitFor(Condition condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
    return condition();
}

// Once the file dialog is up, types @p fileName (a name in the folder the dialog shows)
// and presses Return. The dialog runs its own event loop inside the click that opened
// it, so this is queued first.
void answerFileDialog(const QString& fileName, bool* answered)
{
    *answered = false;
    QTimer::singleShot(0, [fileName, answered] {
        QFileDialog* dialog = nullptr;
        waitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        });
        if (!dialog)
            return;
        // Without a window manager a second dialog may not be activated by itself.
        if (!QTest::qWaitForWindowActive(dialog, 2000)) {
            dialog->activateWindow();
            (void)QTest::qWaitForWindowActive(dialog, 2000);
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, fileName);
        QTest::keyClick(name, Qt::Key_Return);
        *answered = waitFor([&] { return !dialog->isVisible(); });
        if (!*answered)
            dialog->reject(); // fails the test instead of waiting for ever
    });
}

// Opens the menu @p menuTitle of the window's menu bar and clicks its entry @p entry.
bool clickMenu(QMainWindow& window, const QString& menuTitle, const QString& entry)
{
    QMenuBar* bar = window.menuBar();
    QAction* menuAction = nullptr;
    for (QAction* action : bar->actions())
        if (action->text().remove(QLatin1Char('&')) == menuTitle)
            menuAction = action;
    if (!menuAction)
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->actionGeometry(menuAction).center());
    QMenu* menu = menuAction->menu();
    if (!waitFor([&] { return menu->isVisible(); }))
        return false;
    for (QAction* action : menu->actions()) {
        if (action->text().remove(QLatin1Char('&')) == entry) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

TEST(ViewerXvfbTest, openEditApplyAndExportWithKeysAndMouse)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory;
    ViewerWindow window;
    window.addFactory(&factory);
    window.addFactory(&transformFactory);
    window.resize(1400, 850);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    bool answered = false;
    // The dialogs open in the working folder: the examples' first, the export's later.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(EXAMPLES_DIR)));
    answerFileDialog(QStringLiteral("spectra.txt"), &answered);
    ASSERT_TRUE(clickMenu(window, QStringLiteral("File"), QStringLiteral("Open grid…")));
    ASSERT_TRUE(answered) << "the grid's file dialog";
    ASSERT_TRUE(waitFor([&] {
        return window.windowTitle().contains(QStringLiteral("spectra.txt"));
    })) << window.messageText().toStdString();

    answerFileDialog(QStringLiteral("spectra-chain.xml"), &answered);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(answered) << "the chain's file dialog";
    ASSERT_TRUE(waitFor([&] { return window.chain().count() == 6; }))
        << window.messageText().toStdString();
    // Without a window manager nobody gives the focus back after a dialog.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The range of the first filter: click into it, replace it, watch the count.
    ASSERT_NE(window.currentForm(), nullptr);
    QLineEdit* range = nullptr;
    for (ParserWidget* editor : window.currentForm()->findChildren<ParserWidget*>()) {
        if (editor->lineEdit()->text().contains(QStringLiteral("650")))
            range = editor->lineEdit();
    }
    ASSERT_NE(range, nullptr);
    QTest::mouseClick(range, Qt::LeftButton, Qt::NoModifier, range->rect().center());
    ASSERT_TRUE(waitFor([&] { return range->hasFocus(); }));
    QTest::keyClick(range, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(range, QStringLiteral("x >= 700 and x <= 720"));
    // 21 wavelengths at 48 times.
    EXPECT_TRUE(waitFor([&] {
        return window.selectionText() == QStringLiteral("selects 1008 of 14448 points");
    })) << window.selectionText().toStdString();

    QTest::keyClick(range, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return window.variables().size() == 5; }))
        << window.messageText().toStdString();
    EXPECT_FALSE(window.showsError()) << window.messageText().toStdString();
    EXPECT_TRUE(window.isWindowModified()) << "the edited range is not saved";
    EXPECT_EQ(window.plot()->curves().value(0).name, QStringLiteral("band_absorbance"));

    // Export the plot with its button and the save dialog.
    auto* exportButton = window.plot()->findChild<QToolButton*>(QStringLiteral("plotExport"));
    ASSERT_NE(exportButton, nullptr);
    const QString png = dir.filePath(QStringLiteral("band.png"));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    answerFileDialog(QStringLiteral("band.png"), &answered);
    QTest::mouseClick(exportButton, Qt::LeftButton, Qt::NoModifier, exportButton->rect().center());
    ASSERT_TRUE(answered) << "the export's file dialog";
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(png); }))
        << window.messageText().toStdString();
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 200);
    EXPECT_GT(picture.height(), 150);
    EXPECT_TRUE(window.messageText().contains(png)) << window.messageText().toStdString();
}

// Once the import dialog is up (after the file dialog), skips @p skip lines, chooses
// the columns by typing their header names, waits for the grid it reads and presses OK.
// Polled, as the dialog only opens once the file dialog's own loop has ended.
void answerImportDialog(int skip, const QStringList& columns, bool* answered)
{
    *answered = false;
    auto* poll = new QTimer;
    poll->setInterval(50);
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto* dialog = qobject_cast<GridImportDialog*>(QApplication::activeModalWidget());
        if (since->elapsed() > 20000) { // gives up rather than wait for ever
            poll->stop();
            if (dialog)
                dialog->reject();
        }
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        delete since;
        // Without a window manager nobody activates it; typed keys reach it all the same.
        dialog->activateWindow();
        (void)QTest::qWaitForWindowActive(dialog, 2000);
        QSpinBox* spin = dialog->skipBox();
        QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, spin->rect().center());
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QString::number(skip));
        for (int axis = 0; axis < 3; ++axis) {
            QLineEdit* edit = dialog->columnBox(axis)->lineEdit();
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, columns[axis]);
        }
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        if (!waitFor([&] { return ok->isEnabled(); })) {
            dialog->reject();
            return;
        }
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        *answered = true;
    });
    poll->start();
}

// A long instrument CSV imported through File > Import grid with named columns; a band
// drawn with the mouse becomes the range, and what the selection holds changes with it.
TEST(ViewerXvfbTest, importALongCsvAndDrawABand)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray csv = "Instrument: UV-2600, run 17\nOperator: ab\ntime_s,absorbance,wl_nm\n";
    for (int t = 0; t < 60; ++t)
        for (int w = 0; w < 150; ++w)
            csv += QByteArray::number(t * 30) + ',' + QByteArray::number(0.001 * (t + w * w)) +
                   ',' + QByteArray::number(400 + 2 * w) + '\n';
    QFile file(dir.filePath(QStringLiteral("run17.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(csv);
    file.close();
    QFile chain(dir.filePath(QStringLiteral("band.xml")));
    ASSERT_TRUE(chain.open(QIODevice::WriteOnly));
    chain.write("<filters><rangevariable name=\"band\" range=\"x &gt;= 420 and x &lt;= 440 \" "
                "expression=\"z \" type=\"0\"/></filters>\n");
    chain.close();

    RangeVariableFilterFactory factory;
    ViewerWindow window;
    window.addFactory(&factory);
    window.resize(1400, 850);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    bool named = false, imported = false;
    answerFileDialog(QStringLiteral("run17.csv"), &named);
    answerImportDialog(2, {"wl_nm", "time_s", "absorbance"}, &imported);
    ASSERT_TRUE(clickMenu(window, QStringLiteral("File"), QStringLiteral("Import grid…")));
    ASSERT_TRUE(named) << "the import's file dialog";
    ASSERT_TRUE(waitFor([&] { return imported && window.grid().xCount() == 150; }))
        << window.messageText().toStdString();
    EXPECT_EQ(window.grid().yCount(), 60);
    EXPECT_EQ(window.grid().xName(), QStringLiteral("wl_nm"));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    answerFileDialog(QStringLiteral("band.xml"), &named);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(named) << "the chain's file dialog";
    ASSERT_TRUE(waitFor([&] { return window.chain().count() == 1; }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* counter = window.currentForm()->findChild<SelectionCounter*>();
    ASSERT_NE(counter, nullptr);
    ASSERT_TRUE(waitFor([&] { return !counter->statisticsText().isEmpty(); }));
    const QString before = counter->statisticsText();

    // The x band tool, then a drag from 600 to 640 nm.
    auto* tool = window.findChild<QToolButton*>(QStringLiteral("heatToolxband"));
    ASSERT_NE(tool, nullptr);
    QTest::mouseClick(tool, Qt::LeftButton, Qt::NoModifier, tool->rect().center());
    HeatMapWidget* map = window.heatMap();
    const QPoint from = map->positionOf(600, 600).toPoint();
    const QPoint to = map->positionOf(640, 900).toPoint();
    QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(map, from + (to - from) * step / 5);
    QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, to);
    const DrawnRange drawn = map->drawnRange();
    ASSERT_EQ(drawn.shape, DrawnRange::Shape::BandX);
    EXPECT_NEAR(drawn.x0, 600, 2);
    EXPECT_NEAR(drawn.x1, 640, 2);
    EXPECT_TRUE(counter->editor()->lineEdit()->text().startsWith(QStringLiteral("x >= ")));
    // 20 or 21 wavelengths of 2 nm at 60 times, and other values in them.
    EXPECT_TRUE(waitFor([&] { return counter->statisticsText() != before; }))
        << before.toStdString();
    EXPECT_TRUE(window.selectionText().endsWith(QStringLiteral(" of 9000 points")));
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] {
        return window.heatMap()->drawnRange() ==
               DrawnRange::fromExpression(QStringLiteral("x >= 420 and x <= 440"));
    })) << "Ctrl+Z takes the drawn band back";
}

} // namespace
