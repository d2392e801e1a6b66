#include "compiledexpression.h"

#include "expressionlanguage.h"

#include <muParser.h>

#include <algorithm>

namespace {

using Opcode = CompiledExpression::Opcode;

// The opcode of a built-in binary operator, or Opcode::Number for any other command.
Opcode binaryOpcodeOf(mu::ECmdCode command)
{
    switch (command) {
    case mu::cmLE:
        return Opcode::LessOrEqual;
    case mu::cmGE:
        return Opcode::GreaterOrEqual;
    case mu::cmNEQ:
        return Opcode::NotEqual;
    case mu::cmEQ:
        return Opcode::Equal;
    case mu::cmLT:
        return Opcode::Less;
    case mu::cmGT:
        return Opcode::Greater;
    case mu::cmADD:
        return Opcode::Add;
    case mu::cmSUB:
        return Opcode::Subtract;
    case mu::cmMUL:
        return Opcode::Multiply;
    case mu::cmDIV:
        return Opcode::Divide;
    case mu::cmLAND:
        return Opcode::LogicalAnd;
    case mu::cmLOR:
        return Opcode::LogicalOr;
    default:
        return Opcode::Number;
    }
}

// The word operator the two-argument callback is, or Opcode::Call for any other.
Opcode wordOpcodeOf(const mu::generic_callable_type& callback)
{
    if (callback._pUserData)
        return Opcode::Call;
    const auto raw = reinterpret_cast<void*>(callback._pRawFun);
    if (raw == reinterpret_cast<void*>(&ExpressionLanguage::wordAnd))
        return Opcode::WordAnd;
    if (raw == reinterpret_cast<void*>(&ExpressionLanguage::wordOr))
        return Opcode::WordOr;
    if (raw == reinterpret_cast<void*>(&ExpressionLanguage::wordXor))
        return Opcode::WordXor;
    return Opcode::Call;
}

bool isVolatile(const mu::Parser& parser, const mu::SToken& call)
{
    // A function defined as not optimisable may give a new result, or act, at every
    // call; it is called exactly where the parser's own walk calls it. Operators are
    // not in this table and count as pure.
    for (const auto& function : parser.GetFunDef()) {
        const mu::ParserCallback& callback = function.second;
        if (!callback.IsOptimizable() &&
            callback.GetAddr() == reinterpret_cast<void*>(call.Fun.cb._pRawFun) &&
            callback.GetUserData() == call.Fun.cb._pUserData)
            return true;
    }
    return false;
}

// Arguments of one call taken at most; the parser's own limit is far lower.
constexpr int maximumArguments = 64;

} // namespace

bool CompiledExpression::compile(const mu::Parser& parser, const std::vector<double*>& inputs)
{
    m_steps.clear();
    m_inputs = inputs;
    m_reads.assign(inputs.size(), false);
    m_text = parser.GetExpr();
    m_maximumDepth = 0;
    m_assigns = false;
    m_compiled = false;
    const auto fail = [this] {
        m_steps.clear();
        return false;
    };
    const mu::ParserByteCode& code = parser.GetByteCode();
    // An expression not parsed yet, or refused, has no parsed form.
    if (code.GetSize() == 0 || parser.GetNumResults() != 1)
        return fail();
    const auto inputOf = [&](const double* address) {
        for (std::size_t k = 0; k < inputs.size(); ++k)
            if (inputs[k] == address)
                return int(k);
        return -1;
    };

    const mu::SToken* tokens = code.GetBase();
    int depth = 0;
    for (std::size_t t = 0; t < code.GetSize(); ++t) {
        const mu::SToken& token = tokens[t];
        Step step;
        switch (token.Cmd) {
        case mu::cmVAL:
            step.opcode = Opcode::Number;
            step.value = token.Val.data2;
            ++depth;
            break;
        case mu::cmVAR:
            step.opcode = Opcode::Input;
            step.input = inputOf(token.Val.ptr);
            if (step.input < 0)
                return fail();
            m_reads[std::size_t(step.input)] = true;
            ++depth;
            break;
        case mu::cmASSIGN:
            step.opcode = Opcode::Assign;
            step.input = inputOf(token.Oprt.ptr);
            if (step.input < 0 || depth < 2)
                return fail();
            m_assigns = true;
            --depth;
            break;
        case mu::cmFUNC: {
            const int argc = token.Fun.argc;
            step.multiple = argc < 0;
            step.argumentCount = argc < 0 ? -argc : argc;
            if (!token.Fun.cb || step.argumentCount < 1 || argc > 4 ||
                step.argumentCount > maximumArguments || depth < step.argumentCount ||
                isVolatile(parser, token))
                return fail();
            step.opcode = argc == 2 ? wordOpcodeOf(token.Fun.cb) : Opcode::Call;
            step.callback = token.Fun.cb;
            depth -= step.argumentCount - 1;
            break;
        }
        case mu::cmEND:
            if (depth != 1)
                return fail();
            m_compiled = true;
            return true;
        default:
            step.opcode = binaryOpcodeOf(token.Cmd);
            if (step.opcode == Opcode::Number || depth < 2)
                return fail();
            --depth;
            break;
        }
        m_maximumDepth = std::max(m_maximumDepth, depth);
        m_steps.push_back(step);
    }
    return fail();
}

bool CompiledExpression::isInput(int k) const
{
    return m_steps.size() == 1 && m_steps[0].opcode == Opcode::Input && m_steps[0].input == k;
}

bool CompiledExpression::isConstant(double* value) const
{
    if (m_steps.size() != 1 || m_steps[0].opcode != Opcode::Number)
        return false;
    *value = m_steps[0].value;
    return true;
}

bool CompiledExpression::isComparison(Opcode opcode)
{
    switch (opcode) {
    case Opcode::Less:
    case Opcode::Greater:
    case Opcode::LessOrEqual:
    case Opcode::GreaterOrEqual:
    case Opcode::Equal:
    case Opcode::NotEqual:
        return true;
    default:
        return false;
    }
}

bool CompiledExpression::isBinary(Opcode opcode)
{
    switch (opcode) {
    case Opcode::Number:
    case Opcode::Input:
    case Opcode::Assign:
    case Opcode::Call:
        return false;
    default:
        return true;
    }
}
