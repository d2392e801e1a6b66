#include "measurerun.h"

#include "compiledexpression.h"
#include "datagrid.h"
#include "gridmeasure.h"
#include "measurekernels.h"
#include "singleresultcheck.h"
#include "slicemeasures.h"
#include "uppervectorstate.h"

#include <emmintrin.h>
#include <muParser.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

using Operand = BlockKernel::Operand;
constexpr int blockSize = BlockKernel::blockSize;
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The indices of the points among @p n whose selection is not zero (NaN counting as not
// zero), ascending; returns their count. Eight points at a time, by the mask of a
// vector comparison: no work per point where all eight or none are selected, as in the
// long runs a band or a smooth field gives.
int compact(const double* selection, int n, std::int32_t* indices)
{
    constexpr int width = 8;
    const __m128d zero = _mm_setzero_pd();
    int kept = 0;
    int k = 0;
    for (; k + width <= n; k += width) {
        unsigned mask = 0;
        for (int t = 0; t < width; t += 2)
            mask |= unsigned(_mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(selection + k + t), zero)))
                    << t;
        if (mask == 0)
            continue;
        if (mask == 0xffu) {
            for (int t = 0; t < width; ++t)
                indices[kept + t] = k + t;
            kept += width;
            continue;
        }
        while (mask != 0) {
            indices[kept++] = k + __builtin_ctz(mask);
            mask &= mask - 1;
        }
    }
    for (; k < n; ++k) {
        indices[kept] = k;
        kept += selection[k] != 0 ? 1 : 0;
    }
    return kept;
}

using Selection = MeasureKernels::RowSelection;

// The test of a range "z op c" or "c op z", c a number, on z against c; None for any
// other range.
Selection zThreshold(const CompiledExpression& range)
{
    using Opcode = CompiledExpression::Opcode;
    Selection selection;
    const std::vector<CompiledExpression::Step>& steps = range.steps();
    if (steps.size() != 3)
        return selection;
    const bool zFirst = steps[0].opcode == Opcode::Input && steps[0].input == 2 &&
                        steps[1].opcode == Opcode::Number;
    const bool zSecond = steps[1].opcode == Opcode::Input && steps[1].input == 2 &&
                         steps[0].opcode == Opcode::Number;
    if (!zFirst && !zSecond)
        return selection;
    selection.constant = steps[zFirst ? 1 : 0].value;
    // c op z is z op' c, op' the comparison with its operands swapped (also for NaN).
    switch (steps[2].opcode) {
    case Opcode::Less:
        selection.test = zFirst ? Selection::Less : Selection::Greater;
        break;
    case Opcode::Greater:
        selection.test = zFirst ? Selection::Greater : Selection::Less;
        break;
    case Opcode::LessOrEqual:
        selection.test = zFirst ? Selection::LessOrEqual : Selection::GreaterOrEqual;
        break;
    case Opcode::GreaterOrEqual:
        selection.test = zFirst ? Selection::GreaterOrEqual : Selection::LessOrEqual;
        break;
    case Opcode::Equal:
        selection.test = Selection::Equal;
        break;
    case Opcode::NotEqual:
        selection.test = Selection::NotEqual;
        break;
    default:
        break;
    }
    return selection;
}

} // namespace

MeasureRun::MeasureRun(mu::Parser& range, mu::Parser& value, double& x, double& y, double& z)
    : m_range(range), m_value(value), m_x(x), m_y(y), m_z(z)
{
}

MeasureRun::~MeasureRun() = default;

