#ifndef TOLMARA_AVERAGINGRUN_H
#define TOLMARA_AVERAGINGRUN_H

#include <QVector>
#include <QtGlobal>

class DataGrid;

namespace mu {
class Parser;
struct SToken;
} // namespace mu

/**
 * One averaging run of the filter's range and value expressions over a data grid.
 *
 * The result is bit for bit that of the plain walk: slice by slice (per y value, or per
 * x value), set the point's x, y and z, evaluate the range expression at every point and
 * add the value expression at each point where the range is not zero, in ascending order
 * of the point's index within its slice. The run only evaluates each expression as often
 * as its result can change: an expression that reads nothing is evaluated once, one that
 * reads x only once per x value, one that reads y only once per y value, one that reads z
 * or both axes at every point (the value expression only at selected points), and the
 * value expression "z" is read straight from the grid after its first evaluation.
 *
 * Which variables an expression reads is taken from its parsed form. When that is not
 * certain (the expression assigns to a variable, names anything but x, y and z, uses a
 * conditional or string construct, calls a function defined as not optimisable, or
 * does not parse), the run falls back to the plain walk, so assignments act in exactly
 * the plain order and every error is raised at the plain walk's moment. The expression language's
 * functions are taken to be pure functions of their arguments; an operator that raises does so at
 * every evaluation, so at the first one, as in the plain walk.
 *
 * The run starts no thread and uses memory proportional to the axes. On success the
 * three bound doubles hold what the plain walk leaves in them: the last point's values.
 */
class AveragingRun
{
public:
    /** The slices of a run: the mean and the number of selected points of each. */
    struct Slices
    {
        /** The sum over the selected points divided by their count; 0.0 without any. */
        QVector<double> means;
        QVector<qint32> counts;
    };

    /**
     * A run of @p rangeParser and @p valueParser, whose variables x, y and z are bound
     * to @p x, @p y and @p z. The run writes those doubles before each evaluation.
     */
    AveragingRun(mu::Parser& rangeParser, mu::Parser& valueParser, double& x, double& y, double& z);

    /**
     * Averages over @p grid: one slice per x value when @p slicesPerX is set (a function
     * of x), otherwise one per y value. Errors of the parsers (mu::ParserError) pass on.
     */
    Slices run(const DataGrid& grid, bool slicesPerX);

    /** Whether the last run took the plain per-point walk. */
    bool walkedEveryPoint() const { return m_walkedEveryPoint; }

private:
    enum class Dependence
    {
        Unknown,
        Constant,
        OnX,
        OnY,
        OnPoint
    };
    struct Analysis
    {
        Dependence dependence = Dependence::Unknown;
        bool isZ = false;
    };

    Analysis analyse(mu::Parser& parser) const;
    static bool isVolatile(const mu::Parser& parser, const mu::SToken& call);
    void walkEveryPoint();
    void runSeparable(Dependence range, const Analysis& value);
    void runPointRange(const Analysis& value);
    double valueAt(int xIndex, int yIndex, Dependence value, bool isZ);
    template <typename Value> void addRow(int yIndex, const QVector<int>& selectedX, Value value);
    void setPoint(int xIndex, int yIndex);
    void leaveLastPoint();

    mu::Parser& m_range;
    mu::Parser& m_value;
    double& m_x;
    double& m_y;
    double& m_z;

    // State of the current run.
    QVector<double> m_xs;
    QVector<double> m_ys;
    const double* m_zData = nullptr;
    int m_nx = 0;
    int m_ny = 0;
    bool m_perX = false;
    QVector<double> m_sums;
    QVector<qint32> m_counts;

    // Values of the value expression kept while they cannot change.
    bool m_valueEvaluated = false;
    double m_constantValue = 0;
    QVector<double> m_valuePerX;
    QVector<char> m_valuePerXReady;
    int m_valueRow = -1;
    double m_valueOfRow = 0;

    bool m_walkedEveryPoint = false;
};

#endif
