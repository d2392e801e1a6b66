// The viewer's warnings: an icon with a tool tip beside a filter in the chain list, the
// full text under its form, the count in the message line, and the live count of the
// points a range selects under the range editor.

#include "baselinefilterfactory.h"
#include "filterwarnings.h"
#include "parserwidget.h"
#include "rangevariablefilterfactory.h"
#include "selectioncounter.h"
#include "transformfilterfactory.h"
#include "viewerwindow.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// x {640, 655, 660, 675, 690}, y {0, 1.5, 3}.
const QByteArray bandGrid = "xy 640 655 660 675 690\n"
                            "0 1 2 3 4 5\n"
                            "1.5 6 7 8 9 10\n"
                            "3 11 12 13 14 15\n";

class ViewerWarningsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window.addFactory(&factory);
        window.addFactory(&transformFactory);
        window.addFactory(&baselineFactory);
    }

    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QListWidget* chainList() { return window.findChild<QListWidget*>(); }
    QLabel* warningText() { return window.findChild<QLabel*>(QStringLiteral("filterWarnings")); }

    QTemporaryDir dir;
    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory;
    BaselineFilterFactory baselineFactory;
    ViewerWindow window;
};

TEST_F(ViewerWarningsTest, anEmptyRangeShowsItsIconTextAndCount)
{
    ASSERT_TRUE(window.openGrid(write(QStringLiteral("grid.txt"), bandGrid)));
    ASSERT_TRUE(window.openChain(
        write(QStringLiteral("chain.xml"),
              "<filters>\n"
              "  <rangevariable name=\"empty\" range=\"x &gt; 5000\" type=\"2\"/>\n"
              "  <rangevariable name=\"band\" range=\"x &gt; 650 and x &lt; 680\" type=\"0\"/>\n"
              "</filters>\n")));
    ASSERT_TRUE(window.applyChain());

    EXPECT_EQ(window.messageText(), QStringLiteral("Applied 2 filters, 1 warning; 2 variables "
                                                   "defined."));
    ASSERT_EQ(window.warnings().count(), 1);
    ASSERT_EQ(chainList()->count(), 2);
    QListWidgetItem* flagged = chainList()->item(0);
    EXPECT_FALSE(flagged->icon().isNull());
    EXPECT_TRUE(flagged->toolTip().contains(
        QStringLiteral("chain.xml:2: the range `x > 5000` selects no point of the grid, so the "
                       "value is 0")))
        << flagged->toolTip().toStdString();
    EXPECT_TRUE(chainList()->item(1)->icon().isNull());
    EXPECT_TRUE(chainList()->item(1)->toolTip().isEmpty());

    // In full under the form of the filter it belongs to, and only there.
    window.selectFilter(0);
    ASSERT_NE(warningText(), nullptr);
    EXPECT_FALSE(warningText()->isHidden());
    EXPECT_TRUE(warningText()->text().contains(
        QStringLiteral("the range `x &gt; 5000` selects no point of the grid")))
        << warningText()->text().toStdString();
    window.selectFilter(1);
    EXPECT_TRUE(warningText()->isHidden());

    // Mended and applied again, the warning goes.
    window.selectFilter(0);
    auto* editor = window.currentForm()->findChildren<ParserWidget*>().value(0);
    ASSERT_NE(editor, nullptr);
    editor->lineEdit()->setText(QStringLiteral("x > 650"));
    ASSERT_TRUE(window.applyChain());
    EXPECT_EQ(window.warnings().count(), 0);
    EXPECT_TRUE(chainList()->item(0)->icon().isNull());
    EXPECT_TRUE(warningText()->isHidden());
    EXPECT_EQ(window.messageText(),
              QStringLiteral("Applied 2 filters, no warnings; 2 variables defined."));
}