Variable MeasureRun::run(const DataGrid& grid, MeasureStatistic::Kind statistic, int type)
{
    UpperVectorState::clear();
    m_type = type;
    if (m_type == 2 && MeasureStatistic::givesCoordinate(statistic))
        throw mu::ParserError(MeasureStatistic::singleValueRefusal(statistic));
    m_xs = grid.xValues();
    m_ys = grid.yValues();
    m_zData = grid.zData();
    m_nx = grid.xCount();
    m_ny = grid.yCount();
    m_walkedEveryPoint = false;

    GridMeasure* whole = nullptr;
    SliceMeasures* slices = nullptr;
    if (m_type == 2) {
        if (m_wholeKept && m_wholeKept->statistic() == statistic)
            m_wholeKept->reset();
        else
            m_wholeKept = std::make_unique<GridMeasure>(statistic);
        whole = m_wholeKept.get();
    } else {
        const std::size_t count = std::size_t(m_type == 1 ? m_nx : m_ny);
        if (m_slicesKept && m_slicesKept->statistic() == statistic)
            m_slicesKept->reset(count);
        else
            m_slicesKept = std::make_unique<SliceMeasures>(statistic, count);
        slices = m_slicesKept.get();
    }
    m_slices = slices;
    m_whole = whole;

    bool byRows = false;
    GridMeasure::Result rowsResult{};
    if (m_nx > 0 && m_ny > 0) {
        // The range at the first point, where the parser parses it and raises what it
        // raises; the value parsed, so that its syntax errors show whatever is selected.
        m_x = m_xs[0];
        m_y = m_ys[0];
        m_z = m_zData[0];
        const double firstRange = m_range.Eval();
        SingleResultCheck::require(m_range);
        m_value.GetUsedVar();
        const std::vector<double*> inputs{&m_x, &m_y, &m_z};
        const bool range = m_rangeKernel.compile(m_range, inputs);
        const bool value = m_valueKernel.compile(m_value, inputs);
        m_walkedEveryPoint = !range || !value || m_rangeKernel.expression().assigns() ||
                             m_valueKernel.expression().assigns();
        m_valueIsZ = !m_walkedEveryPoint && m_valueKernel.expression().isInput(2);
        if (m_walkedEveryPoint) {
            walkEveryPoint(firstRange);
        } else if (whole &&
                   (statistic == MeasureStatistic::Kind::Mean ||
                    statistic == MeasureStatistic::Kind::Sum) &&
                   m_valueIsZ && addChain(rowsResult)) {
            // One addition chain by the rule, walked with nothing else to do.
            byRows = true;
        } else if (whole &&
                   (statistic == MeasureStatistic::Kind::Min ||
                    statistic == MeasureStatistic::Kind::Max) &&
                   m_valueIsZ && bestOfGrid(statistic, rowsResult.value)) {
            // One running best over the grid, with no row's best or position kept.
            byRows = true;
        } else if (whole && GridMeasure::takesRows(statistic)) {
            // Row by row in vector lanes, then the rows taken together as the grid.
            if (m_rowsKept && m_rowsKept->statistic() == statistic)
                m_rowsKept->reset(std::size_t(m_ny));
            else
                m_rowsKept = std::make_unique<SliceMeasures>(statistic, std::size_t(m_ny));
            m_whole = nullptr;
            m_slices = m_rowsKept.get();
            m_type = 0;
            walkInBlocks();
            m_type = 2;
            rowsResult = whole->finishRows(*m_rowsKept, m_ys.constData());
            byRows = true;
        } else {
            walkInBlocks();
        }
    }

    m_slices = nullptr;
    m_whole = nullptr;
    m_xs.clear();
    m_ys.clear();
    m_zData = nullptr;
    if (whole)
        return Variable::simpleValue(byRows ? rowsResult.value : whole->finish().value);
    QVector<double> values(qsizetype(slices->sliceCount()));
    slices->finishAll(values.data());
    return m_type == 1 ? Variable::col(values) : Variable::row(values);
}

void MeasureRun::feed(int j, int first, int count, const double* values,
                      const std::int32_t* indices, int indexCount)
{
    if (m_whole)
        m_whole->addSelected(m_xs.constData() + first, values, indices, std::size_t(indexCount),
                             std::size_t(count));
    else if (m_type == 1)
        m_slices->addAcrossSelected(m_ys[j], std::size_t(first), std::size_t(count), values,
                                    indices, std::size_t(indexCount));
    else
        m_slices->addSelected(std::size_t(j), m_xs.constData() + first, values, indices,
                              std::size_t(indexCount), std::size_t(count));
}

void MeasureRun::endRow(int j)
{
    if (m_whole)
        m_whole->endRow(m_ys[j]);
}

