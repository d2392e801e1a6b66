#ifndef TOLMARA_EXPRESSIONLANGUAGE_H
#define TOLMARA_EXPRESSIONLANGUAGE_H

#include "tolmaraexpression_export.h"

#include <QString>

#include <cstdint>
#include <limits>

namespace mu {
class Parser;
}

/**
 * The expression language of the filters' expressions, put onto a muParser parser: its operators,
 * functions and constants. docs/expressions.md describes the language for users.
 */
class TOLMARAEXPRESSION_EXPORT ExpressionLanguage
{
public:
    /**
     * Gives a freshly made parser exactly the definitions of the language, replacing the
     * library's own operators, functions and constants. Variables and the expression are
     * left alone; copies of the parser keep the language.
     */
    static void configure(mu::Parser& parser);

    /**
     * Whether a variable of the table named @p name can be bound in @p parser: a name the
     * parser reads as one (a letter or "_", then letters, digits and "_"), none of the
     * grid's own x, y, z (which win), no word operator, and none of the language's
     * constants and functions.
     */
    static bool canBindVariable(const mu::Parser& parser, const QString& name);

    /**
     * An operand of the word operators "and", "or" and "xor": truncated toward zero to a
     * signed 32-bit integer; what does not fit, and NaN, becomes the smallest one, as the
     * x86 truncating conversion gives it.
     */
    static std::int32_t wordOperand(double value)
    {
        if (!(value > -2147483649.0 && value < 2147483648.0))
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(value);
    }
    /** The word operators themselves, the functions the parser calls for them. */
    static double wordAnd(double a, double b) { return wordOperand(a) & wordOperand(b); }
    static double wordOr(double a, double b) { return wordOperand(a) | wordOperand(b); }
    static double wordXor(double a, double b) { return wordOperand(a) ^ wordOperand(b); }
};

#endif
