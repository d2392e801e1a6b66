#ifndef TOLMARA_EXPRESSIONTEXT_H
#define TOLMARA_EXPRESSIONTEXT_H

#include "tolmaradiagnostics_export.h"

#include <QString>
#include <QVector>

/**
 * What the host reads from the text of an expression that parses: where it assigns to
 * a variable. In the expression language "=" stores a value into a variable, while "=="
 * compares; a lone "=" between a variable and a value is nearly always a typing slip.
 */
class TOLMARADIAGNOSTICS_EXPORT ExpressionText
{
public:
    struct Assignment
    {
        /** The 0-based character position of the "=". */
        int position = -1;
        /** The variable assigned to, e.g. "x". */
        QString variable;
        /** The text of the value assigned, trimmed, e.g. "5". */
        QString value;
    };

    /** Every "=" of @p expression that is not part of "==", "<=", ">=" or "!=". */
    static QVector<Assignment> assignments(const QString& expression);

    /**
     * @p text for a one-line message: line breaks and tabs as blanks, and cut with "…"
     * after @p limit characters.
     */
    static QString shortened(const QString& text, int limit = 40);
};

#endif