void MeasureRun::walkInBlocks()
{
    std::vector<double> selection(blockSize);
    std::vector<double> values(blockSize);
    std::vector<std::int32_t> indices(blockSize);
    const CompiledExpression& range = m_rangeKernel.expression();
    const bool rowsRange = !range.reads(0) && !range.reads(2);
    // A range of x alone selects the same points in every row: their indices are found
    // once, block by block, and every row takes them.
    const bool columnsRange = range.reads(0) && !range.reads(1) && !range.reads(2);
    std::vector<std::vector<std::int32_t>> columns;
    // Slices per x of z across rows need no window of the range: it is found only where
    // another walk takes them.
    const bool acrossRows =
        m_type == 1 && m_valueIsZ && SliceMeasures::takesLines(m_slices->statistic());
    if (!acrossRows)
        narrowRange();
    if (columnsRange) {
        for (int first = 0; first < m_nx; first += blockSize) {
            const int n = std::min(blockSize, m_nx - first);
            const Operand inputs[3] = {Operand::of(m_xs.constData() + first), Operand::all(m_ys[0]),
                                       Operand::all(m_zData[0])};
            const Operand selected = m_rangeKernel.evaluate(inputs, n, selection.data());
            std::vector<std::int32_t> block;
            for (int k = 0; k < n; ++k) {
                if (selected.at(k) != 0)
                    block.push_back(k);
            }
            columns.push_back(std::move(block));
        }
    }
    if (m_type == 0 && SliceMeasures::takesLines(m_slices->statistic())) {
        walkLines(columnsRange ? &columns : nullptr, rowsRange);
        leaveLastPoint();
        return;
    }
    if (acrossRows) {
        if (walkRowsAcross(columnsRange ? &columns : nullptr)) {
            leaveLastPoint();
            return;
        }
        narrowRange();
    }
    if (columnsRange && m_type == 0) {
        walkRowGroups(columns);
        leaveLastPoint();
        return;
    }
    for (int j = 0; j < m_ny; ++j) {
        const double* row = m_zData + qsizetype(m_nx) * j;
        for (int first = 0; first < m_nx; first += blockSize) {
            const int n = std::min(blockSize, m_nx - first);
            const Operand inputs[3] = {Operand::of(m_xs.constData() + first), Operand::all(m_ys[j]),
                                       Operand::of(row + first)};
            int kept = 0;
            if (columnsRange) {
                const std::vector<std::int32_t>& block = columns[std::size_t(first / blockSize)];
                std::copy(block.begin(), block.end(), indices.begin());
                kept = int(block.size());
            } else if (!outsideWindow(j, first, n)) {
                // A range of y alone (or of nothing) is one value for the whole block.
                const Operand selected =
                    m_rangeKernel.evaluate(inputs, rowsRange ? 1 : n, selection.data());
                if (!selected.data || rowsRange) {
                    if (selected.at(0) != 0) {
                        for (int k = 0; k < n; ++k)
                            indices[std::size_t(k)] = k;
                        kept = n;
                    }
                } else {
                    kept = compact(selected.data, n, indices.data());
                }
            }
            const double* at = valuesAt(j, first, indices.data(), kept, values.data());
            feed(j, first, n, at, indices.data(), kept);
        }
        endRow(j);
    }
    leaveLastPoint();
}

