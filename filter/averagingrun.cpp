#include "averagingrun.h"

#include "datagrid.h"
#include "scaledslicemean.h"
#include "singleresultcheck.h"
#include "slicesums.h"
#include "uppervectorstate.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace {

using Values = BlockKernel::Operand;
using Opcode = CompiledExpression::Opcode;

// The parser's comparisons as SliceSums makes them.
SliceSums::Comparison comparisonOf(Opcode opcode)
{
    switch (opcode) {
    case Opcode::LessOrEqual:
        return SliceSums::LessOrEqual;
    case Opcode::GreaterOrEqual:
        return SliceSums::GreaterOrEqual;
    case Opcode::NotEqual:
        return SliceSums::NotEqual;
    case Opcode::Equal:
        return SliceSums::Equal;
    case Opcode::Less:
        return SliceSums::Less;
    default: // Greater
        return SliceSums::Greater;
    }
}

// The comparison @p comparison of SliceSums at one point.
bool compared(SliceSums::Comparison comparison, double left, double right)
{
    switch (comparison) {
    case SliceSums::LessOrEqual:
        return left <= right;
    case SliceSums::GreaterOrEqual:
        return left >= right;
    case SliceSums::NotEqual:
        return left != right;
    case SliceSums::Equal:
        return left == right;
    case SliceSums::Less:
        return left < right;
    case SliceSums::Greater:
        break;
    }
    return left > right;
}

// How many of @p line's @p length values are NaN after @p of (a comparison with
// itself: a loop without branches).
template <typename Of> qint32 nansOf(const double* line, int length, Of of)
{
    qint32 nans = 0;
    for (int k = 0; k < length; ++k) {
        const double v = of(line[k]);
        nans += v != v;
    }
    return nans;
}

// How many of the @p length values that SliceSums::addRows adds from @p line, with
// @p operation, are NaN.
qint32 nanValues(const double* line, int length, const SliceSums::Operation& operation)
{
    const double c = operation.constant;
    const int shape = operation.shape;
    switch (operation.opcode) {
    case SliceSums::Operation::None:
        break;
    case SliceSums::Operation::Add:
        return nansOf(line, length, [c, shape](double z) {
            return shape == 0 ? z + c : shape == 1 ? c + z : z + z;
        });
    case SliceSums::Operation::Subtract:
        return nansOf(line, length, [c, shape](double z) {
            return shape == 0 ? z - c : shape == 1 ? c - z : z - z;
        });
    case SliceSums::Operation::Multiply:
        return nansOf(line, length, [c, shape](double z) {
            return shape == 0 ? z * c : shape == 1 ? c * z : z * z;
        });
    case SliceSums::Operation::Divide:
        return nansOf(line, length, [c, shape](double z) {
            return shape == 0 ? z / c : shape == 1 ? c / z : z / z;
        });
    }
    return nansOf(line, length, [](double z) { return z; });
}

// The same comparison with its operands swapped: l < r is r > l, also for NaN.
Opcode mirrored(Opcode opcode)
{
    switch (opcode) {
    case Opcode::LessOrEqual:
        return Opcode::GreaterOrEqual;
    case Opcode::GreaterOrEqual:
        return Opcode::LessOrEqual;
    case Opcode::Less:
        return Opcode::Greater;
    case Opcode::Greater:
        return Opcode::Less;
    default:
        return opcode;
    }
}

// The expression of @p kernel over x, y and z, its three inputs.
Values evaluateAt(BlockKernel& kernel, const Values& x, const Values& y, const Values& z, int count,
                  double* out = nullptr)
{
    const Values inputs[3] = {x, y, z};
    return kernel.evaluate(inputs, count, out);
}

void copyValues(const Values& values, int count, double* out)
{
    if (values.data)
        std::copy(values.data, values.data + count, out);
    else
        std::fill(out, out + count, values.uniform);
}

} // namespace

AveragingRun::AveragingRun(mu::Parser& rangeParser, mu::Parser& valueParser, double& x, double& y,
                           double& z)
    : m_range(rangeParser), m_value(valueParser), m_x(x), m_y(y), m_z(z), m_inputs{&x, &y, &z}
{
}

