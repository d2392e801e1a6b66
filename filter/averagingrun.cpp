#include "averagingrun.h"

#include "datagrid.h"
#include "scaledslicemean.h"
#include "singleresultcheck.h"

#include <muParser.h>

#include <utility>

AveragingRun::AveragingRun(mu::Parser& rangeParser, mu::Parser& valueParser, double& x, double& y,
                           double& z)
    : m_range(rangeParser), m_value(valueParser), m_x(x), m_y(y), m_z(z)
{
}

AveragingRun::Slices AveragingRun::run(const DataGrid& grid, bool slicesPerX)
{
    m_xs = grid.xValues();
    m_ys = grid.yValues();
    m_zData = grid.zData();
    m_nx = int(m_xs.size());
    m_ny = int(m_ys.size());
    m_perX = slicesPerX;
    const int sliceCount = m_perX ? m_nx : m_ny;
    m_sums = QVector<double>(sliceCount, 0.0);
    m_counts = QVector<qint32>(sliceCount, 0);
    m_valueEvaluated = false;
    m_valuePerX.clear();
    m_valuePerXReady.clear();
    m_valueRow = -1;

    const Analysis range = analyse(m_range);
    const Analysis value = analyse(m_value);
    m_walkedEveryPoint =
        range.dependence == Dependence::Unknown || value.dependence == Dependence::Unknown;
    if (m_walkedEveryPoint) {
        walkEveryPoint();
    } else {
        if (m_nx > 0 && m_ny > 0) {
            if (range.dependence == Dependence::OnPoint)
                runPointRange(value);
            else
                runSeparable(range.dependence, value);
        }
        leaveLastPoint();
    }

    // A sum that overflowed while every summed value was finite is taken again, scaled.
    ScaledSliceMean scaled(m_range, m_value, m_x, m_y, m_z);
    for (int s = 0; s < sliceCount; ++s) {
        if (m_counts[s] != 0)
            m_sums[s] = scaled.mean(grid, m_perX, s, m_counts[s], m_sums[s] / m_counts[s]);
    }

    Slices slices{std::move(m_sums), std::move(m_counts)};
    m_valuePerX.clear();
    m_valuePerXReady.clear();
    m_xs.clear();
    m_ys.clear();
    m_zData = nullptr;
    return slices;
}

AveragingRun::Analysis AveragingRun::analyse(mu::Parser& parser) const
{
    Analysis analysis;
    bool readsX = false;
    bool readsY = false;
    bool readsZ = false;
    try {
        // Parses the expression without evaluating it; the next evaluation parses afresh.
        const mu::varmap_type& usedVariables = parser.GetUsedVar();
        // Several results: the plain walk raises the error at the first evaluation.
        if (parser.GetNumResults() > 1)
            return analysis;
        for (const auto& used : usedVariables) {
            if (used.second != &m_x && used.second != &m_y && used.second != &m_z)
                return analysis;
        }
        const mu::ParserByteCode& code = parser.GetByteCode();
        const mu::SToken* tokens = code.GetBase();
        const std::size_t size = code.GetSize();
        for (std::size_t t = 0; t < size; ++t) {
            switch (tokens[t].Cmd) {
            case mu::cmVAR:
            case mu::cmVARPOW2:
            case mu::cmVARPOW3:
            case mu::cmVARPOW4:
            case mu::cmVARMUL: {
                const double* variable = tokens[t].Val.ptr;
                if (variable == &m_x)
                    readsX = true;
                else if (variable == &m_y)
                    readsY = true;
                else if (variable == &m_z)
                    readsZ = true;
                else
                    return analysis;
                break;
            }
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
            case mu::cmPOW:
            case mu::cmLAND:
            case mu::cmLOR:
            case mu::cmVAL:
            case mu::cmEND:
                break;
            case mu::cmFUNC:
                if (isVolatile(parser, tokens[t]))
                    return analysis;
                break;
            default:
                // Assignments write the shared doubles, conditionals may skip an operator
                // that raises: only the plain walk has the right order for those.
                return analysis;
            }
        }
        analysis.isZ = size == 2 && tokens[0].Cmd == mu::cmVAR && tokens[0].Val.ptr == &m_z;
    } catch (const mu::ParserError&) {
        // The plain walk raises this, or the evaluation's own error, at the right moment.
        return analysis;
    }
    if (readsZ || (readsX && readsY))
        analysis.dependence = Dependence::OnPoint;
    else if (readsX)
        analysis.dependence = Dependence::OnX;
    else if (readsY)
        analysis.dependence = Dependence::OnY;
    else
        analysis.dependence = Dependence::Constant;
    return analysis;
}