void MeasureRun::narrowRange()
{
    // A range "a and b" whose a reads no z: where a is zero the range is zero whatever b
    // gives, and b has no side effects (a range that assigns is walked point by point),
    // so the range needs evaluating only in the rows, and between the first and the
    // last x, where a is not zero. It is still evaluated whole there.
    using Opcode = CompiledExpression::Opcode;
    m_windowBegin = 0;
    m_windowEnd = m_nx;
    m_rowsInWindow.clear();
    const CompiledExpression& range = m_rangeKernel.expression();
    const std::vector<CompiledExpression::Step>& steps = range.steps();
    if (range.assigns() || steps.size() < 3 || steps.back().opcode != Opcode::WordAnd)
        return;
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
    bool reads[3] = {false, false, false};
    for (std::size_t s = 0; s < split; ++s) {
        if (steps[s].opcode == Opcode::Input)
            reads[steps[s].input] = true;
    }
    if (split == 0 || reads[2] || (reads[0] && reads[1]))
        return;
    const bool onY = reads[1];
    const int length = reads[0] ? m_nx : onY ? m_ny : 1;
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(length));
    for (int k0 = 0; k0 < length; k0 += blockSize) {
        const int n = std::min(blockSize, length - k0);
        const Operand inputs[3] = {onY ? Operand::all(m_xs[0]) : Operand::of(m_xs.constData() + k0),
                                   onY ? Operand::of(m_ys.constData() + k0) : Operand::all(m_ys[0]),
                                   Operand::all(m_zData[0])};
        const Operand left = m_rangeKernel.evaluateSteps(inputs, n, split)[0];
        for (int k = 0; k < n; ++k)
            kept[std::size_t(k0 + k)] = left.at(k) != 0 ? 1 : 0;
    }
    if (onY) {
        m_rowsInWindow = std::move(kept);
        return;
    }
    const auto first = std::find(kept.begin(), kept.end(), std::uint8_t(1));
    if (first == kept.end()) {
        m_windowBegin = m_windowEnd = 0; // nothing selected anywhere
        return;
    }
    if (!reads[0])
        return; // a constant left side that is not zero
    m_windowBegin = int(first - kept.begin());
    m_windowEnd = int(kept.rend() - std::find(kept.rbegin(), kept.rend(), std::uint8_t(1)));
}

bool MeasureRun::outsideWindow(int j, int first, int n) const
{
    if (!m_rowsInWindow.empty() && m_rowsInWindow[std::size_t(j)] == 0)
        return true;
    return first + n <= m_windowBegin || first >= m_windowEnd;
}

void MeasureRun::leaveLastPoint()
{
    // The bound doubles are left at the last point, as the point-by-point walk leaves them.
    m_x = m_xs[m_nx - 1];
    m_y = m_ys[m_ny - 1];
    m_z = m_zData[qsizetype(m_nx) * m_ny - 1];
}

const double* MeasureRun::valuesAt(int j, int first, const std::int32_t* indices, int kept,
                                   double* buffer)
{
    const double* row = m_zData + qsizetype(m_nx) * j + first;
    if (m_valueIsZ)
        return row; // the value is z itself: read where it is
    if (kept == 0)
        return buffer;
    // The value over the span of the selected points only.
    const int from = indices[0];
    const int span = indices[kept - 1] - from + 1;
    const Operand inputs[3] = {Operand::of(m_xs.constData() + first + from), Operand::all(m_ys[j]),
                               Operand::of(row + from)};
    const Operand result = m_valueKernel.evaluate(inputs, span, buffer + from);
    if (!result.data)
        std::fill_n(buffer + from, span, result.uniform);
    else if (result.data == row + from)
        return row; // the value is z itself: read where it is
    else if (result.data != buffer + from)
        std::copy(result.data, result.data + span, buffer + from);
    return buffer;
}

void MeasureRun::walkRowGroups(const std::vector<std::vector<std::int32_t>>& columns)
{
    // Slices per y that all take the same points: several rows side by side, so that
    // their sums overlap, each still in its own ascending order.
    constexpr int group = int(SliceMeasures::groupSize);
    std::vector<double> buffers(std::size_t(group) * blockSize);
    for (int j0 = 0; j0 < m_ny; j0 += group) {
        const int rows = std::min(group, m_ny - j0);
        for (int first = 0; first < m_nx; first += blockSize) {
            const int n = std::min(blockSize, m_nx - first);
            const std::vector<std::int32_t>& block = columns[std::size_t(first / blockSize)];
            const int kept = int(block.size());
            const double* lines[group];
            for (int r = 0; r < rows; ++r)
                lines[r] = valuesAt(j0 + r, first, block.data(), kept,
                                    buffers.data() + std::size_t(r) * blockSize);
            m_slices->addGroupSelected(std::size_t(j0), std::size_t(rows), m_xs.constData() + first,
                                       lines, block.data(), std::size_t(kept), std::size_t(n));
        }
    }
}

