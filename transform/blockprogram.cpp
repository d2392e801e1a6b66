#include "blockprogram.h"

#include <muParser.h>

#include <algorithm>
#include <cstddef>

bool BlockProgram::compile(const mu::Parser& parser, const std::vector<const double*>& inputs)
{
    m_steps.clear();
    if (parser.GetNumResults() != 1)
        return false;
    const mu::ParserByteCode& code = parser.GetByteCode();
    const mu::SToken* tokens = code.GetBase();
    const std::size_t size = code.GetSize();
    int depth = 0;
    for (std::size_t t = 0; t < size; ++t) {
        const mu::SToken& token = tokens[t];
        Step step;
        step.command = token.Cmd;
        switch (token.Cmd) {
        case mu::cmVAL:
            step.value = token.Val.data2;
            ++depth;
            break;
        case mu::cmVAR:
            for (std::size_t k = 0; k < inputs.size(); ++k)
                if (inputs[k] == token.Val.ptr)
                    step.input = int(k);
            if (step.input < 0)
                return false;
            ++depth;
            break;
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
            if (depth < 2)
                return false;
            --depth;
            break;
        case mu::cmFUNC: {
            const int argc = token.Fun.argc;
            // Functions with user data, and those the library may not fold (whose value
            // may change from call to call), are evaluated point by point.
            if (token.Fun.cb._pUserData != nullptr || !token.Fun.cb)
                return false;
            for (const auto& function : parser.GetFunDef()) {
                const mu::ParserCallback& callback = function.second;
                if (!callback.IsOptimizable() &&
                    callback.GetAddr() == reinterpret_cast<void*>(token.Fun.cb._pRawFun))
                    return false;
            }
            step.multiple = argc < 0;
            step.argumentCount = argc < 0 ? -argc : argc;
            if (step.argumentCount < 1 || (!step.multiple && step.argumentCount > 4) ||
                depth < step.argumentCount)
                return false;
            step.callback = token.Fun.cb;
            depth -= step.argumentCount - 1;
            break;
        }
        case mu::cmEND:
            if (depth != 1)
                return false;
            m_steps.push_back(step);
            return true;
        default:
            return false;
        }
        m_steps.push_back(step);
    }
    m_steps.clear();
    return false;
}

bool BlockProgram::isConstant(double* value) const
{
    if (m_steps.size() != 2 || m_steps[0].command != mu::cmVAL)
        return false;
    *value = m_steps[0].value;
    return true;
}

double* BlockProgram::scratch(int level, int count)
{
    // The bottom level ends up holding the result.
    if (level == 0 && m_out)
        return m_out;
    if (int(m_scratch.size()) <= level)
        m_scratch.resize(std::size_t(level) + 1);
    std::vector<double>& buffer = m_scratch[std::size_t(level)];
    if (int(buffer.size()) < count)
        buffer.resize(std::size_t(count));
    return buffer.data();
}

namespace {

using Operand = BlockProgram::Operand;

template <typename Operation>
void combine(double* out, Operand a, Operand b, int count, Operation operation)
{
    if (a.uniform && b.uniform) {
        out[0] = operation(a.values[0], b.values[0]);
    } else if (a.uniform) {
        const double left = a.values[0];
        const double* right = b.values;
        for (int k = 0; k < count; ++k)
            out[k] = operation(left, right[k]);
    } else if (b.uniform) {
        const double* left = a.values;
        const double right = b.values[0];
        for (int k = 0; k < count; ++k)
            out[k] = operation(left[k], right);
    } else {
        const double* left = a.values;
        const double* right = b.values;
        for (int k = 0; k < count; ++k)
            out[k] = operation(left[k], right[k]);
    }
}

} // namespace

const double* BlockProgram::evaluate(const std::vector<const double*>& inputs, int count,
                                     double* out)
{
    return evaluate(inputs, std::vector<bool>(inputs.size(), false), count, out);
}

