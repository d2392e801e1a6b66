#ifndef TOLMARA_BLOCKEVALUATOR_H
#define TOLMARA_BLOCKEVALUATOR_H

#include <muParser.h>

#include <memory>
#include <string>
#include <vector>

/**
 * Evaluates a parsed expression over a block of points at once, one operation of its
 * parsed form after the other, each over all points of the block.
 *
 * The parsed form is the parser's own, made without the bytecode optimizer, so every
 * operation stands as written: numbers, the variables x, y and z, the built-in
 * comparisons and arithmetic, and calls of functions and operators through the very
 * callbacks that the parser calls. Each operation computes exactly the double that the
 * parser's evaluation computes at that point, so the results are bit for bit those of
 * evaluating the parser point by point. An operation whose operands are the same at
 * every point of the block is carried out once for the block; the functions of the
 * expression language are pure, and one defined as not optimisable keeps the parser's
 * own evaluation (compile() refuses it).
 *
 * Assignments are followed one point at a time only (evaluatePoint()), since they
 * write the doubles that later operations and points read.
 */
class BlockEvaluator
{
public:
    /** The largest number of points that one evaluate() call takes. */
    static constexpr int blockSize = 1024;

    /** Values at the points of a block: an array, or one value at every point. */
    struct Values
    {
        const double* data = nullptr; ///< one value per point; null: `uniform` everywhere
        double uniform = 0;

        static Values of(const double* values) { return Values{values, 0}; }
        static Values all(double value) { return Values{nullptr, value}; }
        double at(int k) const { return data ? data[k] : uniform; }
        /** The values from point @p k on. */
        Values from(int k) const { return data ? of(data + k) : *this; }
    };

    /**
     * Takes over the parsed form of @p parser, whose variables are the doubles at @p x,
     * @p y and @p z. The form must exist (after an evaluation or GetUsedVar()). False,
     * and nothing to evaluate, when the form holds anything else than the steps named
     * above, several results, or another variable.
     */
    bool compile(const mu::Parser& parser, double* x, double* y, double* z);

    bool isCompiled() const { return m_compiled; }
    bool readsX() const { return m_reads[0]; }
    bool readsY() const { return m_reads[1]; }
    bool readsZ() const { return m_reads[2]; }
    /** Whether the expression stores into a variable. */
    bool assigns() const { return m_assigns; }
    /** Whether the expression is the variable z alone. */
    bool isZ() const { return m_isZ; }

    /**
     * The expression at @p count points (1 to blockSize) whose variables have the
     * values @p x, @p y and @p z. The result points into the inputs, into this
     * evaluator (valid until the next call), into @p out when given (count doubles)
     * or is uniform. Only without assignments.
     */
    Values evaluate(const Values& x, const Values& y, const Values& z, int count,
                    double* out = nullptr);

    /** An expression of the form z op c, c op z or z op z, op being +, -, * or /. */
    struct ZOperation
    {
        mu::ECmdCode command = mu::cmUNKNOWN;
        int shape = 0; ///< 0: z op c, 1: c op z, 2: z op z
        double constant = 0;
    };
    /** Whether the expression is one such operation; @p form then tells which. */
    bool isOperationOnZ(ZOperation& form) const;

    /** Whether the last operation is a comparison (<, >, <=, >=, == or !=). */
    bool endsInComparison() const;

    /**
     * As evaluate(), all but that last comparison: its two operands at the @p count
     * points in @p left and @p right (the left one written to @p out when computed, the
     * right one valid until the next call); the comparison's code is returned.
     */
    mu::ECmdCode evaluateOperands(const Values& x, const Values& y, const Values& z, int count,
                                  double* out, Values& left, Values& right);

    /** The expression at the values the three doubles hold now, assignments included. */
    double evaluatePoint();

private:
    struct Step
    {
        mu::ECmdCode command = mu::cmUNKNOWN;
        int variable = 0;
        double value = 0;
        mu::generic_callable_type callback{};
        int argc = 0;
        int word = 0; // 1, 2, 3: the language's "and", "or", "xor", done here
    };

    Values evaluateSteps(const Values* inputs, int count, double* out);
    void runSteps(const Values* inputs, int count, double* out, std::size_t steps);
    double evaluatePointSteps();
    Values call(const Step& step, const Values* arguments, int count, double* out) const;
    static bool isVolatile(const mu::Parser& parser, const mu::SToken& call);

    std::vector<Step> m_steps;
    std::unique_ptr<double[]> m_buffers; // one block per stack level, written before read
    std::vector<Values> m_stack;
    std::vector<double> m_pointStack;
    double* m_variables[3] = {nullptr, nullptr, nullptr};
    std::string m_expression;
    bool m_reads[3] = {false, false, false};
    bool m_compiled = false;
    bool m_assigns = false;
    bool m_isZ = false;
    bool m_evaluated = false;
};

#endif
