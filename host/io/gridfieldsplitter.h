#ifndef TOLMARA_GRIDFIELDSPLITTER_H
#define TOLMARA_GRIDFIELDSPLITTER_H

#include "tolmaraio_export.h"

#include <QString>
#include <QVector>

/**
 * Splits one line of a grid file into fields, in place.
 *
 * Fields are separated by blanks, tabs, commas or semicolons. Runs of blanks and tabs
 * count as one separator; a comma or semicolon always ends a field, so "1,,2" holds an
 * empty field and "1,2," ends in one. A field that starts with a double quote runs to
 * the closing quote and may hold separators, "#" and doubled quotes (RFC 4180); blanks
 * around it are dropped. An unquoted "#" starts a comment that runs to the end of the
 * line.
 */
class TOLMARAIO_EXPORT GridFieldSplitter
{
public:
    struct Field
    {
        const char* begin; ///< inside the quotes of a quoted field
        const char* end;
        bool quoted;
        bool escapes; ///< a quoted field holding a doubled quote
    };

    enum class Status
    {
        Ok,
        UnclosedQuote,  ///< a quoted field with no closing quote on its line
        TextAfterQuote, ///< text between a closing quote and the next separator
    };

    /**
     * Splits [@p begin, @p end) into @p fields (cleared first). On an error, fields
     * holds the fields before the faulty one, which is field fields.size() + 1. Without
     * @p commaSeparates a comma is part of a field (the decimal comma of a number). With
     * @p maxFields not negative, stops once it has found as many: the fields are those
     * a whole split begins with, and no fault after them is looked for.
     */
    static Status split(const char* begin, const char* end, QVector<Field>& fields,
                        bool commaSeparates = true, qsizetype maxFields = -1);

    /**
     * True where split() would find no field in [@p begin, @p end) and no fault: a blank
     * line, or a comment line. Looks at the line's first bytes only.
     */
    static bool holdsNoField(const char* begin, const char* end);

    /** The field's text, quotes removed and doubled quotes made single. */
    static QString text(const Field& field);
    /** The field's text for a message: at most 40 characters, control characters escaped. */
    static QString quoted(const Field& field);
    /**
     * @p text for a one-line message: backslashes doubled, control and line-separating
     * characters as \uXXXX.
     */
    static QString escaped(const QString& text);
};

#endif
