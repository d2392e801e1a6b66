#ifndef TOLMARA_HEATMAPAXIS_H
#define TOLMARA_HEATMAPAXIS_H

#include <QVector>

/**
 * One axis of the heat map on the scale of its values: each value's cell reaches half-way
 * to its neighbours (the first and the last as far out as half-way to a neighbour's
 * mirror), and positions along the axis are fractions of the whole extent, 0 at the
 * lowest edge and 1 at the highest, linear in the values.
 *
 * The values are kept scaled by a power of two (exactly), so that the cells of values
 * near the largest double do not overflow and those of denormals keep their width.
 */
class HeatMapAxis
{
public:
    HeatMapAxis() = default;
    explicit HeatMapAxis(const QVector<double>& values);

    int count() const { return int(m_order.size()); }
    /** The grid index of the @p k-th cell in ascending order of the values. */
    int gridIndex(int k) const { return m_order[k]; }
    /** The place (ascending order) of grid index @p index, or -1. */
    int placeOf(int index) const;
    /** The value of the @p k-th cell in ascending order. */
    double sortedValue(int k) const { return m_values[k]; }
    /** The cell (ascending order) at @p fraction of the extent; -1 outside it. */
    int cellAt(double fraction) const;
    /** The fractions where the @p k-th cell begins and ends. */
    double cellLow(int k) const;
    double cellHigh(int k) const;
    /** Where @p value lies, as a fraction of the extent (outside [0, 1] beyond it). */
    double fractionOf(double value) const;
    /** The value at @p fraction of the extent, within the finite doubles. */
    double valueAt(double fraction) const;
    /** The narrowest cell that has a width, as a fraction of the extent (1 for none). */
    double narrowestCell() const { return m_narrowest; }

private:
    QVector<int> m_order;
    QVector<double> m_values;
    // The cells' edges scaled by 2^-m_exponent, ascending, one more than the values.
    QVector<double> m_edges;
    int m_exponent = 0;
    double m_narrowest = 1;
};

#endif
