#ifndef TOLMARA_LABELTEXT_H
#define TOLMARA_LABELTEXT_H

#include <QString>

/**
 * A text as lists, labels and messages show it: at most a few dozen characters, the
 * middle elided ("…"), and control and format characters escaped. Laying out a text
 * costs time and memory with its length, so a name of megabytes would stall the window;
 * the whole text stays where it is kept (the filter, its form, the variable table).
 */
class LabelText
{
public:
    /** @p text shortened to about @p limit characters. */
    static QString of(const QString& text, int limit = 80);
};

#endif
