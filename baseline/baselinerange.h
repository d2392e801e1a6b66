#ifndef TOLMARA_BASELINERANGE_H
#define TOLMARA_BASELINERANGE_H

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
 * The points of a grid that a baseline's range expression selects: where it is not zero
 * (NaN included), the fit may use the point.
 *
 * The expression sees x, y and z of the point and every variable of the table by name:
 * a single value as it is, a function of y (row) at the point's y index, a function of
 * x (col) at its x index; names the language cannot hold as a variable are not offered.
 * Before the walk it is checked by one evaluation at the first point, so an error is
 * raised even where the grid would never evaluate it, and every variable it uses is
 * checked for the length of its axis. Errors are mu::ParserError.
 *
 * The walk evaluates a block of points of one row at a time (BlockKernel); an expression
 * that assigns, point by point by the kernel, and one the kernel cannot follow, by the
 * parser.
 */
class BaselineRange
{
public:
    /**
     * A range evaluated by @p range; its variables are bound anew: x, y and z to @p x,
     * @p y, @p z, the table's to doubles kept in @p variableSlots, which must live as
     * long as the parser keeps these bindings.
     */
    BaselineRange(mu::Parser& range, double& x, double& y, double& z,
                  std::map<std::string, double>& variableSlots);

    /** Binds and checks as described above, without walking the grid. */
    void check(const DataGrid& grid, const VariableMap& variables);
    /**
     * Checks, then returns whether the range may leave points out: false for a constant
     * that is not zero (every point selected; @p selected is left alone), else true
     * with @p selected holding one flag per point in the order of the z values.
     */
    bool select(const DataGrid& grid, const VariableMap& variables,
                std::vector<unsigned char>* selected);
    /**
     * As select(), for the points of one slice only: the row of the y value at @p index
     * when @p alongX, else the column of the x value at @p index, one flag per point of
     * the slice in the grid's order, each the flag select() gives that point. @p index
     * must lie within the grid.
     */
    bool selectSlice(const DataGrid& grid, const VariableMap& variables, bool alongX, int index,
                     std::vector<unsigned char>* selected);

private:
    struct Input
    {
        double* slot;
        Variable::Kind kind;
        const double* values;
    };

    void bind(const DataGrid& grid, const VariableMap& variables);
    void setPoint(int i, int j);
    // Compiles the range for the walk; false where it is a constant that is not zero.
    bool prepare(bool* compiled);
    // The flags of the @p n points from (@p first, @p j) on through the block kernel.
    void selectBlock(int first, int j, int n, unsigned char* flags,
                     std::vector<BlockKernel::Operand>& operands, std::vector<double>& buffer);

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
    std::vector<QVector<double>> m_keep; // the table's values, kept while the walk reads them
    BlockKernel m_kernel;
};

#endif