const double* BlockProgram::evaluate(const std::vector<const double*>& inputs,
                                     const std::vector<bool>& uniform, int count, double* out)
{
    // The stack holds one operand per level: an input's array, which is only read, or
    // the level's own scratch array. A step whose operands are all uniform is computed
    // once; it is a pure function, so every point would get the same double.
    m_out = out;
    std::vector<Operand> stack;
    stack.reserve(m_steps.size());
    for (const Step& step : m_steps) {
        switch (step.command) {
        case mu::cmVAL:
            stack.push_back(Operand{&step.value, true});
            break;
        case mu::cmVAR:
            stack.push_back(
                Operand{inputs[std::size_t(step.input)], bool(uniform[std::size_t(step.input)])});
            break;
        case mu::cmFUNC: {
            const int level = int(stack.size()) - step.argumentCount;
            // Uniform arguments are taken out first: the result may go into the array
            // that holds one of them.
            m_fixed.resize(std::size_t(step.argumentCount));
            m_operands.assign(stack.begin() + level, stack.end());
            bool allUniform = true;
            for (int a = 0; a < step.argumentCount; ++a) {
                Operand& operand = m_operands[std::size_t(a)];
                allUniform = allUniform && operand.uniform;
                if (operand.uniform) {
                    m_fixed[std::size_t(a)] = operand.values[0];
                    operand.values = &m_fixed[std::size_t(a)];
                }
            }
            const Operand* args = m_operands.data();
            const int points = allUniform ? 1 : count;
            double* result = scratch(level, count);
            const mu::generic_callable_type& cb = step.callback;
            if (step.multiple) {
                m_arguments.resize(std::size_t(step.argumentCount));
                double* values = m_arguments.data();
                for (int k = 0; k < points; ++k) {
                    for (int a = 0; a < step.argumentCount; ++a)
                        values[a] = args[a].at(k);
                    result[k] = cb.call_multfun(values, step.argumentCount);
                }
            } else if (step.argumentCount == 1) {
                const Operand a = args[0];
                for (int k = 0; k < points; ++k)
                    result[k] = cb.call_fun<1>(a.at(k));
            } else if (step.argumentCount == 2) {
                const Operand a = args[0];
                const Operand b = args[1];
                for (int k = 0; k < points; ++k)
                    result[k] = cb.call_fun<2>(a.at(k), b.at(k));
            } else if (step.argumentCount == 3) {
                const Operand a = args[0];
                const Operand b = args[1];
                const Operand c = args[2];
                for (int k = 0; k < points; ++k)
                    result[k] = cb.call_fun<3>(a.at(k), b.at(k), c.at(k));
            } else {
                const Operand a = args[0];
                const Operand b = args[1];
                const Operand c = args[2];
                const Operand d = args[3];
                for (int k = 0; k < points; ++k)
                    result[k] = cb.call_fun<4>(a.at(k), b.at(k), c.at(k), d.at(k));
            }
            stack.resize(std::size_t(level));
            stack.push_back(Operand{result, allUniform});
            break;
        }
        case mu::cmEND:
            break;
        default: {
            const int level = int(stack.size()) - 2;
            const Operand a = stack[std::size_t(level)];
            const Operand b = stack[std::size_t(level) + 1];
            double* result = scratch(level, count);
            switch (step.command) {
            case mu::cmLE:
                combine(result, a, b, count, [](double l, double r) { return double(l <= r); });
                break;
            case mu::cmGE:
                combine(result, a, b, count, [](double l, double r) { return double(l >= r); });
                break;
            case mu::cmNEQ:
                combine(result, a, b, count, [](double l, double r) { return double(l != r); });
                break;
            case mu::cmEQ:
                combine(result, a, b, count, [](double l, double r) { return double(l == r); });
                break;
            case mu::cmLT:
                combine(result, a, b, count, [](double l, double r) { return double(l < r); });
                break;
            case mu::cmGT:
                combine(result, a, b, count, [](double l, double r) { return double(l > r); });
                break;
            case mu::cmADD:
                combine(result, a, b, count, [](double l, double r) { return l + r; });
                break;
            case mu::cmSUB:
                combine(result, a, b, count, [](double l, double r) { return l - r; });
                break;
            case mu::cmMUL:
                combine(result, a, b, count, [](double l, double r) { return l * r; });
                break;
            default: // cmDIV, the only other step compile() lets through
                combine(result, a, b, count, [](double l, double r) { return l / r; });
                break;
            }
            stack.resize(std::size_t(level));
            stack.push_back(Operand{result, a.uniform && b.uniform});
            break;
        }
        }
    }
    const Operand last = stack.back();
    if (!last.uniform)
        return last.values;
    // One value for all points: spread it over the result's array.
    double* result = scratch(0, count);
    const double value = last.values[0];
    std::fill_n(result, count, value);
    return result;
}
