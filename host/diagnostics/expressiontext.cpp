#include "expressiontext.h"

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

QVector<ExpressionText::Assignment> ExpressionText::assignments(const QString& expression)
{
    QVector<Assignment> found;
    const int size = int(expression.size());
    for (int i = 0; i < size; ++i) {
        if (expression[i] != QLatin1Char('='))
            continue;
        if (i + 1 < size && expression[i + 1] == QLatin1Char('=')) {
            ++i; // "=="
            continue;
        }
        if (i > 0 && QStringLiteral("<>!=").contains(expression[i - 1]))
            continue;

        Assignment assignment;
        assignment.position = i;
        // The variable: the name right before the "=", blanks allowed between.
        int end = i;
        while (end > 0 && expression[end - 1].isSpace())
            --end;
        int start = end;
        while (start > 0 && isNameCharacter(expression[start - 1]))
            --start;
        assignment.variable = expression.mid(start, end - start);
        // The value: "=" binds loosest, so it runs to the end of the enclosing
        // parentheses or function argument.
        int depth = 0;
        int stop = i + 1;
        for (; stop < size; ++stop) {
            const QChar c = expression[stop];
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && depth-- == 0)
                break;
            else if (c == QLatin1Char(',') && depth == 0)
                break;
        }
        assignment.value = expression.mid(i + 1, stop - i - 1).trimmed();
        found.append(assignment);
    }
    return found;
}

QString ExpressionText::shortened(const QString& text, int limit)
{
    QString result = text;
    for (QChar& c : result) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    if (result.size() > limit)
        result = result.left(limit) + QStringLiteral("…");
    return result;
}
