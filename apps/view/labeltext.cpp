#include "labeltext.h"

#include "escapedtext.h"

QString LabelText::of(const QString& text, int limit)
{
    if (text.size() <= limit)
        return EscapedText::of(text);
    // Not inside a surrogate pair.
    qsizetype head = limit / 2;
    qsizetype tail = text.size() - (limit - head);
    if (head > 0 && text[head - 1].isHighSurrogate())
        --head;
    if (tail < text.size() && text[tail].isLowSurrogate())
        ++tail;
    return EscapedText::of(text.left(head)) + QStringLiteral("…") +
           EscapedText::of(text.mid(tail)) + QStringLiteral(" (%1 characters)").arg(text.size());
}
