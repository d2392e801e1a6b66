#include "blockkernel.h"

#include "expressionlanguage.h"

#include <muParser.h>

#include <algorithm>

namespace {

using Operand = BlockKernel::Operand;
using Opcode = CompiledExpression::Opcode;
using Step = CompiledExpression::Step;

// A binary operation over a block: once when both operands are uniform.
template <typename Operation>
Operand binary(Operation operation, const Operand& a, const Operand& b, int count, double* out)
{
    if (!a.data && !b.data)
        return Operand::all(operation(a.uniform, b.uniform));
    if (a.data && b.data) {
        const double* left = a.data;
        const double* right = b.data;
        for (int k = 0; k < count; ++k)
            out[k] = operation(left[k], right[k]);
    } else if (a.data) {
        const double* left = a.data;
        const double right = b.uniform;
        for (int k = 0; k < count; ++k)
            out[k] = operation(left[k], right);
    } else {
        const double left = a.uniform;
        const double* right = b.data;
        for (int k = 0; k < count; ++k)
            out[k] = operation(left, right[k]);
    }
    return Operand::of(out);
}

// The binary operation of @p opcode, written as the parser computes it (the word
// operators through the very functions the parser calls, inlined), handed to @p use.
template <typename Use> auto withBinary(Opcode opcode, Use use)
{
    switch (opcode) {
    case Opcode::LessOrEqual:
        return use([](double l, double r) { return double(l <= r); });
    case Opcode::GreaterOrEqual:
        return use([](double l, double r) { return double(l >= r); });
    case Opcode::NotEqual:
        return use([](double l, double r) { return double(l != r); });
    case Opcode::Equal:
        return use([](double l, double r) { return double(l == r); });
    case Opcode::Less:
        return use([](double l, double r) { return double(l < r); });
    case Opcode::Greater:
        return use([](double l, double r) { return double(l > r); });
    case Opcode::Add:
        return use([](double l, double r) { return l + r; });
    case Opcode::Subtract:
        return use([](double l, double r) { return l - r; });
    case Opcode::Multiply:
        return use([](double l, double r) { return l * r; });
    case Opcode::Divide:
        return use([](double l, double r) { return l / r; });
    case Opcode::LogicalAnd:
        return use([](double l, double r) { return double(l && r); });
    case Opcode::LogicalOr:
        return use([](double l, double r) { return double(l || r); });
    case Opcode::WordAnd:
        return use([](double l, double r) { return ExpressionLanguage::wordAnd(l, r); });
    case Opcode::WordOr:
        return use([](double l, double r) { return ExpressionLanguage::wordOr(l, r); });
    default: // WordXor; compile() admits no other binary opcode
        return use([](double l, double r) { return ExpressionLanguage::wordXor(l, r); });
    }
}

double callWith(const Step& step, const double* arguments)
{
    if (step.multiple)
        return step.callback.call_multfun(arguments, step.argumentCount);
    switch (step.argumentCount) {
    case 1:
        return step.callback.call_fun<1>(arguments[0]);
    case 2:
        return step.callback.call_fun<2>(arguments[0], arguments[1]);
    case 3:
        return step.callback.call_fun<3>(arguments[0], arguments[1], arguments[2]);
    default:
        return step.callback.call_fun<4>(arguments[0], arguments[1], arguments[2], arguments[3]);
    }
}

constexpr int maximumArguments = 64;

// A call over a block, through the callback the parser calls.
Operand call(const Step& step, const Operand* arguments, int count, double* out)
{
    const int n = step.argumentCount;
    double at[maximumArguments];
    bool uniform = true;
    for (int a = 0; a < n; ++a)
        uniform = uniform && !arguments[a].data;
    if (uniform) {
        for (int a = 0; a < n; ++a)
            at[a] = arguments[a].uniform;
        return Operand::all(callWith(step, at));
    }
    if (!step.multiple && n == 1) {
        const double* argument = arguments[0].data;
        for (int k = 0; k < count; ++k)
            out[k] = step.callback.call_fun<1>(argument[k]);
    } else if (!step.multiple && n == 2) {
        const Operand& left = arguments[0];
        const Operand& right = arguments[1];
        for (int k = 0; k < count; ++k)
            out[k] = step.callback.call_fun<2>(left.at(k), right.at(k));
    } else {
        for (int k = 0; k < count; ++k) {
            for (int a = 0; a < n; ++a)
                at[a] = arguments[a].at(k);
            out[k] = callWith(step, at);
        }
    }
    return Operand::of(out);
}

} // namespace

