#include "datagrid.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

DataGrid::DataGrid(QVector<double> x, QVector<double> y, QVector<double> z)
    : m_x(std::move(x)), m_y(std::move(y)), m_z(std::move(z))
{
    const qint64 expected = qint64(m_x.size()) * qint64(m_y.size());
    if (qint64(m_z.size()) != expected)
        throw std::invalid_argument("data grid: " + std::to_string(m_z.size()) +
                                    " z values given for " + std::to_string(m_x.size()) +
                                    " x values by " + std::to_string(m_y.size()) +
                                    " y values (expected " + std::to_string(expected) + ")");
}

DataGrid DataGrid::view(QVector<double> x, QVector<double> y, const double* z)
{
    const qint64 count = qint64(x.size()) * qint64(y.size());
    if (count > 0 && !z)
        throw std::invalid_argument("data grid: no z values given for " + std::to_string(x.size()) +
                                    " x values by " + std::to_string(y.size()) + " y values");
    // Raw data is shared, never owned: reading does not copy it, and the grid only reads.
    // (QList::fromRawData is public from Qt 6.5 on; this is the same construction.)
    QVector<double> values(
        QArrayDataPointer<double>::fromRawData(count > 0 ? z : nullptr, qsizetype(count)));
    return DataGrid(std::move(x), std::move(y), std::move(values));
}

QVector<double> DataGrid::unwrittenValues(qsizetype count)
{
    if (count <= 0)
        return QVector<double>();
    // Allocated as QVector allocates, its size set without writing the values (as
    // QList::resizeForOverwrite does from Qt 6.8 on).
    QArrayDataPointer<double> values(QTypedArrayData<double>::allocate(count));
    if (!values.data())
        throw std::bad_alloc();
    values.size = count;
#ifdef __linux__
    // Large pages for a large grid, as numpy asks for its arrays: the first write costs a
    // fault per 2 MiB instead of per 4 KiB, which otherwise takes most of the time of
    // making a grid.
    const std::size_t bytes = std::size_t(count) * sizeof(double);
    const std::size_t huge = std::size_t(2) << 20;
    if (bytes >= 4 * huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(values.data());
        const std::uintptr_t first = (address + huge - 1) & ~(huge - 1);
        const std::uintptr_t last = (address + bytes) & ~(huge - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return QVector<double>(std::move(values));
}

double DataGrid::value(int xIndex, int yIndex) const
{
    const int nx = xCount();
    const int ny = yCount();
    if (nx == 0 || ny == 0)
        return std::numeric_limits<double>::quiet_NaN();
    xIndex = xIndex < 0 ? 0 : (xIndex >= nx ? nx - 1 : xIndex);
    yIndex = yIndex < 0 ? 0 : (yIndex >= ny ? ny - 1 : yIndex);
    return m_z[qsizetype(xIndex) + qsizetype(nx) * qsizetype(yIndex)];
}
