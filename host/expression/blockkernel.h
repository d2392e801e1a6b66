#ifndef TOLMARA_BLOCKKERNEL_H
#define TOLMARA_BLOCKKERNEL_H

#include "compiledexpression.h"
#include "tolmaraexpression_export.h"

#include <memory>
#include <vector>

namespace mu {
class Parser;
}

/**
 * Evaluates a compiled expression over a block of points at once, one step after the
 * other, each over all points of the block: the one interpreter of parsed expressions
 * for every filter kind and for the host.
 *
 * Each step computes exactly the double that the parser's evaluation computes at that
 * point, through the same operations and callbacks, so the results are bit for bit
 * those of evaluating the parser point by point; only a NaN that meets another NaN may
 * come out with the other one's sign, as the processor picks one of the two by the
 * order of its operands, which a compiler may swap. An operand is an array of one value
 * per point or one value for all of them; a step whose operands are all uniform is
 * carried out once for the block (the functions of the language are pure, and one
 * defined as not optimisable is not compiled).
 *
 * Assignments write the doubles that later steps and points read: an expression that
 * assigns is evaluated one point at a time, on its bound doubles (evaluatePoint()).
 */
class TOLMARAEXPRESSION_EXPORT BlockKernel
{
public:
    /** The largest number of points that one evaluation takes, for the whole project. */
    static constexpr int blockSize = 1024;

    /** Values at the points of a block: an array, or one value at every point. */
    struct Operand
    {
        const double* data = nullptr; ///< one value per point; null: `uniform` everywhere
        double uniform = 0;

        static Operand of(const double* values) { return Operand{values, 0}; }
        static Operand all(double value) { return Operand{nullptr, value}; }
        double at(int k) const { return data ? data[k] : uniform; }
        /** The values from point @p k on. */
        Operand from(int k) const { return data ? of(data + k) : *this; }
    };

    /**
     * Compiles @p parser over @p inputs (CompiledExpression::compile()) and makes the
     * block buffers. False, and nothing to evaluate, when it does not compile.
     */
    bool compile(const mu::Parser& parser, const std::vector<double*>& inputs);

    bool isCompiled() const { return m_expression.isCompiled(); }
    const CompiledExpression& expression() const { return m_expression; }

    /**
     * The expression at @p count points (1 to blockSize); @p inputs holds one operand
     * per input. The result points into the inputs, into this kernel (valid until the
     * next call), into @p out when given (count doubles, none of them an input's), or is
     * uniform. Only for expressions without assignments. Errors of the callbacks
     * (mu::ParserError) pass on; the first evaluation after compile() names the
     * expression in them, as the parser does when it parses.
     */
    Operand evaluate(const Operand* inputs, int count, double* out = nullptr);
    /**
     * As evaluate(), but only the first @p steps steps: the operands they leave, bottom
     * of the stack first, valid until the next call (the bottom one in @p out when
     * computed there).
     */
    const Operand* evaluateSteps(const Operand* inputs, int count, std::size_t steps,
                                 double* out = nullptr);

    /**
     * The expression at the values its bound doubles hold now, one point, assignments
     * included (they write the bound doubles).
     */
    double evaluatePoint();

private:
    void runSteps(const Operand* inputs, int count, std::size_t steps, double* out);
    double runPoint();
    template <typename Run> auto firstNamed(Run run) -> decltype(run());

    CompiledExpression m_expression;
    std::unique_ptr<double[]> m_buffers; // one block per stack level, written before read
    std::size_t m_bufferLevels = 0;
    std::vector<Operand> m_stack;
    std::vector<double> m_pointStack;
    bool m_evaluated = false;
};

#endif
