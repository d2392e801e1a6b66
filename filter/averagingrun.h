#ifndef TOLMARA_AVERAGINGRUN_H
#define TOLMARA_AVERAGINGRUN_H

#include "blockkernel.h"
#include "compiledexpression.h"

#include <QVector>
#include <QtGlobal>

#include <vector>

class DataGrid;

/**
 * One averaging run of the filter's range and value expressions over a data grid.
 *
 * The result is bit for bit that of the plain walk: slice by slice (per y value, or per
 * x value), set the point's x, y and z, evaluate the range expression at every point and
 * add the value expression at each point where the range is not zero, in ascending order
 * of the point's index within its slice. Errors are those of the plain walk, raised at
 * the same point of the run.
 *
 * The range expression is evaluated at the first point by the parser itself, which parses
 * it there, as the plain walk does; the value expression is parsed without evaluating it.
 * From their parsed forms the run then evaluates both over blocks of points
 * (BlockKernel), and each expression only as often as its result can change: a range
 * that reads x only once per x value, one that reads y only once per y value, one that
 * reads nothing once; a range that reads z, or both x and y, at every point. The value is
 * evaluated at the selected points only, once per x value when it reads x alone. A range
 * "a and b" whose a reads no z (a band, say, guarded by "z == z") is evaluated only in the
 * rows and between the first and last x where a is not zero: elsewhere "and" gives zero
 * whatever b gives, and b has no side effects, since the range assigns nothing. The
 * slices are summed several at once, each in its own ascending order, so every sum is the
 * plain walk's double: vectorised (SliceSums), each vector lane one slice, sixteen rows
 * at a time, side by side for slices per y and in one pass for slices per x.
 *
 * When the parsed form cannot be followed so (an assignment, a name other than x, y and
 * z, several results, a function defined as not optimisable, a syntax error), the run
 * takes the plain walk, so assignments act in exactly the plain order and every error is
 * raised at the plain walk's moment; an expression the kernel compiled (one that assigns)
 * is then evaluated point by point by the kernel, any other by its parser. The expression
 * language's functions are taken to be pure functions of their arguments; an operator that raises
 * does so at every evaluation, so at the first one, as in the plain walk.
 *
 * The run starts no thread and uses memory proportional to the axes plus a few blocks. On
 * success the three bound doubles hold what the plain walk leaves in them: the last
 * point's values.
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
        /**
         * For slices per y: the selected points of each slice whose value is NaN, counted
         * only in the slices whose sum came out NaN (a NaN value makes its sum NaN), from
         * the values the run added. Empty for slices per x and for the plain walk.
         */
        QVector<qint32> nanCounts;
    };

    /** Points evaluated at once along a row. */
    static constexpr int blockSize = BlockKernel::blockSize;
    /** Rows summed at once: slices per y side by side, slices per x in one pass. */
    static constexpr int rowsAtOnce = 16;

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

    // The kernels' inputs.
    static constexpr int xInput = 0;
    static constexpr int yInput = 1;
    static constexpr int zInput = 2;

    /** A value of the form z op c, c op z or z op z, op being +, -, * or /. */
    struct ZOperation
    {
        CompiledExpression::Opcode opcode = CompiledExpression::Opcode::Add;
        int shape = 0; ///< 0: z op c, 1: c op z, 2: z op z
        double constant = 0;
    };
    static bool operationOnZ(const CompiledExpression& expression, ZOperation& form);
    /** Whether the last step is a comparison, which can then be made where z is added. */
    static bool endsInComparison(const CompiledExpression& expression);

    static Dependence dependenceOf(const BlockKernel& kernel);
    bool compileValue();
    void walkEveryPoint(double firstRange);

    // A range that reads x only, y only or nothing.
    void runSeparable(Dependence range, double firstRange);
    bool selectSeparable(Dependence range, double firstRange);
    void gatherSelectedX();
    void prepareValueLines();
    void prefetchSelected(int index) const;
    void valuesOfRow(int j, double* out);
    void valuesOfRows(int g, int group, double* out);
    const double* valueLine(int index, int slot);
    void addSlicesPerY();
    void addSlicesPerX();

    // A range that reads z, or x and y.
    void runPointRange(double firstRange);
    bool narrowPointRange();
    void addSelectedRows(const int* rows, const double* const* ranges, const double* const* values,
                         int group, int n, double* groupSums, qint32* groupCounts);
    bool addCompared(const int* rows, int i0, int n, double* leftBlocks, double* rightBlocks,
                     double* groupSums, qint32* groupCounts);

    void evaluateOver(BlockKernel& kernel, BlockKernel::Operand x, BlockKernel::Operand y,
                      BlockKernel::Operand z, int count, const double* first, double* out);
    double scaledMean(int slice, qint32 count, double plainMean);
    void setPoint(int xIndex, int yIndex);
    void leaveLastPoint();

    mu::Parser& m_range;
    mu::Parser& m_value;
    double& m_x;
    double& m_y;
    double& m_z;
    const std::vector<double*> m_inputs; // the kernels' inputs: x, y and z
    BlockKernel m_rangeBlock;
    BlockKernel m_valueBlock;

    // State of the current run.
    QVector<double> m_xs;
    QVector<double> m_ys;
    const double* m_zData = nullptr;
    int m_nx = 0;
    int m_ny = 0;
    bool m_perX = false;
    QVector<double> m_sums;
    QVector<qint32> m_counts;
    QVector<qint32> m_nanCounts;

    // The selection of a separable range: x indices, and y indices.
    bool m_separable = false;
    std::vector<int> m_selectedX;
    std::vector<int> m_selectedRows;
    // The selected x: their number, the first, whether they are one run, and gathered
    // (x, and a block of a row's z) when they are not.
    int m_columns = 0;
    int m_firstX = 0;
    bool m_contiguous = false;
    std::vector<double> m_gatheredX;
    std::vector<double> m_gatheredZ;
    // How the value's lines are made: z itself or one operation on z (direct, fused),
    // per row, several short rows to a block (batched).
    ZOperation m_onZ;
    bool m_fused = false;
    bool m_direct = false;
    bool m_perRow = false;
    bool m_batched = false;
    std::vector<double> m_lines;
    std::vector<double> m_batch; // x, y and z of a batch, a block each

    // The rows, and the x from m_windowBegin to before m_windowEnd, where a point range
    // is evaluated.
    std::vector<int> m_pointRows;
    int m_windowBegin = 0;
    int m_windowEnd = 0;

    bool m_walkedEveryPoint = false;
};

#endif
