#include "parsertext.h"

#include "escapedtext.h"

#include <QByteArray>

#include <muParserError.h>

QString ParserText::typed(const QString& parserText)
{
    return parserText.endsWith(QLatin1Char(' ')) ? parserText.chopped(1) : parserText;
}

QString ParserText::typed(const std::string& parserText)
{
    return typed(QString::fromStdString(parserText));
}

QString ParserText::reported(const QString& typed)
{
    return typed + QLatin1Char(' ');
}

namespace {

// The first "=" of @p expression that is not part of "==", "<=", ">=" or "!=", or -1.
int loneAssignment(const QString& expression)
{
    for (int i = 0; i < expression.size(); ++i) {
        if (expression[i] != QLatin1Char('='))
            continue;
        const QChar before = i > 0 ? expression[i - 1] : QChar();
        const QChar after = i + 1 < expression.size() ? expression[i + 1] : QChar();
        if (after == QLatin1Char('=')) {
            ++i;
            continue;
        }
        if (before != QLatin1Char('<') && before != QLatin1Char('>') && before != QLatin1Char('!'))
            return i;
    }
    return -1;
}

struct Slip
{
    const char* token;
    const char* hint;
};

const Slip slips[] = {
    {"=", "did you mean `==`?"},
    {"&&", "did you mean `and`?"},
    {"||", "did you mean `or`?"},
    {"?", "the conditional is the function `if(condition, then, else)`"},
    {":", "the conditional is the function `if(condition, then, else)`"},
};

} // namespace

ParserText::Error ParserText::error(const mu::ParserError& error)
{
    Error result;
    result.message = QString::fromStdString(error.GetMsg());
    result.token = QString::fromStdString(error.GetToken());
    result.expression = typed(error.GetExpr());
    const int bytePosition = error.GetPos();
    if (bytePosition >= 0) {
        const QByteArray bytes = result.expression.toUtf8();
        result.position = int(QString::fromUtf8(bytes.left(bytePosition)).size());
    }
    if (error.GetCode() != mu::ecUNEXPECTED_OPERATOR)
        return result;
    for (const Slip& slip : slips) {
        if (result.token != QLatin1String(slip.token))
            continue;
        result.hint = QString::fromLatin1(slip.hint);
        if (result.position < 0) {
            result.position = result.token == QLatin1String("=")
                                  ? loneAssignment(result.expression)
                                  : int(result.expression.indexOf(result.token));
            if (result.position >= 0)
                result.message.remove(QStringLiteral(" at position -1"));
        }
        break;
    }
    return result;
}

QString ParserText::Error::described() const
{
    return hint.isEmpty() ? message : message + QStringLiteral("; ") + hint;
}

QString ParserText::Error::summary() const
{
    // Control and format characters escaped, so the summary stays one line.
    const QString shownMessage = EscapedText::of(message);
    const QString shownHint = hint.isEmpty() ? QString() : QStringLiteral("; ") + hint;
    const QString shownExpression = EscapedText::of(expression);
    // A fault of the data a filter was given, not of a place in an expression.
    if (expression.isEmpty() && position < 0)
        return shownMessage + shownHint;
    if (position < 0)
        return QStringLiteral("%1 (in the expression \"%2\")").arg(shownMessage, shownExpression) +
               shownHint;
    return QStringLiteral("%1 (in the expression \"%2\", position %3)")
               .arg(shownMessage, shownExpression)
               .arg(position) +
           shownHint;
}

QString ParserText::Error::caretLines() const
{
    if (position < 0 || position > expression.size())
        return QString();
    QString shown = expression;
    for (QChar& c : shown) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return QStringLiteral("    %1\n    %2^").arg(shown, QString(position, QLatin1Char(' ')));
}

QString ParserText::Error::text() const
{
    const QString caret = caretLines();
    return caret.isEmpty() ? summary() : summary() + QLatin1Char('\n') + caret;
}