AveragingRun::Slices AveragingRun::run(const DataGrid& grid, bool slicesPerX)
{
    UpperVectorState::clear();
    m_xs = grid.xValues();
    m_ys = grid.yValues();
    m_zData = grid.zData();
    m_nx = int(m_xs.size());
    m_ny = int(m_ys.size());
    m_perX = slicesPerX;
    const int sliceCount = m_perX ? m_nx : m_ny;
    m_sums = QVector<double>(sliceCount, 0.0);
    m_counts = QVector<qint32>(sliceCount, 0);
    m_nanCounts = m_perX ? QVector<qint32>() : QVector<qint32>(sliceCount, 0);
    m_walkedEveryPoint = false;
    m_separable = false;
    m_selectedX.clear();
    m_selectedRows.clear();

    if (m_nx > 0 && m_ny > 0) {
        // The plain walk's first step: the range at the first point, where the parser
        // parses it and raises what it raises.
        // Until the parsed form is known, the run is the plain walk.
        m_walkedEveryPoint = true;
        setPoint(0, 0);
        const double firstRange = m_range.Eval();
        SingleResultCheck::require(m_range);
        const Dependence range = m_rangeBlock.compile(m_range, m_inputs)
                                     ? dependenceOf(m_rangeBlock)
                                     : Dependence::Unknown;
        const bool valueFollowed = compileValue() && !m_valueBlock.expression().assigns();
        m_walkedEveryPoint = range == Dependence::Unknown || !valueFollowed;
        if (m_walkedEveryPoint)
            walkEveryPoint(firstRange);
        else if (range == Dependence::OnPoint)
            runPointRange(firstRange);
        else
            runSeparable(range, firstRange);
    }
    if (!m_walkedEveryPoint)
        leaveLastPoint();

    // A sum that overflowed while every summed value was finite is taken again, scaled.
    ScaledSliceMean scaled(m_range, m_value, m_x, m_y, m_z);
    for (int s = 0; s < sliceCount; ++s) {
        if (m_counts[s] == 0)
            continue;
        const double mean = m_sums[s] / m_counts[s];
        if (std::isfinite(mean))
            m_sums[s] = mean;
        else if (m_walkedEveryPoint)
            m_sums[s] = scaled.mean(grid, m_perX, s, m_counts[s], mean);
        else
            m_sums[s] = scaledMean(s, m_counts[s], mean);
    }
    m_selectedX = std::vector<int>();
    m_selectedRows = std::vector<int>();

    if (m_walkedEveryPoint)
        m_nanCounts.clear();
    Slices slices{std::move(m_sums), std::move(m_counts), std::move(m_nanCounts)};
    m_xs.clear();
    m_ys.clear();
    m_zData = nullptr;
    return slices;
}

AveragingRun::Dependence AveragingRun::dependenceOf(const BlockKernel& kernel)
{
    const CompiledExpression& expression = kernel.expression();
    if (expression.assigns())
        return Dependence::Unknown;
    if (expression.reads(zInput) || (expression.reads(xInput) && expression.reads(yInput)))
        return Dependence::OnPoint;
    if (expression.reads(xInput))
        return Dependence::OnX;
    if (expression.reads(yInput))
        return Dependence::OnY;
    return Dependence::Constant;
}

bool AveragingRun::compileValue()
{
    try {
        // Parses the expression without evaluating it: the run evaluates its parsed form
        // itself, so the parser does not parse it again.
        m_value.GetUsedVar();
    } catch (const mu::ParserError&) {
        // The parser's own evaluation raises this at the plain walk's moment.
        return false;
    }
    return m_valueBlock.compile(m_value, m_inputs);
}

bool AveragingRun::operationOnZ(const CompiledExpression& expression, ZOperation& form)
{
    const std::vector<CompiledExpression::Step>& steps = expression.steps();
    if (!expression.isCompiled() || steps.size() != 3)
        return false;
    const CompiledExpression::Step& a = steps[0];
    const CompiledExpression::Step& b = steps[1];
    const Opcode opcode = steps[2].opcode;
    if (opcode != Opcode::Add && opcode != Opcode::Subtract && opcode != Opcode::Multiply &&
        opcode != Opcode::Divide)
        return false;
    const auto isZ = [](const CompiledExpression::Step& step) {
        return step.opcode == Opcode::Input && step.input == zInput;
    };
    form.opcode = opcode;
    if (isZ(a) && isZ(b)) {
        form.shape = 2;
    } else if (isZ(a) && b.opcode == Opcode::Number) {
        form.shape = 0;
        form.constant = b.value;
    } else if (a.opcode == Opcode::Number && isZ(b)) {
        form.shape = 1;
        form.constant = a.value;
    } else {
        return false;
    }
    return true;
}

bool AveragingRun::endsInComparison(const CompiledExpression& expression)
{
    const std::vector<CompiledExpression::Step>& steps = expression.steps();
    return !steps.empty() && CompiledExpression::isComparison(steps.back().opcode);
}

