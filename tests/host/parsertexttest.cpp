// ParserText: expressions as typed, and muParser's errors taken apart for showing.

#include "parsertext.h"

#include "expressionlanguage.h"

#include <gtest/gtest.h>
#include <muParser.h>

namespace {

// The error the library gives for @p expression, which must not parse.
mu::ParserError errorOf(const std::string& expression)
{
    mu::Parser parser;
    parser.SetExpr(expression);
    try {
        parser.Eval();
    } catch (const mu::ParserError& error) {
        return error;
    }
    ADD_FAILURE() << expression << " parsed";
    return mu::ParserError("no error");
}

TEST(ParserTextTest, theParsersBlankComesAndGoesOnce)
{
    mu::Parser parser;
    parser.SetExpr("x + 1 ");
    EXPECT_EQ(ParserText::typed(parser.GetExpr()), QStringLiteral("x + 1 "));
    EXPECT_EQ(ParserText::reported(QStringLiteral("x + 1 ")),
              QString::fromStdString(parser.GetExpr()));
    EXPECT_EQ(ParserText::typed(QString()), QString());
}

TEST(ParserTextTest, errorsNameMessageTokenAndCharacterPosition)
{
    const ParserText::Error error = ParserText::error(errorOf("1 + * 2"));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(error.token, QStringLiteral("*"));
    EXPECT_EQ(error.expression, QStringLiteral("1 + * 2"));
    EXPECT_EQ(error.position, 4);
    EXPECT_EQ(error.summary(),
              error.message + QStringLiteral(" (in the expression \"1 + * 2\", position 4)"));
    EXPECT_EQ(error.caretLines(), QStringLiteral("    1 + * 2\n        ^"));
    EXPECT_EQ(error.text(), error.summary() + QLatin1Char('\n') + error.caretLines());

    // The library counts bytes of UTF-8; the position counts characters.
    const ParserText::Error wide = ParserText::error(
        mu::ParserError(mu::ecUNEXPECTED_OPERATOR, "*", "\xc3\xa9\xc3\xa9 + * 2 ", 7));
    EXPECT_EQ(wide.expression, QString::fromUtf8("\xc3\xa9\xc3\xa9 + * 2"));
    EXPECT_EQ(wide.position, 5);
    EXPECT_TRUE(wide.caretLines().endsWith(QStringLiteral("\n         ^")))
        << wide.caretLines().toStdString();
}

TEST(ParserTextTest, anErrorWithoutPositionHasNoCaret)
{
    // An error about the data, with no expression to place it in: its message alone.
    const ParserText::Error error = ParserText::error(mu::ParserError("Something failed."));
    EXPECT_EQ(error.message, QStringLiteral("Something failed."));
    EXPECT_EQ(error.position, -1);
    EXPECT_EQ(error.caretLines(), QString());
    EXPECT_EQ(error.text(), error.summary());
    EXPECT_EQ(error.summary(), QStringLiteral("Something failed."));

    // With an expression but no position, the expression is named.
    const ParserText::Error placed =
        ParserText::error(mu::ParserError(mu::ecUNEXPECTED_EOF, "", "x +", -1));
    EXPECT_TRUE(placed.summary().endsWith(QStringLiteral("(in the expression \"x +\")")))
        << placed.summary().toStdString();
}

// Slips the language refuses only while evaluating, where the library gives no place:
// the place is found in the text and the hint says what was meant.
TEST(ParserTextTest, knownSlipsArePlacedAndHinted)
{
    const struct
    {
        const char* expression;
        int position;
        const char* hint;
    } cases[] = {
        {"x >= 650 and x <= 680 and z = z", 28, "did you mean `==`?"},
        {"x <= 1 and x != 2 and z = 1", 24, "did you mean `==`?"},
        {"x > 1 && y < 2", 6, "did you mean `and`?"},
        {"x > 1 || y < 2", 6, "did you mean `or`?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        mu::Parser parser;
        ExpressionLanguage::configure(parser);
        double x = 0, y = 0, z = 0;
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.DefineVar("z", &z);
        parser.SetExpr(c.expression);
        try {
            parser.Eval();
            ADD_FAILURE() << "parsed";
        } catch (const mu::ParserError& raw) {
            const ParserText::Error error = ParserText::error(raw);
            EXPECT_EQ(error.position, c.position) << error.message.toStdString();
            EXPECT_EQ(error.hint.toStdString(), c.hint);
            EXPECT_FALSE(error.message.contains(QStringLiteral("-1")))
                << error.message.toStdString();
            EXPECT_TRUE(error.summary().endsWith(QStringLiteral("; ") + error.hint));
            EXPECT_EQ(error.described(), error.message + QStringLiteral("; ") + error.hint);
            EXPECT_EQ(error.caretLines().section(QLatin1Char('\n'), 1).indexOf(QLatin1Char('^')),
                      4 + c.position);
        }
    }
    // An error of another kind has no hint.
    EXPECT_TRUE(ParserText::error(errorOf("1 + * 2")).hint.isEmpty());
}

} // namespace
