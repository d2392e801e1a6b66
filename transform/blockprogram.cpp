#include "blockprogram.h"

#include <muParser.h>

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

double* BlockProgram::scratch(int level, int count)
{
    if (int(m_scratch.size()) <= level)
        m_scratch.resize(std::size_t(level) + 1);
    std::vector<double>& buffer = m_scratch[std::size_t(level)];
    if (int(buffer.size()) < count)
        buffer.resize(std::size_t(count));
    return buffer.data();
}

namespace {

template <typename Operation>
void combine(double* out, const double* a, const double* b, int count, Operation operation)
{
    for (int k = 0; k < count; ++k)
        out[k] = operation(a[k], b[k]);
}

} // namespace

const double* BlockProgram::evaluate(const std::vector<const double*>& inputs, int count)
{
    // The stack holds one array per level; a level holds either an input's array, which
    // is only read, or the level's own scratch array.
    std::vector<const double*> stack;
    stack.reserve(m_steps.size());
    for (const Step& step : m_steps) {
        switch (step.command) {
        case mu::cmVAL: {
            double* out = scratch(int(stack.size()), count);
            for (int k = 0; k < count; ++k)
                out[k] = step.value;
            stack.push_back(out);
            break;
        }
        case mu::cmVAR:
            stack.push_back(inputs[std::size_t(step.input)]);
            break;
        case mu::cmFUNC: {
            const int level = int(stack.size()) - step.argumentCount;
            const double* const* args = stack.data() + level;
            double* out = scratch(level, count);
            const mu::generic_callable_type& cb = step.callback;
            if (step.multiple) {
                m_arguments.resize(std::size_t(step.argumentCount));
                double* values = m_arguments.data();
                for (int k = 0; k < count; ++k) {
                    for (int a = 0; a < step.argumentCount; ++a)
                        values[a] = args[a][k];
                    out[k] = cb.call_multfun(values, step.argumentCount);
                }
            } else if (step.argumentCount == 1) {
                const double* a = args[0];
                for (int k = 0; k < count; ++k)
                    out[k] = cb.call_fun<1>(a[k]);
            } else if (step.argumentCount == 2) {
                const double* a = args[0];
                const double* b = args[1];
                for (int k = 0; k < count; ++k)
                    out[k] = cb.call_fun<2>(a[k], b[k]);
            } else if (step.argumentCount == 3) {
                const double* a = args[0];
                const double* b = args[1];
                const double* c = args[2];
                for (int k = 0; k < count; ++k)
                    out[k] = cb.call_fun<3>(a[k], b[k], c[k]);
            } else {
                const double* a = args[0];
                const double* b = args[1];
                const double* c = args[2];
                const double* d = args[3];
                for (int k = 0; k < count; ++k)
                    out[k] = cb.call_fun<4>(a[k], b[k], c[k], d[k]);
            }
            stack.resize(std::size_t(level));
            stack.push_back(out);
            break;
        }
        case mu::cmEND:
            return stack.back();
        default: {
            const int level = int(stack.size()) - 2;
            const double* a = stack[std::size_t(level)];
            const double* b = stack[std::size_t(level) + 1];
            double* out = scratch(level, count);
            switch (step.command) {
            case mu::cmLE:
                combine(out, a, b, count, [](double l, double r) { return double(l <= r); });
                break;
            case mu::cmGE:
                combine(out, a, b, count, [](double l, double r) { return double(l >= r); });
                break;
            case mu::cmNEQ:
                combine(out, a, b, count, [](double l, double r) { return double(l != r); });
                break;
            case mu::cmEQ:
                combine(out, a, b, count, [](double l, double r) { return double(l == r); });
                break;
            case mu::cmLT:
                combine(out, a, b, count, [](double l, double r) { return double(l < r); });
                break;
            case mu::cmGT:
                combine(out, a, b, count, [](double l, double r) { return double(l > r); });
                break;
            case mu::cmADD:
                combine(out, a, b, count, [](double l, double r) { return l + r; });
                break;
            case mu::cmSUB:
                combine(out, a, b, count, [](double l, double r) { return l - r; });
                break;
            case mu::cmMUL:
                combine(out, a, b, count, [](double l, double r) { return l * r; });
                break;
            default: // cmDIV, the only other step compile() lets through
                combine(out, a, b, count, [](double l, double r) { return l / r; });
                break;
            }
            stack.resize(std::size_t(level));
            stack.push_back(out);
            break;
        }
        }
    }
    return stack.back();
}