void AveragingRun::walkEveryPoint(double firstRange)
{
    const QVector<double>& outer = m_perX ? m_xs : m_ys;
    const QVector<double>& inner = m_perX ? m_ys : m_xs;
    double& outerVariable = m_perX ? m_x : m_y;
    double& innerVariable = m_perX ? m_y : m_x;
    const qsizetype outerStride = m_perX ? 1 : m_nx;
    const qsizetype innerStride = m_perX ? m_nx : 1;
    double* sums = m_sums.data();
    qint32* counts = m_counts.data();
    const bool rangeCompiled = m_rangeBlock.isCompiled();
    const bool valueCompiled = m_valueBlock.isCompiled();
    // An expression of several results is refused at its first evaluation, which
    // parses it, as a syntax error would be.
    bool valueChecked = false;
    bool first = true;
    // The first point is set and its range evaluated already; an assignment in the range
    // may have changed its doubles since.
    for (int o = 0; o < outer.size(); ++o) {
        if (o > 0)
            outerVariable = outer[o];
        for (int i = 0; i < inner.size(); ++i) {
            if (!first) {
                innerVariable = inner[i];
                m_z = m_zData[outerStride * o + innerStride * i];
            }
            const double selected = first           ? firstRange
                                    : rangeCompiled ? m_rangeBlock.evaluatePoint()
                                                    : m_range.Eval();
            first = false;
            if (selected != 0) {
                counts[o] += 1;
                if (valueCompiled) {
                    sums[o] += m_valueBlock.evaluatePoint();
                } else {
                    sums[o] += m_value.Eval();
                    if (!valueChecked) {
                        SingleResultCheck::require(m_value);
                        valueChecked = true;
                    }
                }
            }
        }
    }
}

void AveragingRun::evaluateOver(BlockKernel& kernel, Values x, Values y, Values z, int count,
                                const double* first, double* out)
{
    int k0 = 0;
    if (first) {
        // The parser has evaluated the first point already.
        out[0] = *first;
        k0 = 1;
    }
    while (k0 < count) {
        const int n = std::min(blockSize, count - k0);
        const Values values = evaluateAt(kernel, x.from(k0), y.from(k0), z.from(k0), n, out + k0);
        if (values.data != out + k0)
            copyValues(values, n, out + k0);
        k0 += n;
    }
}

void AveragingRun::runSeparable(Dependence range, double firstRange)
{
    m_separable = true;
    if (!selectSeparable(range, firstRange))
        return;
    gatherSelectedX();
    prepareValueLines();
    if (m_perX)
        addSlicesPerX();
    else
        addSlicesPerY();
    m_gatheredX = std::vector<double>();
    m_gatheredZ = std::vector<double>();
    m_lines = std::vector<double>();
    m_batch = std::vector<double>();
}

bool AveragingRun::selectSeparable(Dependence range, double firstRange)
{
    const double* xs = m_xs.constData();
    const double* ys = m_ys.constData();
    const double anyZ = m_zData[0]; // the range reads no z
    if (range == Dependence::Constant && firstRange == 0)
        return false;
    // The x indices that the range selects, and the y indices; every result is written
    // before it is read.
    if (range == Dependence::OnX) {
        const std::unique_ptr<double[]> results(new double[std::size_t(m_nx)]);
        evaluateOver(m_rangeBlock, Values::of(xs), Values::all(ys[0]), Values::all(anyZ), m_nx,
                     &firstRange, results.get());
        for (int i = 0; i < m_nx; ++i) {
            if (results[std::size_t(i)] != 0)
                m_selectedX.push_back(i);
        }
    } else {
        m_selectedX.resize(std::size_t(m_nx));
        std::iota(m_selectedX.begin(), m_selectedX.end(), 0);
    }
    if (range == Dependence::OnY) {
        const std::unique_ptr<double[]> results(new double[std::size_t(m_ny)]);
        evaluateOver(m_rangeBlock, Values::all(xs[0]), Values::of(ys), Values::all(anyZ), m_ny,
                     &firstRange, results.get());
        for (int j = 0; j < m_ny; ++j) {
            if (results[std::size_t(j)] != 0)
                m_selectedRows.push_back(j);
        }
    } else {
        m_selectedRows.resize(std::size_t(m_ny));
        std::iota(m_selectedRows.begin(), m_selectedRows.end(), 0);
    }
    return !m_selectedX.empty() && !m_selectedRows.empty();
}

void AveragingRun::gatherSelectedX()
{
    // Selected x that are not one run are gathered, once for all rows.
    m_columns = int(m_selectedX.size());
    m_firstX = m_selectedX.front();
    m_contiguous = m_selectedX.back() - m_firstX + 1 == m_columns;
    m_gatheredX.clear();
    m_gatheredZ.clear();
    if (m_contiguous)
        return;
    const double* xs = m_xs.constData();
    m_gatheredX.resize(std::size_t(m_columns));
    for (int k = 0; k < m_columns; ++k)
        m_gatheredX[std::size_t(k)] = xs[m_selectedX[std::size_t(k)]];
    m_gatheredZ.resize(std::size_t(std::min(m_columns, blockSize)));
}

