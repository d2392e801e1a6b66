#include "blockevaluator.h"

#include "expressionlanguage.h"

#include <algorithm>

namespace {

// The built-in binary operators, written as the parser computes them.
template <typename Operation>
BlockEvaluator::Values binary(Operation operation, const BlockEvaluator::Values& a,
                              const BlockEvaluator::Values& b, int count, double* out)
{
    if (!a.data && !b.data)
        return BlockEvaluator::Values::all(operation(a.uniform, b.uniform));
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
    return BlockEvaluator::Values::of(out);
}

template <typename Apply>
BlockEvaluator::Values applyBinary(mu::ECmdCode command, const BlockEvaluator::Values& a,
                                   const BlockEvaluator::Values& b, int count, double* out,
                                   Apply apply)
{
    switch (command) {
    case mu::cmLE:
        return apply([](double l, double r) { return double(l <= r); });
    case mu::cmGE:
        return apply([](double l, double r) { return double(l >= r); });
    case mu::cmNEQ:
        return apply([](double l, double r) { return double(l != r); });
    case mu::cmEQ:
        return apply([](double l, double r) { return double(l == r); });
    case mu::cmLT:
        return apply([](double l, double r) { return double(l < r); });
    case mu::cmGT:
        return apply([](double l, double r) { return double(l > r); });
    case mu::cmADD:
        return apply([](double l, double r) { return l + r; });
    case mu::cmSUB:
        return apply([](double l, double r) { return l - r; });
    case mu::cmMUL:
        return apply([](double l, double r) { return l * r; });
    case mu::cmDIV:
        return apply([](double l, double r) { return l / r; });
    case mu::cmLAND:
        return apply([](double l, double r) { return double(l && r); });
    default: // cmLOR; compile() admits no other
        (void)a, (void)b, (void)count, (void)out;
        return apply([](double l, double r) { return double(l || r); });
    }
}

bool isBinary(mu::ECmdCode command)
{
    switch (command) {
    case mu::cmLE:
    case mu::cmGE:
    case mu::cmNEQ:
    case mu::cmEQ:
    case mu::cmLT:
    case mu::cmGT:
    case mu::cmADD:
    case mu::cmSUB:
    case mu::cmMUL:
    case mu::cmDIV:
    case mu::cmLAND:
    case mu::cmLOR:
        return true;
    default:
        return false;
    }
}

double callWith(const mu::generic_callable_type& callback, int argc, const double* arguments)
{
    switch (argc) {
    case 1:
        return callback.call_fun<1>(arguments[0]);
    case 2:
        return callback.call_fun<2>(arguments[0], arguments[1]);
    case 3:
        return callback.call_fun<3>(arguments[0], arguments[1], arguments[2]);
    case 4:
        return callback.call_fun<4>(arguments[0], arguments[1], arguments[2], arguments[3]);
    default: // any number of arguments, their count stored negated
        return callback.call_multfun(arguments, -argc);
    }
}

constexpr int maximumArguments = 64;

// Which of the language's word operators the callback is: 1 "and", 2 "or", 3 "xor", or 0.
int wordOperatorOf(const mu::generic_callable_type& callback)
{
    if (callback._pUserData)
        return 0;
    const auto raw = reinterpret_cast<void*>(callback._pRawFun);
    if (raw == reinterpret_cast<void*>(&ExpressionLanguage::wordAnd))
        return 1;
    if (raw == reinterpret_cast<void*>(&ExpressionLanguage::wordOr))
        return 2;
    if (raw == reinterpret_cast<void*>(&ExpressionLanguage::wordXor))
        return 3;
    return 0;
}

// A word operator over a block, through the very function the parser calls, inlined.
BlockEvaluator::Values wordOperation(int word, const BlockEvaluator::Values& a,
                                     const BlockEvaluator::Values& b, int count, double* out)
{
    switch (word) {
    case 1:
        return binary(ExpressionLanguage::wordAnd, a, b, count, out);
    case 2:
        return binary(ExpressionLanguage::wordOr, a, b, count, out);
    default:
        return binary(ExpressionLanguage::wordXor, a, b, count, out);
    }
}

} // namespace

