#ifndef TOLMARA_TRANSFORMRUN_H
#define TOLMARA_TRANSFORMRUN_H

#include "blockkernel.h"
#include "datagrid.h"
#include "variablemap.h"

#include <QString>
#include <QVector>

#include <map>
#include <string>
#include <vector>

namespace mu {
class Parser;
}

/**
 * One run of a transform over a data grid: at every point, in the order of the stored
 * z values (x fastest), the range expression is evaluated, and where it is not zero
 * the formula gives the point's new z; elsewhere z stays.
 *
 * Both expressions see x, y and z of the point and every variable of the table by
 * name: a single value as it is, a function of y (row) at the point's y index, a
 * function of x (col) at its x index. Names the expression language cannot hold as a
 * variable (not a name, or a word of the language, or x, y or z) are not offered.
 *
 * Before the walk both expressions are checked by one evaluation, so an error in
 * either is raised even when the range selects no point, and every variable they use
 * is checked for the length of its axis. Errors are mu::ParserError and leave the
 * grid alone.
 *
 * Expressions of pure steps are evaluated a block of points at a time (BlockKernel),
 * with the same results to the bit; those that assign point by point by the kernel, and
 * the few it cannot follow point by point by the parser.
 */
class TransformRun
{
public:
    /**
     * A run of @p formula and @p range. The parsers' variables are bound anew: x, y and
     * z to @p x, @p y, @p z, the table's variables to doubles kept in @p variableSlots, which
     * must live as long as the parsers keep these bindings.
     */
    TransformRun(mu::Parser& formula, mu::Parser& range, double& x, double& y, double& z,
                 std::map<std::string, double>& variableSlots);

    /** Binds and checks as described above, without walking the grid. */
    void check(const DataGrid& grid, const VariableMap& variables);
    /** Checks, then walks the grid and returns the new grid (same axes). */
    DataGrid run(const DataGrid& grid, const VariableMap& variables);

    /** Whether the last run evaluated point by point. */
    bool walkedEveryPoint() const { return m_walkedEveryPoint; }

private:
    // A table variable the expressions read: where its values are and how they vary.
    struct Input
    {
        double* slot;
        Variable::Kind kind;
        const double* values;
    };

    void bind(const DataGrid& grid, const VariableMap& variables);
    void setPoint(int i, int j);
    void walkEveryPoint(double* out);
    void walkInBlocks(double* out);
    bool compileKernels();

    mu::Parser& m_formula;
    mu::Parser& m_range;
    double& m_x;
    double& m_y;
    double& m_z;
    std::map<std::string, double>& m_slots;

    QVector<double> m_xs;
    QVector<double> m_ys;
    const double* m_zData = nullptr;
    int m_nx = 0;
    int m_ny = 0;
    std::vector<Input> m_inputs;
    std::vector<QVector<double>> m_keep; // the table's values, kept while the run reads them
    bool m_readsX = false;
    bool m_readsY = false;
    BlockKernel m_rangeKernel;
    BlockKernel m_formulaKernel;
    bool m_walkedEveryPoint = false;
};

#endif