void AveragingRun::prepareValueLines()
{
    // z itself needs no copy, nor does one operation on z, made where it is added; a
    // value that reads neither y nor z is the same in every row.
    const CompiledExpression& value = m_valueBlock.expression();
    m_fused = !m_perX && m_contiguous && operationOnZ(value, m_onZ);
    m_direct = (value.isInput(zInput) || m_fused) && m_contiguous;
    m_perRow = value.reads(yInput) || value.reads(zInput);
    const int lineCount = m_direct ? 0 : (m_perRow ? rowsAtOnce : 1);
    m_lines.assign(std::size_t(lineCount) * std::size_t(m_columns), 0.0);
    if (!m_direct && !m_perRow)
        valuesOfRow(m_selectedRows.front(), m_lines.data());
    // Short lines of a value on the points are evaluated several rows to a block, one
    // after the other, so that each evaluation covers a whole block.
    m_batched = !m_perX && !m_direct && m_perRow && (value.reads(zInput) || value.reads(xInput)) &&
                2 * m_columns <= blockSize;
    m_batch.assign(m_batched ? 3 * std::size_t(blockSize) : 0, 0.0);
}

void AveragingRun::prefetchSelected(int index) const
{
    // The selected part of a row some rows on is fetched while this one is added.
    if (index >= int(m_selectedRows.size()))
        return;
    const double* next = m_zData + qsizetype(m_nx) * m_selectedRows[std::size_t(index)];
    for (int i = m_firstX; i <= m_selectedX.back(); i += 8)
        __builtin_prefetch(next + i);
}

void AveragingRun::valuesOfRow(int j, double* out)
{
    // The value at the selected points of row j, a block at a time.
    const double* xs = m_xs.constData();
    const double* row = m_zData + qsizetype(m_nx) * j;
    const double y = m_ys.constData()[j];
    for (int k0 = 0; k0 < m_columns; k0 += blockSize) {
        const int n = std::min(blockSize, m_columns - k0);
        Values x;
        Values z;
        if (m_contiguous) {
            x = Values::of(xs + m_firstX + k0);
            z = Values::of(row + m_firstX + k0);
        } else {
            x = Values::of(m_gatheredX.data() + k0);
            for (int k = 0; k < n; ++k)
                m_gatheredZ[std::size_t(k)] = row[m_selectedX[std::size_t(k0 + k)]];
            z = Values::of(m_gatheredZ.data());
        }
        const Values values = evaluateAt(m_valueBlock, x, Values::all(y), z, n, out + k0);
        if (values.data != out + k0)
            copyValues(values, n, out + k0);
    }
}

void AveragingRun::valuesOfRows(int g, int group, double* out)
{
    // The values of the selected rows g to g + group - 1 (short lines), several rows to
    // one evaluation, one after the other in out.
    const int m = m_columns;
    const int perCall = blockSize / m;
    const double* selectedX = m_contiguous ? m_xs.constData() + m_firstX : m_gatheredX.data();
    const CompiledExpression& value = m_valueBlock.expression();
    double* batchX = m_batch.data();
    double* batchY = batchX + blockSize;
    double* batchZ = batchY + blockSize;
    for (int t0 = 0; t0 < group; t0 += perCall) {
        const int batch = std::min(perCall, group - t0);
        for (int t = 0; t < batch; ++t) {
            const int index = g + t0 + t;
            const int j = m_selectedRows[std::size_t(index)];
            const double* row = m_zData + qsizetype(m_nx) * j;
            prefetchSelected(index + rowsAtOnce);
            double* z = batchZ + std::size_t(t) * std::size_t(m);
            if (m_contiguous) {
                std::copy(row + m_firstX, row + m_firstX + m, z);
            } else {
                for (int k = 0; k < m; ++k)
                    z[k] = row[m_selectedX[std::size_t(k)]];
            }
            if (value.reads(xInput))
                std::copy(selectedX, selectedX + m, batchX + std::size_t(t) * m);
            if (value.reads(yInput))
                std::fill_n(batchY + std::size_t(t) * m, m, m_ys.constData()[j]);
        }
        const int n = batch * m;
        double* at = out + std::size_t(t0) * std::size_t(m);
        const Values values = evaluateAt(m_valueBlock, Values::of(batchX), Values::of(batchY),
                                         Values::of(batchZ), n, at);
        if (values.data != at)
            copyValues(values, n, at);
    }
}