bool AveragingRun::isVolatile(const mu::Parser& parser, const mu::SToken& call)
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

void AveragingRun::walkEveryPoint()
{
    const QVector<double>& outer = m_perX ? m_xs : m_ys;
    const QVector<double>& inner = m_perX ? m_ys : m_xs;
    double& outerVariable = m_perX ? m_x : m_y;
    double& innerVariable = m_perX ? m_y : m_x;
    const qsizetype outerStride = m_perX ? 1 : m_nx;
    const qsizetype innerStride = m_perX ? m_nx : 1;
    double* sums = m_sums.data();
    qint32* counts = m_counts.data();
    // An expression of several results is refused at its first evaluation, which
    // parses it, as a syntax error would be.
    bool rangeChecked = false;
    bool valueChecked = false;
    for (int o = 0; o < outer.size(); ++o) {
        outerVariable = outer[o];
        // Indexed from the start: with an empty axis there is no z data to point into.
        for (int i = 0; i < inner.size(); ++i) {
            innerVariable = inner[i];
            m_z = m_zData[outerStride * o + innerStride * i];
            const double selected = m_range.Eval();
            if (!rangeChecked) {
                SingleResultCheck::require(m_range);
                rangeChecked = true;
            }
            if (selected != 0) {
                counts[o] += 1;
                sums[o] += m_value.Eval();
                if (!valueChecked) {
                    SingleResultCheck::require(m_value);
                    valueChecked = true;
                }
            }
        }
    }
}

void AveragingRun::runSeparable(Dependence range, const Analysis& value)
{
    // The x indices that the range selects; with a range on y alone, every x of a row
    // whose y the range selects.
    QVector<int> selectedX;
    selectedX.reserve(m_nx);
    if (range == Dependence::OnX) {
        for (int i = 0; i < m_nx; ++i) {
            setPoint(i, 0);
            if (m_range.Eval() != 0)
                selectedX.append(i);
        }
    } else {
        if (range == Dependence::Constant) {
            setPoint(0, 0);
            if (m_range.Eval() == 0)
                return;
        }
        for (int i = 0; i < m_nx; ++i)
            selectedX.append(i);
    }
    if (selectedX.isEmpty())
        return;

    const int first = selectedX.first();
    for (int j = 0; j < m_ny; ++j) {
        if (range == Dependence::OnY) {
            setPoint(0, j);
            if (m_range.Eval() == 0)
                continue;
        }
        const double* row = m_zData + qsizetype(m_nx) * j;
        if (value.isZ) {
            if (!m_valueEvaluated) {
                setPoint(first, j);
                m_value.Eval(); // raises what the expression raises; its result is z
                m_valueEvaluated = true;
            }
            addRow(j, selectedX, [row](int i) { return row[i]; });
            continue;
        }
        switch (value.dependence) {
        case Dependence::Constant: {
            if (!m_valueEvaluated) {
                setPoint(first, j);
                m_constantValue = m_value.Eval();
                m_valueEvaluated = true;
            }
            const double constant = m_constantValue;
            addRow(j, selectedX, [constant](int) { return constant; });
            break;
        }
        case Dependence::OnX: {
            if (!m_valueEvaluated) {
                // The selection is the same in every row, so one row fills the cache.
                m_valuePerX = QVector<double>(m_nx, 0.0);
                for (int i : selectedX) {
                    setPoint(i, j);
                    m_valuePerX[i] = m_value.Eval();
                }
                m_valueEvaluated = true;
            }
            const double* perX = m_valuePerX.constData();
            addRow(j, selectedX, [perX](int i) { return perX[i]; });
            break;
        }
        case Dependence::OnY: {
            setPoint(first, j);
            const double ofRow = m_value.Eval();
            addRow(j, selectedX, [ofRow](int) { return ofRow; });
            break;
        }
        default:
            addRow(j, selectedX, [this, row, j](int i) {
                m_x = m_xs[i];
                m_y = m_ys[j];
                m_z = row[i];
                return m_value.Eval();
            });
            break;
        }
    }
}