bool BlockEvaluator::compile(const mu::Parser& parser, double* x, double* y, double* z)
{
    m_steps.clear();
    m_compiled = false;
    m_assigns = false;
    m_isZ = false;
    m_evaluated = false;
    m_reads[0] = m_reads[1] = m_reads[2] = false;
    m_variables[0] = x;
    m_variables[1] = y;
    m_variables[2] = z;
    m_expression = parser.GetExpr();

    if (parser.GetNumResults() != 1)
        return false;
    const auto variableIndex = [&](const double* address) {
        for (int v = 0; v < 3; ++v)
            if (address == m_variables[v])
                return v;
        return -1;
    };

    const mu::ParserByteCode& code = parser.GetByteCode();
    const mu::SToken* tokens = code.GetBase();
    int depth = 0;
    int maximumDepth = 0;
    bool ended = false;
    for (std::size_t t = 0; t < code.GetSize() && !ended; ++t) {
        const mu::SToken& token = tokens[t];
        Step step;
        step.command = token.Cmd;
        switch (token.Cmd) {
        case mu::cmVAL:
            step.value = token.Val.data2;
            ++depth;
            break;
        case mu::cmVAR:
            step.variable = variableIndex(token.Val.ptr);
            if (step.variable < 0)
                return false;
            m_reads[step.variable] = true;
            ++depth;
            break;
        case mu::cmASSIGN:
            step.variable = variableIndex(token.Oprt.ptr);
            if (step.variable < 0 || depth < 2)
                return false;
            m_assigns = true;
            --depth;
            break;
        case mu::cmFUNC: {
            const int argc = token.Fun.argc;
            const int arguments = argc < 0 ? -argc : argc;
            if (arguments < 1 || argc > 4 || arguments > maximumArguments || depth < arguments ||
                isVolatile(parser, token))
                return false;
            step.callback = token.Fun.cb;
            step.argc = argc;
            if (argc == 2)
                step.word = wordOperatorOf(token.Fun.cb);
            depth -= arguments - 1;
            break;
        }
        case mu::cmEND:
            ended = true;
            continue;
        default:
            if (!isBinary(token.Cmd) || depth < 2)
                return false;
            --depth;
            break;
        }
        maximumDepth = std::max(maximumDepth, depth);
        m_steps.push_back(step);
    }
    if (!ended || depth != 1)
        return false;

    m_isZ = m_steps.size() == 1 && m_steps[0].command == mu::cmVAR && m_steps[0].variable == 2;
    m_buffers.reset(new double[std::size_t(maximumDepth) * blockSize]);
    m_stack.assign(std::size_t(maximumDepth), Values{});
    m_pointStack.assign(std::size_t(maximumDepth), 0.0);
    m_compiled = true;
    return true;
}

bool BlockEvaluator::isVolatile(const mu::Parser& parser, const mu::SToken& call)
{
    // A function defined as not optimisable may give a new result, or act, at every
    // call; it is called exactly where the plain walk calls it. Operators are not in
    // this table and count as pure.
    for (const auto& function : parser.GetFunDef()) {
        const mu::ParserCallback& callback = function.second;
        if (!callback.IsOptimizable() &&
            callback.GetAddr() == reinterpret_cast<void*>(call.Fun.cb._pRawFun) &&
            callback.GetUserData() == call.Fun.cb._pUserData)
            return true;
    }
    return false;
}

BlockEvaluator::Values BlockEvaluator::evaluate(const Values& x, const Values& y, const Values& z,
                                                int count, double* out)
{
    const Values inputs[3] = {x, y, z};
    if (m_evaluated)
        return evaluateSteps(inputs, count, out);
    // The parser names its expression in an error raised at the first evaluation.
    m_evaluated = true;
    try {
        return evaluateSteps(inputs, count, out);
    } catch (mu::ParserError& error) {
        error.SetFormula(m_expression);
        throw;
    }
}

double BlockEvaluator::evaluatePoint()
{
    if (m_evaluated)
        return evaluatePointSteps();
    m_evaluated = true;
    try {
        return evaluatePointSteps();
    } catch (mu::ParserError& error) {
        error.SetFormula(m_expression);
        throw;
    }
}

BlockEvaluator::Values BlockEvaluator::evaluateSteps(const Values* inputs, int count, double* out)
{
    runSteps(inputs, count, out, m_steps.size());
    return m_stack[0];
}

bool BlockEvaluator::isOperationOnZ(ZOperation& form) const
{
    if (!m_compiled || m_steps.size() != 3)
        return false;
    const Step& a = m_steps[0];
    const Step& b = m_steps[1];
    const mu::ECmdCode command = m_steps[2].command;
    if (command != mu::cmADD && command != mu::cmSUB && command != mu::cmMUL &&
        command != mu::cmDIV)
        return false;
    const auto isZ = [](const Step& step) {
        return step.command == mu::cmVAR && step.variable == 2;
    };
    form.command = command;
    if (isZ(a) && isZ(b)) {
        form.shape = 2;
    } else if (isZ(a) && b.command == mu::cmVAL) {
        form.shape = 0;
        form.constant = b.value;
    } else if (a.command == mu::cmVAL && isZ(b)) {
        form.shape = 1;
        form.constant = a.value;
    } else {
        return false;
    }
    return true;
}

