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
    return result;
}

QString ParserText::Error::summary() const
{
    // Control and format characters escaped, so the summary stays one line.
    const QString shownMessage = EscapedText::of(message);
    const QString shownExpression = EscapedText::of(expression);
    // A fault of the data a filter was given, not of a place in an expression.
    if (expression.isEmpty() && position < 0)
        return shownMessage;
    if (position < 0)
        return QStringLiteral("%1 (in the expression \"%2\")").arg(shownMessage, shownExpression);
    return QStringLiteral("%1 (in the expression \"%2\", position %3)")
        .arg(shownMessage, shownExpression)
        .arg(position);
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