const double* AveragingRun::valueLine(int index, int slot)
{
    // The values at the selected points of the index-th selected row. A row evaluated
    // alone is read in one burst; the row some rows on is fetched meanwhile.
    const int j = m_selectedRows[std::size_t(index)];
    if (m_direct)
        return m_zData + qsizetype(m_nx) * j + m_firstX;
    if (!m_perRow)
        return m_lines.data();
    prefetchSelected(index + rowsAtOnce);
    double* out = m_lines.data() + std::size_t(slot) * std::size_t(m_columns);
    valuesOfRow(j, out);
    return out;
}

void AveragingRun::addSlicesPerY()
{
    // Several rows at once, each in ascending x.
    const int m = m_columns;
    const int rowCount = int(m_selectedRows.size());
    const int* rows = m_selectedRows.data();
    double* sums = m_sums.data();
    qint32* counts = m_counts.data();
    SliceSums::Operation operation;
    if (m_fused) {
        static const SliceSums::Operation::Opcode opcodes[] = {
            SliceSums::Operation::Add, SliceSums::Operation::Subtract,
            SliceSums::Operation::Multiply, SliceSums::Operation::Divide};
        operation.opcode = m_onZ.opcode == Opcode::Add        ? opcodes[0]
                           : m_onZ.opcode == Opcode::Subtract ? opcodes[1]
                           : m_onZ.opcode == Opcode::Multiply ? opcodes[2]
                                                              : opcodes[3];
        operation.shape = m_onZ.shape;
        operation.constant = m_onZ.constant;
    }
    for (int g = 0; g < rowCount; g += rowsAtOnce) {
        const int group = std::min(rowsAtOnce, rowCount - g);
        const double* groupLines[rowsAtOnce];
        double groupSums[rowsAtOnce];
        if (m_batched)
            valuesOfRows(g, group, m_lines.data());
        for (int r = 0; r < group; ++r) {
            groupLines[r] =
                m_batched ? m_lines.data() + std::size_t(r) * std::size_t(m) : valueLine(g + r, r);
            groupSums[r] = sums[rows[g + r]];
        }
        SliceSums::addRows(groupLines, group, m, operation, groupSums);
        for (int r = 0; r < group; ++r) {
            sums[rows[g + r]] = groupSums[r];
            counts[rows[g + r]] += m;
            if (std::isnan(groupSums[r]))
                m_nanCounts[rows[g + r]] += nanValues(groupLines[r], m, operation);
        }
    }
}

void AveragingRun::addSlicesPerX()
{
    // Several rows per pass, each slice in ascending y; selected x that are not one run
    // are summed in a gathered copy of their sums.
    const int m = m_columns;
    const int rowCount = int(m_selectedRows.size());
    double* sums = m_sums.data();
    std::vector<double> gathered;
    double* slices = sums + m_firstX;
    if (!m_contiguous) {
        gathered.assign(std::size_t(m), 0.0);
        slices = gathered.data();
    }
    // Eight rows per pass: more streams than that the processor no longer fetches ahead.
    constexpr int rowsPerPass = 8;
    for (int g = 0; g < rowCount; g += rowsPerPass) {
        const int group = std::min(rowsPerPass, rowCount - g);
        const double* groupLines[rowsPerPass];
        for (int r = 0; r < group; ++r)
            groupLines[r] = valueLine(g + r, r);
        SliceSums::addColumns(groupLines, group, m, slices);
    }
    if (!m_contiguous) {
        for (int k = 0; k < m; ++k)
            sums[m_selectedX[std::size_t(k)]] = gathered[std::size_t(k)];
    }
    qint32* counts = m_counts.data();
    for (int i : m_selectedX)
        counts[i] += rowCount;
}

