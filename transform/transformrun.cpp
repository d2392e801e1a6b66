#include "transformrun.h"

#include "expressionlanguage.h"

#include <muParser.h>

#include <algorithm>
#include <limits>
#include <set>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

using Operand = BlockKernel::Operand;

// Points per block: enough to spread the cost of each step over many points, few
// enough that a block's arrays stay in the processor's nearest cache.
constexpr int blockSize = BlockKernel::blockSize;

std::string axisText(Variable::Kind kind)
{
    return kind == Variable::Row ? "a function of y" : "a function of x";
}

} // namespace

TransformRun::TransformRun(mu::Parser& formula, mu::Parser& range, double& x, double& y, double& z,
                           std::map<std::string, double>& variableSlots)
    : m_formula(formula), m_range(range), m_x(x), m_y(y), m_z(z), m_slots(variableSlots)
{
}

void TransformRun::bind(const DataGrid& grid, const VariableMap& variables)
{
    m_xs = grid.xValues();
    m_ys = grid.yValues();
    m_zData = grid.zData();
    m_nx = grid.xCount();
    m_ny = grid.yCount();
    m_inputs.clear();
    m_keep.clear();

    // Bindings of an earlier run may name variables the table no longer holds.
    for (mu::Parser* parser : {&m_range, &m_formula}) {
        parser->ClearVar();
        parser->DefineVar("x", &m_x);
        parser->DefineVar("y", &m_y);
        parser->DefineVar("z", &m_z);
    }
    std::map<std::string, const Variable*> bound;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (!ExpressionLanguage::canBindVariable(m_formula, it.key()))
            continue;
        const std::string name = it.key().toStdString();
        double* slot = &m_slots[name];
        m_range.DefineVar(name, slot);
        m_formula.DefineVar(name, slot);
        bound[name] = &it.value();
    }

    // The names the expressions use; this parses them, and raises their syntax errors.
    std::set<std::string> used;
    for (mu::Parser* parser : {&m_range, &m_formula})
        for (const auto& entry : parser->GetUsedVar())
            used.insert(entry.first);

    // One evaluation of each, at the first point, raises every other error of the
    // expressions (an unknown name, an operator that is not ours), whatever the range
    // selects later.
    for (const std::string& name : used) {
        auto found = bound.find(name);
        if (found != bound.end()) {
            const QVector<double>& values = found->second->values();
            m_slots[name] = values.isEmpty() ? notANumber : values.first();
        }
    }
    m_readsX = used.count("x") > 0;
    m_readsY = used.count("y") > 0;
    m_x = m_nx > 0 ? m_xs.first() : notANumber;
    m_y = m_ny > 0 ? m_ys.first() : notANumber;
    m_z = grid.value(0, 0);
    m_range.Eval();
    m_formula.Eval();

    for (const std::string& name : used) {
        auto found = bound.find(name);
        if (found == bound.end())
            continue; // x, y or z
        const Variable& variable = *found->second;
        const int axis = variable.kind() == Variable::Row   ? m_ny
                         : variable.kind() == Variable::Col ? m_nx
                                                            : 1;
        if (variable.kind() != Variable::Single && variable.values().size() != axis) {
            const char* axisName = variable.kind() == Variable::Row ? "y" : "x";
            throw mu::ParserError("the variable \"" + name + "\" is " + axisText(variable.kind()) +
                                  " with " + std::to_string(variable.values().size()) +
                                  " values, but the grid has " + std::to_string(axis) + " " +
                                  axisName + " values");
        }
        m_keep.push_back(variable.values());
        m_inputs.push_back(Input{&m_slots[name], variable.kind(), m_keep.back().constData()});
    }
}

void TransformRun::check(const DataGrid& grid, const VariableMap& variables)
{
    bind(grid, variables);
}

void TransformRun::setPoint(int i, int j)
{
    m_x = m_xs[i];
    m_y = m_ys[j];
    m_z = m_zData[qsizetype(i) + qsizetype(m_nx) * j];
    for (const Input& input : m_inputs) {
        if (input.kind == Variable::Row)
            *input.slot = input.values[j];
        else if (input.kind == Variable::Col)
            *input.slot = input.values[i];
        else
            *input.slot = input.values[0];
    }
}

DataGrid TransformRun::run(const DataGrid& grid, const VariableMap& variables)
{
    bind(grid, variables);
    // Every new z is written by the walk, once.
    QVector<double> z = DataGrid::unwrittenValues(qsizetype(m_nx) * m_ny);
    if (!z.isEmpty()) {
        m_walkedEveryPoint = !compileKernels();
        if (m_walkedEveryPoint)
            walkEveryPoint(z.data());
        else
            walkInBlocks(z.data());
    }
    // A new z over the same axes: their names stay.
    DataGrid result(m_xs, m_ys, z);
    result.setAxisNames(grid.xName(), grid.yName());
    return result;
}

