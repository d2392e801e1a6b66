#ifndef TOLMARA_ESCAPEDTEXT_H
#define TOLMARA_ESCAPEDTEXT_H

#include "tolmaracore_export.h"

#include <QString>

/**
 * Input quoted in a one-line message: control and format characters (line breaks, tabs,
 * vertical tabs, bidirectional overrides, zero-width characters) are shown as \uXXXX,
 * a backslash as "\\", so the message stays one line and shows what is really there.
 * A byte of a file name that is no UTF-8 (U+DC80 to U+DCFF, see FileName) shows as
 * "\xHH".
 */
class TOLMARACORE_EXPORT EscapedText
{
public:
    static QString of(const QString& text);
    /** Whether of() would change @p c. */
    static bool needsEscape(QChar c);
};

#endif
