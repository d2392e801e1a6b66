#ifndef TOLMARA_BLOCKPROGRAM_H
#define TOLMARA_BLOCKPROGRAM_H

#include <muParserDef.h>
#include <muParserToken.h>

#include <vector>

namespace mu {
class Parser;
}

/**
 * A parsed expression evaluated over a block of points at a time: each step of the
 * parser's bytecode is carried out for every point of the block before the next step,
 * instead of every step for one point before the next point.
 *
 * Every point gets the same IEEE operations in the same order as from the parser's own
 * evaluation, so the results are the same doubles; only a NaN that meets another NaN
 * may come out with the other one's sign, as the processor picks one of the two by the
 * order of its operands, which the compiler may swap. Only expressions whose steps are
 * pure functions of the values they read can be run so: compile() refuses anything
 * else (assignments, conditionals, strings, several results, functions that may give
 * a new value at each call), and such an expression is evaluated point by point.
 */
class BlockProgram
{
public:
    /** An operand of a step: an array of one value per point, or one value for all. */
    struct Operand
    {
        const double* values;
        bool uniform;

        double at(int k) const { return values[uniform ? 0 : k]; }
    };

    /**
     * Takes the parsed form of @p parser, which must have been parsed (evaluated, or its
     * used variables read) since its text or bindings last changed. @p inputs are the
     * bound doubles the expression may read; a block evaluation is given one array of
     * values per input, in this order. False when the expression cannot be run in
     * blocks, or reads a variable that is not among @p inputs.
     */
    bool compile(const mu::Parser& parser, const std::vector<const double*>& inputs);

    /**
     * Evaluates the expression at @p count points; @p inputs[k] holds the values of
     * input k at those points. Returns the @p count results, valid until the next call:
     * in @p out when it is given, unless the expression is one input alone, whose array
     * is returned. The program must have compiled.
     */
    const double* evaluate(const std::vector<const double*>& inputs, int count,
                           double* out = nullptr);
    /**
     * As above, where @p uniform marks the inputs that hold one value for all points:
     * their arrays hold just that one value.
     */
    const double* evaluate(const std::vector<const double*>& inputs,
                           const std::vector<bool>& uniform, int count, double* out = nullptr);

    /** Whether the expression is one number; then @p value is set to it. */
    bool isConstant(double* value) const;

private:
    struct Step
    {
        mu::ECmdCode command;
        double value = 0;      // cmVAL
        int input = -1;        // cmVAR
        int argumentCount = 0; // cmFUNC: the number of arguments
        bool multiple = false; // cmFUNC: the function takes its arguments as an array
        mu::generic_callable_type callback{};
    };

    double* scratch(int level, int count);

    std::vector<Step> m_steps;
    std::vector<std::vector<double>> m_scratch; // one array per stack level
    std::vector<double> m_arguments;
    double* m_out = nullptr;
    std::vector<Operand> m_operands;
    std::vector<double> m_fixed;
};

#endif
