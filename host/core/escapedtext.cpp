#include "escapedtext.h"

bool EscapedText::needsEscape(QChar c)
{
    const QChar::Category category = c.category();
    return c == QLatin1Char('\\') || category == QChar::Other_Control ||
           category == QChar::Other_Format || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph || c.isSurrogate();
}

QString EscapedText::of(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            result += c;
            result += text[++i];
        } else if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            // A byte of a file name that is no UTF-8 (see FileName).
            result += QLatin1String("\\x") + QString::number(c.unicode() - 0xDC00, 16)
                                                 .toUpper()
                                                 .rightJustified(2, QLatin1Char('0'));
        } else if (c == QLatin1Char('\\')) {
            result += QLatin1String("\\\\");
        } else if (needsEscape(c)) {
            result +=
                QLatin1String("\\u") +
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        } else {
            result += c;
        }
    }
    return result;
}