TEST_F(ViewerWarningsTest, aFitWithTooFewPointsIsFlaggedThoughItsApplyFails)
{
    ASSERT_TRUE(window.openGrid(write(QStringLiteral("grid.txt"), bandGrid)));
    ASSERT_TRUE(window.openChain(write(QStringLiteral("chain.xml"),
                                       "<filters>\n"
                                       "  <baseline method=\"poly\" degree=\"2\" range=\"x &lt; "
                                       "660 or y &gt; 2\"/>\n"
                                       "</filters>\n")));
    EXPECT_FALSE(window.applyChain());
    ASSERT_EQ(window.warnings().count(), 1);
    EXPECT_TRUE(chainList()->item(0)->toolTip().contains(
        QStringLiteral("chain.xml:2: the range `x < 660 or y > 2` selects fewer than 3 points in "
                       "2 of 3 spectra (y = 0, 1.5): a polynomial of degree 2 needs 3")))
        << chainList()->item(0)->toolTip().toStdString();
}

TEST_F(ViewerWarningsTest, theExampleAppliesWithoutWarnings)
{
    ASSERT_TRUE(window.openGrid(QStringLiteral(EXAMPLES_DIR "/spectra.txt")));
    ASSERT_TRUE(window.openChain(QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml")));
    ASSERT_TRUE(window.applyChain());
    EXPECT_EQ(window.messageText(),
              QStringLiteral("Applied 6 filters, no warnings; 5 variables defined."));
}

TEST_F(ViewerWarningsTest, documentAttributesTheFilterDidNotTakeNameTheirLine)
{
    const QString chain = write(QStringLiteral("chain.xml"),
                                "<filters>\n\n"
                                "  <rangevariable name=\"a\" rnage=\"x &gt; 5\" type=\"2\"/>\n"
                                "</filters>\n");
    ASSERT_TRUE(window.openGrid(write(QStringLiteral("grid.txt"), bandGrid)));
    ASSERT_TRUE(window.openChain(chain));
    ASSERT_TRUE(window.applyChain());
    EXPECT_TRUE(chainList()->item(0)->toolTip().startsWith(
        chain + QStringLiteral(":3: the filter does not take the attribute rnage=\"x > 5\"")))
        << chainList()->item(0)->toolTip().toStdString();
}

TEST_F(ViewerWarningsTest, theSelectionCountFollowsTheRangeAsItIsTyped)
{
    ASSERT_TRUE(window.openGrid(write(QStringLiteral("grid.txt"), bandGrid)));
    ASSERT_TRUE(window.openChain(
        write(QStringLiteral("chain.xml"),
              "<filters><rangevariable name=\"a\" range=\"x &gt; 650\" type=\"0\"/></filters>")));
    window.selectFilter(0);
    auto* counter = window.currentForm()->findChild<SelectionCounter*>();
    ASSERT_NE(counter, nullptr);
    // Under the range editor, counted at once for the range the form opens with.
    auto* editor = qobject_cast<ParserWidget*>(counter->parentWidget());
    ASSERT_NE(editor, nullptr);
    // The count's line; the next says what the selection holds.
    const auto countLine = [&] { return counter->text().section(QLatin1Char('\n'), 0, 0); };
    EXPECT_EQ(countLine(), QStringLiteral("selects 12 of 15 points"));

    // While typing it waits for a pause, then counts the new range.
    editor->lineEdit()->setText(QStringLiteral("y > 1"));
    EXPECT_EQ(countLine(), QStringLiteral("selects 12 of 15 points"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return countLine() != QStringLiteral("selects 12 of 15 points"); }, 5000));
    EXPECT_EQ(countLine(), QStringLiteral("selects 10 of 15 points; none at 1 of 3 y values "
                                          "(0), whose values are 0"));

    editor->lineEdit()->setText(QStringLiteral("x > 5000"));
    counter->countNow();
    EXPECT_EQ(countLine(), QStringLiteral("selects 0 of 15 points: the variable is 0"));

    // An expression that does not parse: the editor says why, the count says nothing.
    editor->lineEdit()->setText(QStringLiteral("x >"));
    counter->countNow();
    EXPECT_TRUE(counter->isHidden());

    // Counting never changes the filter: applying gives what the range selects.
    editor->lineEdit()->setText(QStringLiteral("x = 660"));
    counter->countNow();
    EXPECT_EQ(countLine(), QStringLiteral("selects 15 of 15 points"));
    ASSERT_TRUE(window.applyChain());
    EXPECT_EQ(window.variables().value(QStringLiteral("a")).values(), QVector<double>({3, 8, 13}));
}

} // namespace