bool AveragingRun::narrowPointRange()
{
    // A range "a and b" whose a reads no z: where a is zero the range is zero whatever b
    // gives, and b has no side effects (the range assigns nothing), so the range needs
    // evaluating only in the rows, and between the first and the last x, where a is not
    // zero. It is still evaluated whole there: "and" combines the bits of both sides.
    m_pointRows.resize(std::size_t(m_ny));
    std::iota(m_pointRows.begin(), m_pointRows.end(), 0);
    m_windowBegin = 0;
    m_windowEnd = m_nx;
    const CompiledExpression& range = m_rangeBlock.expression();
    const std::vector<CompiledExpression::Step>& steps = range.steps();
    if (range.assigns() || steps.size() < 3 || steps.back().opcode != Opcode::WordAnd)
        return true;
    // The left operand: the steps up to the last one that leaves a single value.
    int depth = 0;
    std::size_t split = 0;
    for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
        const CompiledExpression::Step& step = steps[s];
        if (step.opcode == Opcode::Number || step.opcode == Opcode::Input)
            ++depth;
        else if (step.opcode == Opcode::Call)
            depth += 1 - step.argumentCount;
        else
            --depth;
        if (depth == 1)
            split = s + 1;
    }
    bool reads[3] = {};
    for (std::size_t s = 0; s < split; ++s) {
        if (steps[s].opcode == Opcode::Input)
            reads[steps[s].input] = true;
    }
    if (reads[zInput] || (reads[xInput] && reads[yInput]))
        return true;
    const double* xs = m_xs.constData();
    const double* ys = m_ys.constData();
    const Values anyZ = Values::all(m_zData[0]);
    const bool onY = reads[yInput];
    const int length = reads[xInput] ? m_nx : onY ? m_ny : 1;
    std::vector<bool> kept(static_cast<std::size_t>(length));
    for (int k0 = 0; k0 < length; k0 += blockSize) {
        const int n = std::min(blockSize, length - k0);
        const Values inputs[3] = {onY ? Values::all(xs[0]) : Values::of(xs + k0),
                                  onY ? Values::of(ys + k0) : Values::all(ys[0]), anyZ};
        const Values left = m_rangeBlock.evaluateSteps(inputs, n, split)[0];
        for (int k = 0; k < n; ++k)
            kept[std::size_t(k0 + k)] = left.at(k) != 0;
    }
    if (reads[xInput]) {
        const auto first = std::find(kept.begin(), kept.end(), true);
        if (first == kept.end())
            return false;
        m_windowBegin = int(first - kept.begin());
        m_windowEnd = int(kept.rend() - std::find(kept.rbegin(), kept.rend(), true));
    } else if (onY) {
        m_pointRows.clear();
        for (int j = 0; j < m_ny; ++j) {
            if (kept[std::size_t(j)])
                m_pointRows.push_back(j);
        }
        return !m_pointRows.empty();
    } else if (!kept[0]) {
        return false;
    }
    return true;
}

void AveragingRun::runPointRange(double firstRange)
{
    if (!narrowPointRange())
        return;
    const double* xs = m_xs.constData();
    const double* ys = m_ys.constData();
    const bool valueIsZ = m_valueBlock.expression().isInput(zInput);
    const int groupRows = rowsAtOnce;
    // Per row of a group: the range's results, then the value at its selected points
    // (0.0 elsewhere; a sum never is -0.0, since it starts at 0.0, so adding 0.0 leaves
    // it as it is).
    std::vector<double> rangeBlocks(std::size_t(groupRows) * blockSize);
    std::vector<double> rightBlocks(std::size_t(groupRows) * blockSize);
    // With the value z, a range that ends in a comparison is compared where it is added.
    const bool compareWhenAdding = valueIsZ && endsInComparison(m_rangeBlock.expression());
    std::vector<double> valueBlocks(valueIsZ ? 0 : std::size_t(groupRows) * blockSize);
    std::vector<int> picked(static_cast<std::size_t>(blockSize));
    std::vector<double> pickedX(static_cast<std::size_t>(blockSize));
    std::vector<double> pickedZ(static_cast<std::size_t>(blockSize));
    double* sums = m_sums.data();
    qint32* counts = m_counts.data();
    const int rowCount = int(m_pointRows.size());
    const int* rows = m_pointRows.data();
    const int end = m_windowEnd;

    for (int g = 0; g < rowCount; g += groupRows) {
        const int group = std::min(groupRows, rowCount - g);
        const int* groupRowsAt = rows + g;
        double groupSums[rowsAtOnce] = {};
        qint32 groupCounts[rowsAtOnce] = {};
        for (int i0 = m_windowBegin; i0 < end; i0 += blockSize) {
            const int n = std::min(blockSize, end - i0);
            const bool holdsFirstPoint = groupRowsAt[0] == 0 && i0 == 0;
            const double* ranges[rowsAtOnce];
            const double* values[rowsAtOnce];
            if (compareWhenAdding && group == rowsAtOnce && !holdsFirstPoint &&
                addCompared(groupRowsAt, i0, n, rangeBlocks.data(), rightBlocks.data(), groupSums,
                            groupCounts))
                continue;
            for (int r = 0; r < group; ++r) {
                const int j = groupRowsAt[r];
                const double* row = m_zData + qsizetype(m_nx) * j + i0;
                double* rangeOut = rangeBlocks.data() + std::size_t(r) * blockSize;
                ranges[r] = rangeOut;
                // The row's next block, on its way from memory while this one is added.
                const int ahead = std::min(blockSize, end - i0 - n);
                for (int k = 0; k < ahead; k += 8)
                    __builtin_prefetch(row + n + k);
                if (j == 0 && i0 == 0) {
                    evaluateOver(m_rangeBlock, Values::of(xs), Values::all(ys[0]), Values::of(row),
                                 n, &firstRange, rangeOut);
                } else {
                    const Values results =
                        evaluateAt(m_rangeBlock, Values::of(xs + i0), Values::all(ys[j]),
                                   Values::of(row), n, rangeOut);
                    if (results.data)
                        ranges[r] = results.data;
                    else
                        std::fill(rangeOut, rangeOut + n, results.uniform);
                }
                values[r] = row;
                if (valueIsZ)
                    continue;
                // The value at the selected points only, gathered and put back in place.
                double* out = valueBlocks.data() + std::size_t(r) * blockSize;
                values[r] = out;
                const double* range = ranges[r];
                int selected = 0;
                for (int k = 0; k < n; ++k) {
                    out[k] = 0.0;
                    if (range[k] != 0)
                        picked[std::size_t(selected++)] = k;
                }
                if (selected == 0)
                    continue;
                for (int q = 0; q < selected; ++q) {
                    pickedX[std::size_t(q)] = xs[i0 + picked[std::size_t(q)]];
                    pickedZ[std::size_t(q)] = row[picked[std::size_t(q)]];
                }
                const Values result =
                    evaluateAt(m_valueBlock, Values::of(pickedX.data()), Values::all(ys[j]),
                               Values::of(pickedZ.data()), selected);
                for (int q = 0; q < selected; ++q)
                    out[picked[std::size_t(q)]] = result.at(q);
            }
            if (m_perX)
                SliceSums::addSelectedColumns(ranges, values, group, n, sums + i0, counts + i0);
            else
                addSelectedRows(groupRowsAt, ranges, values, group, n, groupSums, groupCounts);
        }
        if (!m_perX) {
            for (int r = 0; r < group; ++r) {
                sums[groupRowsAt[r]] = groupSums[r];
                counts[groupRowsAt[r]] = groupCounts[r];
            }
        }
    }
    m_pointRows = std::vector<int>();
}