void MeasureRun::walkLines(const std::vector<std::vector<std::int32_t>>* columns, bool rowsRange)
{
    // Slices per y side by side, each in a vector lane of its own and still in its own
    // ascending order. A range of x alone selects the same points in every row (their
    // indices in @p columns); any other range is evaluated row by row and its results
    // are the lines' selections.
    constexpr int group = int(SliceMeasures::linesAtOnce);
    const double* lines[group];
    const double* selections[group];
    const double* zLines[group];
    Selection threshold = columns ? Selection() : zThreshold(m_rangeKernel.expression());
    threshold.ofValues = m_valueIsZ;
    threshold.lines = zLines;
    if (columns && m_valueIsZ && m_nx > 0) {
        // The lines are the grid's rows, taken whole at the columns the range selects.
        // min and max fetch the next group's rows a cache line at a time as they take
        // their own (Selection::ahead), rather than all at once before.
        const MeasureStatistic::Kind statistic = m_slices->statistic();
        const bool bests =
            statistic == MeasureStatistic::Kind::Min || statistic == MeasureStatistic::Kind::Max;
        const bool prefetchRows = statistic != MeasureStatistic::Kind::Integral && !bests;
        const double* ahead[group];
        Selection whole;
        if (bests)
            whole.ahead = ahead;
        std::vector<std::int32_t> selected;
        for (std::size_t b = 0; b < columns->size(); ++b) {
            for (const std::int32_t k : (*columns)[b])
                selected.push_back(std::int32_t(b) * blockSize + k);
        }
        for (int j0 = 0; j0 < m_ny; j0 += group) {
            const int rows = std::min(group, m_ny - j0);
            for (int r = 0; r < rows; ++r)
                lines[r] = m_zData + qsizetype(m_nx) * (j0 + r);
            for (int r = 0; r < group; ++r)
                ahead[r] =
                    j0 + group + r < m_ny ? m_zData + qsizetype(m_nx) * (j0 + group + r) : lines[0];
            // The next group's points, on their way from memory while these are taken. The
            // integral's loop over such rows, like the define filter's sums, runs as fast
            // without (measured at 2000 and 8000 rows): it takes its points as they come.
            if (prefetchRows && !selected.empty()) {
                const int end = std::min(m_ny, j0 + 2 * group);
                for (int j = j0 + group; j < end; ++j) {
                    const double* row = m_zData + qsizetype(m_nx) * j;
                    for (int k = selected.front(); k <= selected.back(); k += 8)
                        __builtin_prefetch(row + k);
                    __builtin_prefetch(row + selected.back());
                }
            }
            m_slices->addLinesSelected(std::size_t(j0), std::size_t(rows), m_xs.constData(), lines,
                                       whole, selected.data(), selected.size(), std::size_t(m_nx));
        }
        return;
    }
    if (threshold.test != Selection::None && m_valueIsZ) {
        // Nothing to evaluate: the lines are the grid's rows, walked whole.
        std::vector<std::int32_t> wholeRow(static_cast<std::size_t>(m_nx));
        for (int i = 0; i < m_nx; ++i)
            wholeRow[std::size_t(i)] = i;
        for (int j0 = 0; j0 < m_ny; j0 += group) {
            const int rows = std::min(group, m_ny - j0);
            for (int r = 0; r < rows; ++r)
                lines[r] = m_zData + qsizetype(m_nx) * (j0 + r);
            m_slices->addLinesSelected(std::size_t(j0), std::size_t(rows), m_xs.constData(), lines,
                                       threshold, wholeRow.data(), std::size_t(m_nx),
                                       std::size_t(m_nx));
        }
        return;
    }
    // Room for a block of every line's values and selections, needed only from here on
    // (the grid's rows read where they lie above need none).
    std::vector<double> valueBuffers(std::size_t(group) * blockSize);
    std::vector<double> selectionBuffers(columns ? 0 : std::size_t(group) * blockSize);
    const std::vector<double> ones(blockSize, 1.0);
    const std::vector<double> zeros(blockSize, 0.0);
    std::vector<std::int32_t> every(blockSize);
    for (int k = 0; k < blockSize; ++k)
        every[std::size_t(k)] = k;
    for (int j0 = 0; j0 < m_ny; j0 += group) {
        const int rows = std::min(group, m_ny - j0);
        for (int first = 0; first < m_nx; first += blockSize) {
            const int n = std::min(blockSize, m_nx - first);
            if (columns) {
                const std::vector<std::int32_t>& block = (*columns)[std::size_t(first / blockSize)];
                const int kept = int(block.size());
                for (int r = 0; r < rows; ++r)
                    lines[r] = valuesAt(j0 + r, first, block.data(), kept,
                                        valueBuffers.data() + std::size_t(r) * blockSize);
                // The next group's points, on their way from memory while these are taken.
                if (kept > 0) {
                    const int end = std::min(m_ny, j0 + 2 * group);
                    for (int j = j0 + group; j < end; ++j) {
                        const double* row = m_zData + qsizetype(m_nx) * j + first;
                        for (int k = block.front(); k <= block.back(); k += 8)
                            __builtin_prefetch(row + k);
                        __builtin_prefetch(row + block.back());
                    }
                }
                m_slices->addLinesSelected(std::size_t(j0), std::size_t(rows),
                                           m_xs.constData() + first, lines, Selection(),
                                           block.data(), std::size_t(kept), std::size_t(n));
                continue;
            }
            if (threshold.test != Selection::None) {
                // The range compares z with a number: compared where the points are taken.
                for (int r = 0; r < rows; ++r) {
                    zLines[r] = m_zData + qsizetype(m_nx) * (j0 + r) + first;
                    lines[r] = valuesAt(j0 + r, first, every.data(), n,
                                        valueBuffers.data() + std::size_t(r) * blockSize);
                }
                m_slices->addLinesSelected(std::size_t(j0), std::size_t(rows),
                                           m_xs.constData() + first, lines, threshold, every.data(),
                                           std::size_t(n), std::size_t(n));
                continue;
            }
            for (int r = 0; r < rows; ++r) {
                const int j = j0 + r;
                if (outsideWindow(j, first, n)) {
                    // The range is zero there: nothing is kept, whatever the values.
                    selections[r] = zeros.data();
                    lines[r] = zeros.data();
                    continue;
                }
                const double* row = m_zData + qsizetype(m_nx) * j + first;
                double* out = selectionBuffers.data() + std::size_t(r) * blockSize;
                const Operand inputs[3] = {Operand::of(m_xs.constData() + first),
                                           Operand::all(m_ys[j]), Operand::of(row)};
                const Operand selected = m_rangeKernel.evaluate(inputs, rowsRange ? 1 : n, out);
                if (!selected.data || rowsRange) {
                    selections[r] = selected.at(0) != 0 ? ones.data() : zeros.data();
                } else if (selected.data == out || selected.data == row ||
                           selected.data == m_xs.constData() + first) {
                    selections[r] = selected.data;
                } else {
                    // Held by the kernel only until its next evaluation.
                    std::copy(selected.data, selected.data + n, out);
                    selections[r] = out;
                }
                lines[r] = valuesAt(j, first, every.data(), n,
                                    valueBuffers.data() + std::size_t(r) * blockSize);
            }
            Selection notZero;
            notZero.test = Selection::NotEqual;
            notZero.lines = selections;
            m_slices->addLinesSelected(std::size_t(j0), std::size_t(rows), m_xs.constData() + first,
                                       lines, notZero, every.data(), std::size_t(n),
                                       std::size_t(n));
        }
    }
}