bool BlockEvaluator::endsInComparison() const
{
    switch (m_steps.empty() ? mu::cmUNKNOWN : m_steps.back().command) {
    case mu::cmLE:
    case mu::cmGE:
    case mu::cmNEQ:
    case mu::cmEQ:
    case mu::cmLT:
    case mu::cmGT:
        return true;
    default:
        return false;
    }
}

mu::ECmdCode BlockEvaluator::evaluateOperands(const Values& x, const Values& y, const Values& z,
                                              int count, double* out, Values& left, Values& right)
{
    const Values inputs[3] = {x, y, z};
    const auto run = [&] {
        runSteps(inputs, count, out, m_steps.size() - 1);
        left = m_stack[0];
        right = m_stack[1];
    };
    if (m_evaluated) {
        run();
    } else {
        m_evaluated = true;
        try {
            run();
        } catch (mu::ParserError& error) {
            error.SetFormula(m_expression);
            throw;
        }
    }
    return m_steps.back().command;
}

void BlockEvaluator::runSteps(const Values* inputs, int count, double* out, std::size_t steps)
{
    Values* stack = m_stack.data();
    int top = -1;
    // The bottom of the stack holds the result: there, it is written to out.
    const auto buffer = [&](int level) {
        return level == 0 && out ? out : m_buffers.get() + std::size_t(level) * blockSize;
    };
    for (std::size_t s = 0; s < steps; ++s) {
        const Step& step = m_steps[s];
        switch (step.command) {
        case mu::cmVAL:
            stack[++top] = Values::all(step.value);
            break;
        case mu::cmVAR:
            stack[++top] = inputs[step.variable];
            break;
        case mu::cmFUNC: {
            const int arguments = step.argc < 0 ? -step.argc : step.argc;
            top -= arguments - 1;
            if (step.word)
                stack[top] =
                    wordOperation(step.word, stack[top], stack[top + 1], count, buffer(top));
            else
                stack[top] = call(step, stack + top, count, buffer(top));
            break;
        }
        default: {
            --top;
            double* result = buffer(top);
            const Values a = stack[top];
            const Values b = stack[top + 1];
            stack[top] = applyBinary(step.command, a, b, count, result, [&](auto operation) {
                return binary(operation, a, b, count, result);
            });
            break;
        }
        }
    }
}

BlockEvaluator::Values BlockEvaluator::call(const Step& step, const Values* arguments, int count,
                                            double* out) const
{
    const int n = step.argc < 0 ? -step.argc : step.argc;
    double at[maximumArguments];
    bool uniform = true;
    for (int a = 0; a < n; ++a)
        uniform = uniform && !arguments[a].data;
    if (uniform) {
        for (int a = 0; a < n; ++a)
            at[a] = arguments[a].uniform;
        return Values::all(callWith(step.callback, step.argc, at));
    }
    if (step.argc == 1) {
        const double* argument = arguments[0].data;
        for (int k = 0; k < count; ++k)
            out[k] = step.callback.call_fun<1>(argument[k]);
    } else if (step.argc == 2) {
        const Values& left = arguments[0];
        const Values& right = arguments[1];
        for (int k = 0; k < count; ++k)
            out[k] = step.callback.call_fun<2>(left.at(k), right.at(k));
    } else {
        for (int k = 0; k < count; ++k) {
            for (int a = 0; a < n; ++a)
                at[a] = arguments[a].at(k);
            out[k] = callWith(step.callback, step.argc, at);
        }
    }
    return Values::of(out);
}

double BlockEvaluator::evaluatePointSteps()
{
    double* stack = m_pointStack.data();
    int top = -1;
    for (const Step& step : m_steps) {
        switch (step.command) {
        case mu::cmVAL:
            stack[++top] = step.value;
            break;
        case mu::cmVAR:
            stack[++top] = *m_variables[step.variable];
            break;
        case mu::cmASSIGN:
            --top;
            stack[top] = *m_variables[step.variable] = stack[top + 1];
            break;
        case mu::cmFUNC: {
            const int arguments = step.argc < 0 ? -step.argc : step.argc;
            top -= arguments - 1;
            stack[top] = callWith(step.callback, step.argc, stack + top);
            break;
        }
        default: {
            --top;
            const double a = stack[top];
            const double b = stack[top + 1];
            stack[top] = applyBinary(step.command, Values::all(a), Values::all(b), 1, nullptr,
                                     [&](auto operation) { return Values::all(operation(a, b)); })
                             .uniform;
            break;
        }
        }
    }
    return stack[0];
}