bool AveragingRun::addCompared(const int* rows, int i0, int n, double* leftBlocks,
                               double* rightBlocks, double* groupSums, qint32* groupCounts)
{
    const double* left[rowsAtOnce];
    const double* right[rowsAtOnce];
    double rightValue[rowsAtOnce];
    const double* values[rowsAtOnce];
    const std::vector<CompiledExpression::Step>& steps = m_rangeBlock.expression().steps();
    Opcode command = Opcode::Number;
    bool rightUniform = false;
    for (int r = 0; r < rowsAtOnce; ++r) {
        const int j = rows[r];
        const double* row = m_zData + qsizetype(m_nx) * j + i0;
        const int ahead = std::min(blockSize, m_windowEnd - i0 - n);
        for (int k = 0; k < ahead; k += 8)
            __builtin_prefetch(row + n + k);
        double* leftOut = leftBlocks + std::size_t(r) * blockSize;
        double* rightOut = rightBlocks + std::size_t(r) * blockSize;
        // All but the final comparison: its two operands.
        const Values inputs[3] = {Values::of(m_xs.constData() + i0),
                                  Values::all(m_ys.constData()[j]), Values::of(row)};
        const Values* operands = m_rangeBlock.evaluateSteps(inputs, n, steps.size() - 1, leftOut);
        Values a = operands[0];
        Values b = operands[1];
        Opcode compare = steps.back().opcode;
        if (!a.data) {
            std::swap(a, b);
            compare = mirrored(compare);
        }
        if (!a.data)
            return false; // both the same at every point: the plain way
        if (b.data) {
            // The right operand is only kept until the next evaluation.
            std::copy(b.data, b.data + n, rightOut);
            b = Values::of(rightOut);
        }
        if (r == 0) {
            command = compare;
            rightUniform = !b.data;
        } else if (compare != command || rightUniform != !b.data) {
            return false;
        }
        left[r] = a.data;
        right[r] = b.data;
        rightValue[r] = b.uniform;
        values[r] = row;
    }
    if (m_perX)
        SliceSums::addComparedColumns(comparisonOf(command), left, rightUniform ? nullptr : right,
                                      rightValue, values, rowsAtOnce, n, m_sums.data() + i0,
                                      m_counts.data() + i0);
    else
        SliceSums::addComparedRows(comparisonOf(command), left, rightUniform ? nullptr : right,
                                   rightValue, values, rowsAtOnce, n, groupSums, groupCounts);
    if (!m_perX) {
        const SliceSums::Comparison comparison = comparisonOf(command);
        for (int r = 0; r < rowsAtOnce; ++r) {
            if (!std::isnan(groupSums[r]))
                continue;
            qint32 nans = 0;
            for (int k = 0; k < n; ++k)
                nans +=
                    compared(comparison, left[r][k], rightUniform ? rightValue[r] : right[r][k]) &&
                    std::isnan(values[r][k]);
            m_nanCounts[rows[r]] += nans;
        }
    }
    return true;
}