bool MeasureRun::walkRowsAcross(const std::vector<std::vector<std::int32_t>>* columns)
{
    // Slices per x of the value z, selected by a range of x alone (the same slices in
    // every row) or by z against a number: several rows in one pass over the slices'
    // state, each slice still taking its rows in order.
    const bool inPasses = SliceMeasures::takesRowsAcross(m_slices->statistic());
    if (!columns && !inPasses)
        return false;
    Selection threshold;
    std::vector<std::int32_t> selected;
    if (columns) {
        for (std::size_t b = 0; b < columns->size(); ++b) {
            for (const std::int32_t k : (*columns)[b])
                selected.push_back(std::int32_t(b) * blockSize + k);
        }
    } else {
        threshold = zThreshold(m_rangeKernel.expression());
        if (threshold.test == Selection::None)
            return false;
        selected.resize(std::size_t(m_nx));
        for (int i = 0; i < m_nx; ++i)
            selected[std::size_t(i)] = i;
    }
    const int rows = m_slices->rowsAcross();
    constexpr int nextPassLines = 4;
    std::vector<std::int32_t> indices(threshold.test == Selection::None ? 0 : std::size_t(m_nx));
    int j = 0;
    for (; inPasses && j + rows <= m_ny; j += rows) {
        const double* lines[MeasureKernels::mostRowsAcross];
        for (int r = 0; r < rows; ++r)
            lines[r] = m_zData + qsizetype(m_nx) * (j + r);
        // Over a band each row gives a short stretch, which starts cold: the first cache
        // lines of the next pass's stretches are fetched while this pass runs.
        if (columns && !selected.empty() && j + 2 * rows <= m_ny) {
            for (int r = 0; r < rows; ++r) {
                const double* next = lines[r] + qsizetype(m_nx) * rows + selected.front();
                for (int k = 0; k < nextPassLines && selected.front() + 8 * k < m_nx; ++k)
                    __builtin_prefetch(next + 8 * k);
            }
        }
        m_slices->addRowsAcross(m_ys.constData() + j, lines, selected.data(), selected.size(),
                                threshold.test, threshold.constant);
    }
    for (; j < m_ny; ++j) {
        const double* row = m_zData + qsizetype(m_nx) * j;
        if (threshold.test == Selection::None) {
            m_slices->addAcrossSelected(m_ys[j], row, selected.data(), selected.size());
            continue;
        }
        // The rows left over one by one: their points that pass, by the same test.
        std::size_t kept = 0;
        for (int i = 0; i < m_nx; ++i) {
            const double v = row[i];
            const double c = threshold.constant;
            bool in = false;
            switch (threshold.test) {
            case Selection::Less:
                in = v < c;
                break;
            case Selection::LessOrEqual:
                in = v <= c;
                break;
            case Selection::Greater:
                in = v > c;
                break;
            case Selection::GreaterOrEqual:
                in = v >= c;
                break;
            case Selection::Equal:
                in = v == c;
                break;
            default:
                in = v != c;
                break;
            }
            indices[kept] = i;
            kept += in ? 1 : 0;
        }
        m_slices->addAcrossSelected(m_ys[j], row, indices.data(), kept);
    }
    return true;
}

