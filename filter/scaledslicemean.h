#ifndef TOLMARA_SCALEDSLICEMEAN_H
#define TOLMARA_SCALEDSLICEMEAN_H

#include <QVector>
#include <QtGlobal>

class DataGrid;

namespace mu {
class Parser;
} // namespace mu

/**
 * The mean of a slice whose sum overflowed although every value summed was finite: two
 * values of 1.7976931348623157e308 sum to inf, yet their mean is that number. The slice
 * is walked again point by point with each value scaled down by a power of two no smaller
 * than the slice's count, so that no partial sum can overflow; the mean is scaled back at
 * the end (scaling by a power of two is exact). Only such slices are taken again; every
 * other slice keeps the sum of the plain walk, bit for bit.
 */
class ScaledSliceMean
{
public:
    /** Walks with @p rangeParser and @p valueParser, bound to @p x, @p y and @p z. */
    ScaledSliceMean(mu::Parser& rangeParser, mu::Parser& valueParser, double& x, double& y,
                    double& z);

    /**
     * The mean of slice @p slice of @p grid (per x value when @p slicesPerX is set,
     * otherwise per y value) of @p count selected points, whose plain mean was
     * @p plainMean. Returns @p plainMean when it is finite, and when a summed value is
     * not finite (then inf or NaN is the true outcome). The bound doubles are left as
     * they were.
     */
    double mean(const DataGrid& grid, bool slicesPerX, int slice, qint32 count, double plainMean);

    /**
     * The weighted mean of slice @p means by their @p counts, as plain (sum of count times
     * mean, divided by the total count) unless @p plainMean is not finite while every mean
     * is: then it is computed again with scaled terms.
     */
    static double weightedMean(const QVector<double>& means, const QVector<qint32>& counts,
                               double plainMean);

private:
    mu::Parser& m_range;
    mu::Parser& m_value;
    double& m_x;
    double& m_y;
    double& m_z;
};

#endif
