// The viewer in a real window on an X server (Xvfb), driven only by keys and the mouse
// as a user would: open a grid and a chain through the file dialogs, edit a range,
// apply the chain, export the plot as PNG.

#include "parserwidget.h"
#include "plotwidget.h"
#include "rangevariablefilterfactory.h"
#include "transformfilterfactory.h"
#include "viewerwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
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
        if (!dialog || !QTest::qWaitForWindowActive(dialog))
            return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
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

} // namespace