namespace {

// The sum from +0.0 and the count of the points of @p z (@p n) whose value passes
// @p Test against @p constant and is not NaN, in index order.
template <int Test>
void sumPassing(const double* z, qsizetype n, double constant, double& sum, std::int64_t& count)
{
    double s = sum;
    std::int64_t c = count;
    for (qsizetype k = 0; k < n; ++k) {
        const double v = z[k];
        const bool passes = Test == Selection::Less             ? v < constant
                            : Test == Selection::LessOrEqual    ? v <= constant
                            : Test == Selection::Greater        ? v > constant
                            : Test == Selection::GreaterOrEqual ? v >= constant
                            : Test == Selection::Equal          ? v == constant
                                                                : v != constant && v == v;
        if (passes) {
            s += v;
            ++c;
        }
    }
    sum = s;
    count = c;
}

} // namespace

bool MeasureRun::addChain(GridMeasure::Result& result)
{
    const CompiledExpression& range = m_rangeKernel.expression();
    double sum = 0.0;
    std::int64_t count = 0;
    if (range.reads(0) && !range.reads(1) && !range.reads(2)) {
        // A range of x alone: its columns in every row.
        const std::vector<std::int32_t> columns = selectedColumns();
        for (int j = 0; j < m_ny; ++j) {
            const double* row = m_zData + qsizetype(m_nx) * j;
            for (const std::int32_t i : columns) {
                const double v = row[i];
                if (v == v) {
                    sum += v;
                    ++count;
                }
            }
        }
    } else {
        const Selection threshold = zThreshold(range);
        const qsizetype n = qsizetype(m_nx) * m_ny;
        const double c = threshold.constant;
        switch (threshold.test) {
        case Selection::None:
            return false;
        case Selection::Less:
            sumPassing<Selection::Less>(m_zData, n, c, sum, count);
            break;
        case Selection::LessOrEqual:
            sumPassing<Selection::LessOrEqual>(m_zData, n, c, sum, count);
            break;
        case Selection::Greater:
            sumPassing<Selection::Greater>(m_zData, n, c, sum, count);
            break;
        case Selection::GreaterOrEqual:
            sumPassing<Selection::GreaterOrEqual>(m_zData, n, c, sum, count);
            break;
        case Selection::Equal:
            sumPassing<Selection::Equal>(m_zData, n, c, sum, count);
            break;
        case Selection::NotEqual:
            sumPassing<Selection::NotEqual>(m_zData, n, c, sum, count);
            break;
        }
    }
    result = m_wholeKept->finishSum(sum, count);
    leaveLastPoint();
    return true;
}

