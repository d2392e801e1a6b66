#ifndef TOLMARA_COMPILEDEXPRESSION_H
#define TOLMARA_COMPILEDEXPRESSION_H

#include "tolmaraexpression_export.h"

#include <muParserToken.h>

#include <string>
#include <vector>

namespace mu {
class Parser;
}

/**
 * A parsed expression as a short list of steps over a stack, taken from the parser's
 * own parsed form: numbers, inputs (the bound doubles the expression reads), the
 * built-in comparisons, arithmetic, "&&" and "||", the language's word operators
 * "and", "or" and "xor", calls of functions and operators through the very callbacks
 * the parser calls, and assignments to an input.
 *
 * The parser must be made without the bytecode optimizer (as ExpressionLanguage makes
 * it), so every operation stands as written and each step computes exactly the double
 * that the parser's evaluation computes. BlockKernel runs the steps.
 */
class TOLMARAEXPRESSION_EXPORT CompiledExpression
{
public:
    enum class Opcode
    {
        Number,
        Input,
        Assign,
        Add,
        Subtract,
        Multiply,
        Divide,
        Less,
        Greater,
        LessOrEqual,
        GreaterOrEqual,
        Equal,
        NotEqual,
        LogicalAnd,
        LogicalOr,
        WordAnd,
        WordOr,
        WordXor,
        Call
    };

    struct Step
    {
        Opcode opcode = Opcode::Number;
        double value = 0;      ///< Number: the number
        int input = -1;        ///< Input, Assign: the input read or written
        int argumentCount = 0; ///< Call: the number of arguments
        bool multiple = false; ///< Call: the function takes its arguments as an array
        mu::generic_callable_type callback{}; ///< Call
    };

    /**
     * Takes over the parsed form of @p parser, which must have been parsed (evaluated, or
     * its used variables read) since its text or bindings last changed. @p inputs are the
     * bound doubles the expression may read or assign, numbered by their place in the
     * list. False, and nothing compiled, when the form holds anything else than the steps
     * named above (a conditional, a string, a function defined as not optimisable, which
     * may give a new value at each call), several results, or a variable that is not an
     * input.
     */
    bool compile(const mu::Parser& parser, const std::vector<double*>& inputs);

    bool isCompiled() const { return m_compiled; }
    const std::vector<Step>& steps() const { return m_steps; }
    int inputCount() const { return int(m_inputs.size()); }
    /** The bound double of input @p k. */
    double* input(int k) const { return m_inputs[std::size_t(k)]; }
    /** The deepest the stack gets. */
    int maximumDepth() const { return m_maximumDepth; }
    /** Whether the expression reads input @p k. */
    bool reads(int k) const { return m_reads[std::size_t(k)]; }
    /** Whether the expression stores into an input. */
    bool assigns() const { return m_assigns; }
    /** The expression's text as the parser holds it. */
    const std::string& text() const { return m_text; }

    /** Whether the expression is input @p k alone. */
    bool isInput(int k) const;
    /** Whether the expression is one number; @p value is then set to it. */
    bool isConstant(double* value) const;
    static bool isComparison(Opcode opcode);
    /** Comparisons and arithmetic, "&&", "||" and the word operators: two operands. */
    static bool isBinary(Opcode opcode);

private:
    std::vector<Step> m_steps;
    std::vector<double*> m_inputs;
    std::vector<bool> m_reads;
    std::string m_text;
    int m_maximumDepth = 0;
    bool m_assigns = false;
    bool m_compiled = false;
};

#endif