bool BlockKernel::compile(const mu::Parser& parser, const std::vector<double*>& inputs)
{
    m_evaluated = false;
    if (!m_expression.compile(parser, inputs))
        return false;
    // The buffers are kept from one compile to the next: a run that compiles its
    // expressions afresh allocates nothing new.
    const std::size_t depth = std::size_t(m_expression.maximumDepth());
    if (depth > m_bufferLevels) {
        m_buffers.reset(new double[depth * blockSize]);
        m_bufferLevels = depth;
    }
    m_stack.assign(depth, Operand{});
    m_pointStack.assign(depth, 0.0);
    return true;
}

template <typename Run> auto BlockKernel::firstNamed(Run run) -> decltype(run())
{
    if (m_evaluated)
        return run();
    // The parser names its expression in an error raised while it parses, that is at
    // its first evaluation.
    m_evaluated = true;
    try {
        return run();
    } catch (mu::ParserError& error) {
        error.SetFormula(m_expression.text());
        throw;
    }
}

BlockKernel::Operand BlockKernel::evaluate(const Operand* inputs, int count, double* out)
{
    return firstNamed([&] {
        runSteps(inputs, count, m_expression.steps().size(), out);
        return m_stack[0];
    });
}

const BlockKernel::Operand* BlockKernel::evaluateSteps(const Operand* inputs, int count,
                                                       std::size_t steps, double* out)
{
    return firstNamed([&] {
        runSteps(inputs, count, steps, out);
        return static_cast<const Operand*>(m_stack.data());
    });
}

double BlockKernel::evaluatePoint()
{
    return firstNamed([&] { return runPoint(); });
}

void BlockKernel::runSteps(const Operand* inputs, int count, std::size_t steps, double* out)
{
    const std::vector<Step>& program = m_expression.steps();
    Operand* stack = m_stack.data();
    int top = -1;
    // The bottom of the stack holds the result: there, it is written to out.
    const auto buffer = [&](int level) {
        return level == 0 && out ? out : m_buffers.get() + std::size_t(level) * blockSize;
    };
    for (std::size_t s = 0; s < steps; ++s) {
        const Step& step = program[s];
        switch (step.opcode) {
        case Opcode::Number:
            stack[++top] = Operand::all(step.value);
            break;
        case Opcode::Input:
            stack[++top] = inputs[step.input];
            break;
        case Opcode::Call:
            top -= step.argumentCount - 1;
            stack[top] = call(step, stack + top, count, buffer(top));
            break;
        default: { // binary; compile() lets no assignment reach a block
            --top;
            double* result = buffer(top);
            const Operand a = stack[top];
            const Operand b = stack[top + 1];
            stack[top] = withBinary(step.opcode, [&](auto operation) {
                return binary(operation, a, b, count, result);
            });
            break;
        }
        }
    }
}

double BlockKernel::runPoint()
{
    double* stack = m_pointStack.data();
    int top = -1;
    for (const Step& step : m_expression.steps()) {
        switch (step.opcode) {
        case Opcode::Number:
            stack[++top] = step.value;
            break;
        case Opcode::Input:
            stack[++top] = *m_expression.input(step.input);
            break;
        case Opcode::Assign:
            --top;
            stack[top] = *m_expression.input(step.input) = stack[top + 1];
            break;
        case Opcode::Call:
            top -= step.argumentCount - 1;
            stack[top] = callWith(step, stack + top);
            break;
        default: {
            --top;
            const double a = stack[top];
            const double b = stack[top + 1];
            stack[top] = withBinary(step.opcode, [&](auto operation) { return operation(a, b); });
            break;
        }
        }
    }
    return stack[0];
}