std::vector<std::int32_t> MeasureRun::selectedColumns()
{
    // Found block by block, as the range's kernel takes them.
    std::vector<double> selection(blockSize);
    std::vector<std::int32_t> columns;
    for (int first = 0; first < m_nx; first += blockSize) {
        const int n = std::min(blockSize, m_nx - first);
        const Operand inputs[3] = {Operand::of(m_xs.constData() + first), Operand::all(m_ys[0]),
                                   Operand::all(m_zData[0])};
        const Operand selected = m_rangeKernel.evaluate(inputs, n, selection.data());
        for (int k = 0; k < n; ++k) {
            if (selected.at(k) != 0)
                columns.push_back(first + k);
        }
    }
    return columns;
}

bool MeasureRun::bestOfGrid(MeasureStatistic::Kind statistic, double& value)
{
    const CompiledExpression& range = m_rangeKernel.expression();
    Selection threshold;
    // The runs of consecutive x indices every row takes, as pairs from, to.
    std::vector<std::int32_t> runs;
    if (range.reads(0) && !range.reads(1) && !range.reads(2)) {
        const std::vector<std::int32_t> columns = selectedColumns();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (k == 0 || columns[k] != columns[k - 1] + 1) {
                runs.push_back(columns[k]);
                runs.push_back(columns[k] + 1);
            } else {
                runs.back() = columns[k] + 1;
            }
        }
    } else {
        threshold = zThreshold(range);
        if (threshold.test == Selection::None)
            return false;
        runs = {0, m_nx};
    }
    const MeasureKernels::RowOperation operation = statistic == MeasureStatistic::Kind::Min
                                                       ? MeasureKernels::RowOperation::Min
                                                       : MeasureKernels::RowOperation::Max;
    value = MeasureKernels::bestOfRows(operation, m_zData, m_nx, m_ny, runs.data(),
                                       int(runs.size() / 2), threshold.test, threshold.constant);
    leaveLastPoint();
    return true;
}

void MeasureRun::walkEveryPoint(double firstRange)
{
    const bool rangeCompiled = m_rangeKernel.isCompiled();
    const bool valueCompiled = m_valueKernel.isCompiled();
    bool valueChecked = false;
    bool first = true;
    std::vector<double> values(static_cast<std::size_t>(m_nx), notANumber);
    std::vector<std::int32_t> indices(static_cast<std::size_t>(m_nx));
    for (int j = 0; j < m_ny; ++j) {
        int kept = 0;
        for (int i = 0; i < m_nx; ++i) {
            // The first point is set and its range evaluated already; an assignment in
            // the range may have changed its doubles since.
            if (!first) {
                m_x = m_xs[i];
                m_y = m_ys[j];
                m_z = m_zData[i + qsizetype(m_nx) * j];
            }
            const double selected = first           ? firstRange
                                    : rangeCompiled ? m_rangeKernel.evaluatePoint()
                                                    : m_range.Eval();
            first = false;
            if (selected == 0)
                continue;
            if (valueCompiled) {
                values[std::size_t(i)] = m_valueKernel.evaluatePoint();
            } else {
                values[std::size_t(i)] = m_value.Eval();
                if (!valueChecked) {
                    SingleResultCheck::require(m_value);
                    valueChecked = true;
                }
            }
            indices[std::size_t(kept++)] = i;
        }
        feed(j, 0, m_nx, values.data(), indices.data(), kept);
        endRow(j);
    }
}
