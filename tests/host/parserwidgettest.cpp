// The expression editor: what it shows, what it writes into the parser, how it checks
// an expression without touching the parser it edits.

#include "parserwidget.h"

#include "datagrid.h"
#include "filterform.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "testfilters.h"
#include "testgrids.h"
#include "variablemap.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>
#include <muParser.h>

#include <memory>
#include <string>

namespace {

using Inspector = RangeVariableFilterInspector;

// Types like a user: one key event per character, into the editor's line edit.
void typeInto(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The editor of the row labelled @p label in the open form of a filter.
ParserWidget* editorOf(const std::unique_ptr<QWidget>& form, const char* label)
{
    auto* editor = TestFilters::formField<ParserWidget>(form.get(), QString::fromLatin1(label));
    EXPECT_NE(editor, nullptr) << "the form has no editor \"" << label << "\"";
    EXPECT_NE(editor ? editor->parser() : nullptr, nullptr);
    return editor;
}

void replaceText(ParserWidget& editor, const QString& text)
{
    editor.lineEdit()->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(editor.lineEdit(), &erase);
    typeInto(editor.lineEdit(), text);
}

TEST(ParserWidgetTest, showsTheExpressionWithoutTheAppendedBlank)
{
    mu::Parser parser;
    parser.SetExpr("x + 1");
    const ParserWidget editor(&parser);
    EXPECT_EQ(editor.lineEdit()->text(), QStringLiteral("x + 1"));

    // Only the parser's own blank goes; one the user typed stays.
    parser.SetExpr("z ");
    const ParserWidget second(&parser);
    EXPECT_EQ(second.lineEdit()->text(), QStringLiteral("z "));
    EXPECT_EQ(parser.GetExpr(), "z  ") << "opening an editor must not rewrite the parser";
}

TEST(ParserWidgetTest, eachEditReachesTheParserAtOnce)
{
    RangeVariableFilter filter;
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    ParserWidget* rangeEditor = editorOf(form, "Range definition");
    ASSERT_NE(rangeEditor, nullptr);
    ParserWidget& editor = *rangeEditor;
    mu::Parser& range = *editor.parser();

    replaceText(editor, QStringLiteral("x"));
    EXPECT_EQ(range.GetExpr(), "x ");
    typeInto(editor.lineEdit(), QStringLiteral(" < 1"));
    EXPECT_EQ(range.GetExpr(), "x < 1 ");
    EXPECT_TRUE(editor.isValid());

    // The filter computes with what was typed, without any further step.
    VariableMap variables;
    auto* type = TestFilters::formField<QComboBox>(form.get(), QStringLiteral("Variable type"));
    ASSERT_NE(type, nullptr);
    type->setCurrentIndex(RangeVariableFilter::SingleValue);
    filter.apply(TestGrids::small(), variables); // x < 1 selects no point of the grid
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::simpleValue(0.0));
}

// An invalid expression shows the message that applying the filter would raise, and
// the place of the error, without anything being thrown.
TEST(ParserWidgetTest, invalidExpressionsShowTheLibrarysMessage)
{
    const QString invalid[] = {
        QStringLiteral("x >"),          // ends where an operand is expected
        QStringLiteral("X + 1"),        // names are case-sensitive: an undefined token at 0
        QStringLiteral("(x + 1"),       // missing parenthesis
        QStringLiteral("x + * 2"),      // operator where an operand is expected
        QStringLiteral("2x"),           // no implicit multiplication
        QStringLiteral("x > 1, x < 3"), // a comma outside a call: one value, not two
        QString(),                      // empty
    };
    for (const QString& text : invalid) {
        SCOPED_TRACE(text.toStdString());
        RangeVariableFilter filter;
        std::unique_ptr<QWidget> form(FilterForm::open(filter));
        ParserWidget* rangeEditor = editorOf(form, "Range definition");
        ASSERT_NE(rangeEditor, nullptr);
        ParserWidget& editor = *rangeEditor;
        EXPECT_NO_THROW(replaceText(editor, text));
        EXPECT_EQ(editor.parser()->GetExpr(), text.toStdString() + " ");

        VariableMap variables;
        std::string message;
        int position = -2;
        try {
            filter.apply(TestGrids::small(), variables);
        } catch (const mu::ParserError& error) {
            message = error.GetMsg();
            position = error.GetPos();
        }
        ASSERT_FALSE(message.empty()) << "applying the filter should have failed";
        EXPECT_FALSE(editor.isValid());
        EXPECT_EQ(editor.errorMessage().toStdString(), message);
        EXPECT_EQ(editor.errorPosition(), position < 0 ? -1 : qMin(position, int(text.size())));
        EXPECT_FALSE(editor.messageLabel()->isHidden());
        EXPECT_TRUE(editor.messageLabel()->text().contains(QStringLiteral("<span")))
            << "the place of the error is marked";

        // Mending the expression clears the message.
        replaceText(editor, QStringLiteral("x + 1"));
        EXPECT_TRUE(editor.isValid());
        EXPECT_TRUE(editor.errorMessage().isEmpty());
        EXPECT_TRUE(editor.messageLabel()->isHidden());
    }
}

TEST(ParserWidgetTest, undefinedNameIsMarkedWhereItStands)
{
    RangeVariableFilter filter;
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    ParserWidget* valueEditor = editorOf(form, "Value to average");
    ASSERT_NE(valueEditor, nullptr);
    ParserWidget& editor = *valueEditor;
    replaceText(editor, QStringLiteral("z * 2 + Z"));
    EXPECT_FALSE(editor.isValid());
    EXPECT_EQ(editor.errorPosition(), 8);
    EXPECT_TRUE(editor.errorMessage().contains(QStringLiteral("\"Z\"")))
        << editor.errorMessage().toStdString();
}

TEST(ParserWidgetTest, checksBeforeTheFilterWasEverApplied)
{
    RangeVariableFilter filter;
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    ParserWidget* rangeEditor = editorOf(form, "Range definition");
    ASSERT_NE(rangeEditor, nullptr);
    ParserWidget& editor = *rangeEditor;
    mu::Parser& range = *editor.parser();
    ASSERT_TRUE(range.GetVar().empty());

    // The default expression names x; nothing is bound to the filter's parser yet.
    EXPECT_TRUE(editor.isValid()) << editor.errorMessage().toStdString();
    replaceText(editor, QStringLiteral("x > 1 and y < 2 and z != 0"));
    EXPECT_TRUE(editor.isValid()) << editor.errorMessage().toStdString();
    EXPECT_TRUE(range.GetVar().empty()) << "the editor bound variables to the filter's parser";
}

TEST(ParserWidgetTest, neverEvaluatesOrRebindsTheFiltersParser)
{
    RangeVariableFilter filter;
    VariableMap variables;
    filter.apply(TestGrids::small(), variables); // binds x, y and z to the filter's doubles
    // The bound doubles show nowhere but in the filter.
    Inspector::currentX(filter) = 123;
    Inspector::currentY(filter) = 456;
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    ParserWidget* rangeEditor = editorOf(form, "Range definition");
    ASSERT_NE(rangeEditor, nullptr);
    ParserWidget& editor = *rangeEditor;
    mu::Parser& range = *editor.parser();
    const mu::varmap_type bindings = range.GetVar();
    ASSERT_EQ(bindings.size(), 3u);
    ASSERT_EQ(bindings.at("x"), &Inspector::currentX(filter));

    // An assignment would write the bound double if the editor evaluated this parser.
    replaceText(editor, QStringLiteral("(x = 5) + (y = 6)"));
    EXPECT_TRUE(editor.isValid()) << editor.errorMessage().toStdString();
    EXPECT_EQ(Inspector::currentX(filter), 123);
    EXPECT_EQ(Inspector::currentY(filter), 456);
    EXPECT_EQ(range.GetVar(), bindings);
    EXPECT_EQ(range.GetExpr(), "(x = 5) + (y = 6) ");
}

TEST(ParserWidgetTest, expressionTheLibraryRefusesKeepsTheEarlierOne)
{
    mu::Parser parser;
    parser.SetExpr("z");
    ParserWidget editor(&parser);
    // The library takes no expression of 20,000 characters or more.
    const QString tooLong = QStringLiteral("z") + QString(19999, QLatin1Char(' '));
    EXPECT_NO_THROW(editor.lineEdit()->setText(tooLong));
    EXPECT_FALSE(editor.isValid());
    EXPECT_FALSE(editor.errorMessage().isEmpty());
    EXPECT_EQ(parser.GetExpr(), "z ");
}

TEST(ParserWidgetTest, detachedOrParserlessEditorTouchesNoParser)
{
    mu::Parser parser;
    parser.SetExpr("z");
    ParserWidget editor(&parser);
    editor.detachParser();
    EXPECT_EQ(editor.parser(), nullptr);
    EXPECT_TRUE(editor.lineEdit()->isReadOnly());
    editor.lineEdit()->setText(QStringLiteral("x"));
    EXPECT_EQ(parser.GetExpr(), "z ");

    ParserWidget empty(nullptr);
    EXPECT_TRUE(empty.lineEdit()->isReadOnly());
    EXPECT_TRUE(empty.lineEdit()->text().isEmpty());
    EXPECT_NO_THROW(empty.check());
}

} // namespace
