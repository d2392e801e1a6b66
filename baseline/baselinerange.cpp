#include "baselinerange.h"

#include "expressionlanguage.h"

#include <muParser.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

using Operand = BlockKernel::Operand;

} // namespace

BaselineRange::BaselineRange(mu::Parser& range, double& x, double& y, double& z,
                             std::map<std::string, double>& variableSlots)
    : m_range(range), m_x(x), m_y(y), m_z(z), m_slots(variableSlots)
{
}

void BaselineRange::bind(const DataGrid& grid, const VariableMap& variables)
{
    m_xs = grid.xValues();
    m_ys = grid.yValues();
    m_zData = grid.zData();
    m_nx = grid.xCount();
    m_ny = grid.yCount();
    m_inputs.clear();
    m_keep.clear();

    // Bindings of an earlier run may name variables the table no longer holds.
    m_range.ClearVar();
    m_range.DefineVar("x", &m_x);
    m_range.DefineVar("y", &m_y);
    m_range.DefineVar("z", &m_z);
    std::map<std::string, const Variable*> bound;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (!ExpressionLanguage::canBindVariable(m_range, it.key()))
            continue;
        const std::string name = it.key().toStdString();
        m_range.DefineVar(name, &m_slots[name]);
        bound[name] = &it.value();
    }

    // The names the expression uses; this parses it and raises its syntax errors.
    std::set<std::string> used;
    for (const auto& entry : m_range.GetUsedVar())
        used.insert(entry.first);
    for (const std::string& name : used) {
        auto found = bound.find(name);
        if (found != bound.end()) {
            const QVector<double>& values = found->second->values();
            m_slots[name] = values.isEmpty() ? notANumber : values.first();
        }
    }
    // One evaluation raises every other error of the expression, whatever the grid.
    m_x = m_nx > 0 ? m_xs.first() : notANumber;
    m_y = m_ny > 0 ? m_ys.first() : notANumber;
    m_z = grid.value(0, 0);
    m_range.Eval();

    for (const std::string& name : used) {
        auto found = bound.find(name);
        if (found == bound.end())
            continue; // x, y or z
        const Variable& variable = *found->second;
        const int axis = variable.kind() == Variable::Row   ? m_ny
                         : variable.kind() == Variable::Col ? m_nx
                                                            : 1;
        if (variable.kind() != Variable::Single && variable.values().size() != axis) {
            const bool row = variable.kind() == Variable::Row;
            throw mu::ParserError(
                "the variable \"" + name + "\" is a function of " + (row ? "y" : "x") + " with " +
                std::to_string(variable.values().size()) + " values, but the grid has " +
                std::to_string(axis) + " " + (row ? "y" : "x") + " values");
        }
        m_keep.push_back(variable.values());
        m_inputs.push_back(Input{&m_slots[name], variable.kind(), m_keep.back().constData()});
    }
}

void BaselineRange::check(const DataGrid& grid, const VariableMap& variables)
{
    bind(grid, variables);
}

void BaselineRange::setPoint(int i, int j)
{
    m_x = m_xs[i];
    m_y = m_ys[j];
    m_z = m_zData[qsizetype(i) + qsizetype(m_nx) * j];
    for (const Input& input : m_inputs)
        *input.slot = input.values[input.kind == Variable::Row   ? j
                                   : input.kind == Variable::Col ? i
                                                                 : 0];
}

bool BaselineRange::prepare(bool* compiled)
{
    std::vector<double*> inputs{&m_x, &m_y, &m_z};
    for (const Input& input : m_inputs)
        inputs.push_back(input.slot);
    *compiled = m_kernel.compile(m_range, inputs);
    double constant = 0;
    return !(*compiled && m_kernel.expression().isConstant(&constant) && constant != 0);
}

void BaselineRange::selectBlock(int first, int j, int n, unsigned char* flags,
                                std::vector<Operand>& operands, std::vector<double>& buffer)
{
    // A block lies within one row: x, z and the functions of x are read where they
    // are, y and the functions of y are one value for the whole block.
    const qsizetype start = qsizetype(m_nx) * j + first;
    operands[0] = Operand::of(m_xs.constData() + first);
    operands[1] = Operand::all(m_ys[j]);
    operands[2] = Operand::of(m_zData + start);
    for (std::size_t v = 0; v < m_inputs.size(); ++v) {
        const Input& input = m_inputs[v];
        operands[v + 3] = input.kind == Variable::Col
                              ? Operand::of(input.values + first)
                              : Operand::all(input.values[input.kind == Variable::Row ? j : 0]);
    }
    const Operand values = m_kernel.evaluate(operands.data(), n, buffer.data());
    for (int k = 0; k < n; ++k)
        flags[k] = values.at(k) != 0;
}

bool BaselineRange::select(const DataGrid& grid, const VariableMap& variables,
                           std::vector<unsigned char>* selected)
{
    bind(grid, variables);
    const qsizetype total = qsizetype(m_nx) * m_ny;
    bool compiled = false;
    if (!prepare(&compiled))
        return false;
    selected->assign(std::size_t(total), 0);
    if (total == 0)
        return true;

    if (!compiled || m_kernel.expression().assigns()) {
        for (int j = 0; j < m_ny; ++j) {
            for (int i = 0; i < m_nx; ++i) {
                setPoint(i, j);
                const double value = compiled ? m_kernel.evaluatePoint() : m_range.Eval();
                (*selected)[std::size_t(i) + std::size_t(m_nx) * j] = value != 0;
            }
        }
        return true;
    }

    std::vector<Operand> operands(m_inputs.size() + 3);
    std::vector<double> buffer(BlockKernel::blockSize);
    for (int j = 0; j < m_ny; ++j) {
        for (int first = 0; first < m_nx; first += BlockKernel::blockSize) {
            const int n = std::min(BlockKernel::blockSize, m_nx - first);
            selectBlock(first, j, n, selected->data() + qsizetype(m_nx) * j + first, operands,
                        buffer);
        }
    }
    // The bound doubles are left as a point-by-point walk leaves them.
    setPoint(m_nx - 1, m_ny - 1);
    return true;
}

bool BaselineRange::selectSlice(const DataGrid& grid, const VariableMap& variables, bool alongX,
                                int index, std::vector<unsigned char>* selected)
{
    bind(grid, variables);
    bool compiled = false;
    if (!prepare(&compiled))
        return false;
    const int count = alongX ? m_nx : m_ny;
    selected->assign(std::size_t(count), 0);
    if (count == 0)
        return true;
    // The point of the slice at @p k, as (x index, y index).
    const auto point = [&](int k) { return alongX ? std::pair(k, index) : std::pair(index, k); };

    if (!compiled || m_kernel.expression().assigns()) {
        for (int k = 0; k < count; ++k) {
            const auto [i, j] = point(k);
            setPoint(i, j);
            const double value = compiled ? m_kernel.evaluatePoint() : m_range.Eval();
            (*selected)[std::size_t(k)] = value != 0;
        }
        return true;
    }

    std::vector<Operand> operands(m_inputs.size() + 3);
    std::vector<double> buffer(BlockKernel::blockSize);
    if (alongX) {
        for (int first = 0; first < m_nx; first += BlockKernel::blockSize)
            selectBlock(first, index, std::min(BlockKernel::blockSize, m_nx - first),
                        selected->data() + first, operands, buffer);
    } else {
        // A column's points lie in different rows: a block of one point each.
        for (int j = 0; j < m_ny; ++j)
            selectBlock(index, j, 1, selected->data() + j, operands, buffer);
    }
    const auto [i, j] = point(count - 1);
    setPoint(i, j);
    return true;
}