void AveragingRun::addSelectedRows(const int* rows, const double* const* ranges,
                                   const double* const* values, int group, int n, double* groupSums,
                                   qint32* groupCounts)
{
    SliceSums::addSelectedRows(ranges, values, group, n, groupSums, groupCounts);
    // Once a row's sum is NaN, the NaN values of its blocks are counted as they pass.
    for (int r = 0; r < group; ++r) {
        if (!std::isnan(groupSums[r]))
            continue;
        const double* range = ranges[r];
        const double* value = values[r];
        qint32 nans = 0;
        for (int k = 0; k < n; ++k)
            nans += int(range[k] != 0) & int(value[k] != value[k]);
        m_nanCounts[rows[r]] += nans;
    }
}

double AveragingRun::scaledMean(int slice, qint32 count, double plainMean)
{
    // As ScaledSliceMean, from the parsed forms: the slice's selected values in its
    // order, each scaled down by a power of two no smaller than the count, so that no
    // partial sum overflows; the plain mean stands when a value is not finite. The
    // points are taken a few at first, so that the first value that is not finite
    // (the common case: a NaN) ends the walk early.
    int exponent = 0;
    const double fraction = std::frexp(double(count), &exponent);
    const int scale = fraction == 0.5 ? exponent - 1 : exponent;
    const double* xs = m_xs.constData();
    const double* ys = m_ys.constData();
    const int inner = m_perX ? m_ny : m_nx;
    std::vector<double> x(static_cast<std::size_t>(blockSize));
    std::vector<double> y(static_cast<std::size_t>(blockSize));
    std::vector<double> z(static_cast<std::size_t>(blockSize));
    double scaledSum = 0.0;
    // The points of the slice that may be selected: with a separable range, only those it
    // selected; otherwise all, and the range decides.
    const std::vector<int>* candidates = nullptr;
    if (m_separable)
        candidates = m_perX ? &m_selectedRows : &m_selectedX;
    const int total = candidates ? int(candidates->size()) : inner;
    int chunk = 16;
    for (int k0 = 0; k0 < total; k0 += chunk, chunk = std::min(blockSize, chunk * 2)) {
        const int n = std::min(chunk, total - k0);
        int picked = 0;
        for (int k = 0; k < n; ++k) {
            const int i = candidates ? (*candidates)[std::size_t(k0 + k)] : k0 + k;
            const int xIndex = m_perX ? slice : i;
            const int yIndex = m_perX ? i : slice;
            x[std::size_t(picked)] = xs[xIndex];
            y[std::size_t(picked)] = ys[yIndex];
            z[std::size_t(picked)] = m_zData[xIndex + qsizetype(m_nx) * yIndex];
            ++picked;
        }
        if (!candidates) {
            const Values ranges = evaluateAt(m_rangeBlock, Values::of(x.data()),
                                             Values::of(y.data()), Values::of(z.data()), n);
            picked = 0;
            for (int k = 0; k < n; ++k) {
                if (ranges.at(k) == 0)
                    continue;
                x[std::size_t(picked)] = x[std::size_t(k)];
                y[std::size_t(picked)] = y[std::size_t(k)];
                z[std::size_t(picked)] = z[std::size_t(k)];
                ++picked;
            }
        }
        if (picked == 0)
            continue;
        const Values values = evaluateAt(m_valueBlock, Values::of(x.data()), Values::of(y.data()),
                                         Values::of(z.data()), picked);
        for (int q = 0; q < picked; ++q) {
            const double value = values.at(q);
            if (!std::isfinite(value))
                return plainMean;
            scaledSum += std::ldexp(value, -scale);
        }
    }
    return std::ldexp(scaledSum / count, scale);
}

void AveragingRun::setPoint(int xIndex, int yIndex)
{
    // Read through constData(): the axes are shared with the grid, and a writable access
    // would copy them.
    m_x = m_xs.constData()[xIndex];
    m_y = m_ys.constData()[yIndex];
    m_z = m_zData[xIndex + qsizetype(m_nx) * yIndex];
}

void AveragingRun::leaveLastPoint()
{
    // The plain walk sets the outer variable for every slice, and the inner variable
    // and z only for points that exist.
    if (m_nx > 0 && m_ny > 0)
        setPoint(m_nx - 1, m_ny - 1);
    else if (m_perX && m_nx > 0)
        m_x = m_xs.constLast();
    else if (!m_perX && m_ny > 0)
        m_y = m_ys.constLast();
}
