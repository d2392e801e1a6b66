#include "scaledslicemean.h"

#include "datagrid.h"

#include <muParser.h>

#include <cmath>

namespace {

// The exponent k of the smallest power of two 2^k that is not below @p count.
int scaleFor(double count)
{
    int exponent = 0;
    const double fraction = std::frexp(count, &exponent); // count = fraction * 2^exponent
    return fraction == 0.5 ? exponent - 1 : exponent;
}

} // namespace

ScaledSliceMean::ScaledSliceMean(mu::Parser& rangeParser, mu::Parser& valueParser, double& x,
                                 double& y, double& z)
    : m_range(rangeParser), m_value(valueParser), m_x(x), m_y(y), m_z(z)
{
}

double ScaledSliceMean::mean(const DataGrid& grid, bool slicesPerX, int slice, qint32 count,
                             double plainMean)
{
    if (std::isfinite(plainMean) || count <= 0)
        return plainMean;
    const double keptX = m_x;
    const double keptY = m_y;
    const double keptZ = m_z;
    const int scale = scaleFor(double(count));
    const QVector<double>& xs = grid.xValues();
    const QVector<double>& ys = grid.yValues();
    const int inner = int(slicesPerX ? ys.size() : xs.size());
    double scaledSum = 0.0;
    bool finite = true;
    if (slicesPerX)
        m_x = xs[slice];
    else
        m_y = ys[slice];
    for (int i = 0; i < inner && finite; ++i) {
        const int xIndex = slicesPerX ? slice : i;
        const int yIndex = slicesPerX ? i : slice;
        if (slicesPerX)
            m_y = ys[i];
        else
            m_x = xs[i];
        m_z = grid.value(xIndex, yIndex);
        if (m_range.Eval() != 0) {
            const double value = m_value.Eval();
            finite = std::isfinite(value);
            scaledSum += std::ldexp(value, -scale);
        }
    }
    m_x = keptX;
    m_y = keptY;
    m_z = keptZ;
    if (!finite)
        return plainMean;
    return std::ldexp(scaledSum / count, scale);
}

double ScaledSliceMean::weightedMean(const QVector<double>& means, const QVector<qint32>& counts,
                                     double plainMean)
{
    if (std::isfinite(plainMean))
        return plainMean;
    qint64 total = 0;
    for (int s = 0; s < means.size(); ++s) {
        if (!std::isfinite(means[s]))
            return plainMean;
        total += counts[s];
    }
    if (total <= 0)
        return plainMean;
    const int scale = scaleFor(double(total));
    double scaled = 0.0;
    for (int s = 0; s < means.size(); ++s)
        scaled += double(counts[s]) * std::ldexp(means[s], -scale);
    return std::ldexp(scaled / double(total), scale);
}