void AveragingRun::runPointRange(const Analysis& value)
{
    double* sums = m_sums.data();
    qint32* counts = m_counts.data();
    const double* xs = m_xs.constData();
    for (int j = 0; j < m_ny; ++j) {
        const double* row = m_zData + qsizetype(m_nx) * j;
        m_y = m_ys[j];
        for (int i = 0; i < m_nx; ++i) {
            m_x = xs[i];
            m_z = row[i];
            if (m_range.Eval() == 0)
                continue;
            const double v =
                value.isZ && m_valueEvaluated ? row[i] : valueAt(i, j, value.dependence, value.isZ);
            const int s = m_perX ? i : j;
            sums[s] += v;
            counts[s] += 1;
        }
    }
}

double AveragingRun::valueAt(int xIndex, int yIndex, Dependence value, bool isZ)
{
    switch (isZ ? Dependence::OnPoint : value) {
    case Dependence::Constant:
        if (!m_valueEvaluated) {
            setPoint(xIndex, yIndex);
            m_constantValue = m_value.Eval();
            m_valueEvaluated = true;
        }
        return m_constantValue;
    case Dependence::OnX:
        if (m_valuePerXReady.isEmpty()) {
            m_valuePerX = QVector<double>(m_nx, 0.0);
            m_valuePerXReady = QVector<char>(m_nx, 0);
        }
        if (!m_valuePerXReady[xIndex]) {
            setPoint(xIndex, yIndex);
            m_valuePerX[xIndex] = m_value.Eval();
            m_valuePerXReady[xIndex] = 1;
        }
        return m_valuePerX[xIndex];
    case Dependence::OnY:
        if (m_valueRow != yIndex) {
            setPoint(xIndex, yIndex);
            m_valueOfRow = m_value.Eval();
            m_valueRow = yIndex;
        }
        return m_valueOfRow;
    default: {
        setPoint(xIndex, yIndex);
        const double v = m_value.Eval();
        m_valueEvaluated = true;
        return v;
    }
    }
}

template <typename Value>
void AveragingRun::addRow(int yIndex, const QVector<int>& selectedX, Value value)
{
    // Each slice adds its points in ascending order of their index within the slice,
    // as the plain walk does: a row's points in x order, a column's in row order.
    if (m_perX) {
        double* sums = m_sums.data();
        qint32* counts = m_counts.data();
        for (int i : selectedX) {
            sums[i] += value(i);
            counts[i] += 1;
        }
    } else {
        double sum = m_sums[yIndex];
        for (int i : selectedX)
            sum += value(i);
        m_sums[yIndex] = sum;
        m_counts[yIndex] += qint32(selectedX.size());
    }
}

void AveragingRun::setPoint(int xIndex, int yIndex)
{
    m_x = m_xs[xIndex];
    m_y = m_ys[yIndex];
    m_z = m_zData[xIndex + qsizetype(m_nx) * yIndex];
}

void AveragingRun::leaveLastPoint()
{
    // The plain walk sets the outer variable for every slice, and the inner variable
    // and z only for points that exist.
    if (m_nx > 0 && m_ny > 0)
        setPoint(m_nx - 1, m_ny - 1);
    else if (m_perX && m_nx > 0)
        m_x = m_xs.last();
    else if (!m_perX && m_ny > 0)
        m_y = m_ys.last();
}