void TransformRun::walkEveryPoint(double* out)
{
    // An expression that assigns is followed one point at a time by its kernel, on the
    // bound doubles, as the parser would; one the kernel cannot follow by the parser.
    const bool rangeCompiled = m_rangeKernel.isCompiled();
    const bool formulaCompiled = m_formulaKernel.isCompiled();
    for (int j = 0; j < m_ny; ++j) {
        for (int i = 0; i < m_nx; ++i) {
            setPoint(i, j);
            const qsizetype p = qsizetype(i) + qsizetype(m_nx) * j;
            const double z = m_zData[p];
            const double selected = rangeCompiled ? m_rangeKernel.evaluatePoint() : m_range.Eval();
            out[p] = selected == 0     ? z
                     : formulaCompiled ? m_formulaKernel.evaluatePoint()
                                       : m_formula.Eval();
        }
    }
}

bool TransformRun::compileKernels()
{
    // The parsed forms exist: bind() evaluated both expressions. Input 0 to 2 are x, y
    // and z; then the table's variables the expressions use.
    std::vector<double*> inputs{&m_x, &m_y, &m_z};
    for (const Input& input : m_inputs)
        inputs.push_back(input.slot);
    const bool range = m_rangeKernel.compile(m_range, inputs);
    const bool formula = m_formulaKernel.compile(m_formula, inputs);
    return range && formula && !m_rangeKernel.expression().assigns() &&
           !m_formulaKernel.expression().assigns();
}

void TransformRun::walkInBlocks(double* out)
{
    // A range that is a constant selects everything or nothing.
    double constantRange = 0;
    const bool rangeIsConstant = m_rangeKernel.expression().isConstant(&constantRange);
    if (rangeIsConstant && constantRange == 0) {
        std::copy(m_zData, m_zData + qsizetype(m_nx) * m_ny, out);
        setPoint(m_nx - 1, m_ny - 1);
        return;
    }

    // One operand per input; z is read from the grid, and x and the functions of x too
    // where a block lies within one row.
    const std::size_t count = m_inputs.size() + 3;
    std::vector<std::vector<double>> arrays(count, std::vector<double>(blockSize));
    std::vector<Operand> inputs(count);
    std::vector<double> selection(blockSize);
    const qsizetype total = qsizetype(m_nx) * m_ny;
    // Long rows are cut into blocks row by row; short rows go several to a block.
    const bool byRow = m_nx >= blockSize / 4;
    for (qsizetype start = 0; start < total;) {
        const qsizetype rowEnd = (start / m_nx + 1) * qsizetype(m_nx);
        const int n = int(std::min<qsizetype>(blockSize, (byRow ? rowEnd : total) - start));
        const int firstI = int(start % m_nx);
        const int firstJ = int(start / m_nx);
        const bool oneRow = firstI + n <= m_nx;
        inputs[2] = Operand::of(m_zData + start);
        if (oneRow) {
            // Within one row, x and the functions of x are read where they are, y and
            // the functions of y are one value for the whole block.
            inputs[0] = Operand::of(m_xs.constData() + firstI);
            inputs[1] = Operand::all(m_ys.constData()[firstJ]);
            for (std::size_t v = 0; v < m_inputs.size(); ++v) {
                const Input& input = m_inputs[v];
                if (input.kind == Variable::Col)
                    inputs[v + 3] = Operand::of(input.values + firstI);
                else
                    inputs[v + 3] =
                        Operand::all(input.values[input.kind == Variable::Row ? firstJ : 0]);
            }
        } else {
            // Across rows: every array filled row segment by row segment.
            for (std::size_t v = 0; v < count; ++v)
                if (v != 2)
                    inputs[v] = Operand::of(arrays[v].data());
            int i = firstI;
            int j = firstJ;
            for (int k = 0; k < n;) {
                const int length = std::min(n - k, m_nx - i);
                if (m_readsX)
                    std::copy(m_xs.constData() + i, m_xs.constData() + i + length,
                              arrays[0].data() + k);
                if (m_readsY)
                    std::fill_n(arrays[1].data() + k, length, m_ys[j]);
                for (std::size_t v = 0; v < m_inputs.size(); ++v) {
                    const Input& input = m_inputs[v];
                    double* target = arrays[v + 3].data() + k;
                    if (input.kind == Variable::Row)
                        std::fill_n(target, length, input.values[j]);
                    else if (input.kind == Variable::Single)
                        std::fill_n(target, length, input.values[0]);
                    else
                        std::copy(input.values + i, input.values + i + length, target);
                }
                k += length;
                i = 0;
                ++j;
            }
        }

        double* target = out + start;
        const double* z = m_zData + start;
        start += n;
        const Operand values = m_formulaKernel.evaluate(inputs.data(), n, target);
        if (!values.data)
            std::fill_n(target, n, values.uniform);
        else if (values.data != target)
            std::copy(values.data, values.data + n, target);
        if (rangeIsConstant)
            continue;
        const Operand selected = m_rangeKernel.evaluate(inputs.data(), n, selection.data());
        if (!selected.data) {
            if (selected.uniform == 0)
                std::copy(z, z + n, target);
            continue;
        }
        for (int k = 0; k < n; ++k)
            target[k] = selected.data[k] != 0 ? target[k] : z[k];
    }
    // The bound doubles are left as the point-by-point walk leaves them.
    setPoint(m_nx - 1, m_ny - 1);
}
