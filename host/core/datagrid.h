#ifndef TOLMARA_DATAGRID_H
#define TOLMARA_DATAGRID_H

#include "tolmaracore_export.h"

#include <QString>
#include <QVector>

/**
 * A read-only 2-D data grid: x values, y values and one z value per (x, y) pair,
 * stored x fastest.
 */
class TOLMARACORE_EXPORT DataGrid
{
public:
    DataGrid() = default;
    /**
     * Throws std::invalid_argument when @p z does not hold x count × y count values.
     */
    DataGrid(QVector<double> x, QVector<double> y, QVector<double> z);

    /**
     * A grid whose z values are read from @p z, x fastest, without copying them: the
     * x count × y count doubles at @p z must stay unchanged and alive for as long as
     * the grid or any copy of it is in use. Throws std::invalid_argument when @p z is
     * null while both axes hold values.
     */
    static DataGrid view(QVector<double> x, QVector<double> y, const double* z);

    /**
     * @p count doubles not yet written, for z values that the caller writes, every one,
     * before the grid is made: a grid computed point by point is written once, not first
     * filled with zeros. Throws std::bad_alloc when the memory cannot be had.
     */
    static QVector<double> unwrittenValues(qsizetype count);

    /** A copy of the x axis. */
    QVector<double> xValues() const { return m_x; }
    /** A copy of the y axis. */
    QVector<double> yValues() const { return m_y; }

    /**
     * The z value at (xIndex, yIndex). Each index is clamped into its axis: below 0
     * reads 0, at or past the axis's count reads count − 1. NaN on a grid with an
     * empty axis.
     */
    double value(int xIndex, int yIndex) const;

    int xCount() const { return int(m_x.size()); }
    int yCount() const { return int(m_y.size()); }
    /** The z values, x fastest: z(i, j) is zData()[i + xCount() * j]. */
    const double* zData() const { return m_z.constData(); }
    const QVector<double>& zValues() const { return m_z; }

    /**
     * Optional names of the axes (a quantity, perhaps with its unit, as the file named
     * it); empty when the source gave none.
     */
    QString xName() const { return m_xName; }
    QString yName() const { return m_yName; }
    void setAxisNames(const QString& xName, const QString& yName)
    {
        m_xName = xName;
        m_yName = yName;
    }

private:
    QVector<double> m_x;
    QVector<double> m_y;
    QVector<double> m_z;
    QString m_xName;
    QString m_yName;
};

#endif
