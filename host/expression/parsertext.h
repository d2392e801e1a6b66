#ifndef TOLMARA_PARSERTEXT_H
#define TOLMARA_PARSERTEXT_H

#include "tolmaraexpression_export.h"

#include <QString>

#include <string>

namespace mu {
class ParserError;
}

/**
 * The text of muParser expressions and of its errors as the host shows them.
 *
 * muParser keeps every expression it is given with one blank appended and reports it,
 * in its expression text and in its errors, with that blank. The host shows the
 * expression as it was typed, so the blank goes wherever an expression is shown.
 */
class TOLMARAEXPRESSION_EXPORT ParserText
{
public:
    /** The expression as typed: @p parserText less the one blank the parser appended. */
    static QString typed(const QString& parserText);
    static QString typed(const std::string& parserText);
    /** What the parser reports for the expression @p typed: the text and one blank. */
    static QString reported(const QString& typed);

    /** A parser error, taken apart for showing. */
    struct Error
    {
        /** The library's message. */
        QString message;
        /** The token at fault, empty when the library names none. */
        QString token;
        /** The expression as typed. */
        QString expression;
        /**
         * The character index in @p expression at which the library found the error (it
         * counts bytes of the UTF-8 text it was given), or -1 when it gives no position.
         */
        int position = -1;
        /**
         * What the user most likely meant, where the error is a known slip: "did you mean
         * `==`?" for a lone "=" the parser cannot take, "did you mean `and`?" for "&&",
         * "did you mean `or`?" for "||"; empty otherwise.
         */
        QString hint;

        /** The message, then the hint after a semicolon when there is one. */
        QString described() const;
        /**
         * One line: the message (and the hint), then the expression and the position in
         * parentheses: "Unexpected operator (in the expression "x > > 1", position 4)"; control and
         * format characters in both are shown as \uXXXX. An error that names no
         * expression and no position is its message alone.
         */
        QString summary() const;
        /**
         * Two lines marking the position: the expression indented by four blanks (its
         * control and format characters shown as blanks, so the mark stays in place) and a caret
         * under the character at fault. Empty when there is no position to mark.
         */
        QString caretLines() const;
        /** summary(), then caretLines() on lines of their own when there are any. */
        QString text() const;
    };

    /**
     * @p error taken apart: message, token, expression as typed, character position and
     * hint. Where the library names an operator of a known slip but gives no position
     * (it finds "&&" or a misplaced "=" only while evaluating), the position is that of
     * the operator's first use in the expression, and the message no longer says
     * "at position -1".
     */
    static Error error(const mu::ParserError& error);
};

#endif
