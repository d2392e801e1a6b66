#include "netcdfgridwriter.h"

#include "datagrid.h"
#include "safesave.h"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <cstdlib>

namespace {

// Gives the coordinate variable @p variable the axis's name, when there is one.
int putName(int file, int variable, const QString& name)
{
    if (name.isEmpty())
        return NC_NOERR;
    const QByteArray text = name.toUtf8();
    return nc_put_att_text(file, variable, "long_name", size_t(text.size()), text.constData());
}

} // namespace

bool NetcdfGridWriter::toBytes(const DataGrid& grid, QByteArray* bytes, QString* reason)
{
    if (grid.xCount() == 0 || grid.yCount() == 0) {
        *reason = QStringLiteral("a grid without x or y values cannot be written as NetCDF");
        return false;
    }
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    int status = NC_NOERR;
    const auto step = [&status](int result) {
        if (status == NC_NOERR)
            status = result;
    };
    int file = -1;
    step(nc_create_mem("grid.nc", NC_64BIT_OFFSET, 0, &file));
    if (status != NC_NOERR) {
        *reason = QString::fromLocal8Bit(nc_strerror(status));
        return false;
    }
    int yDim = -1, xDim = -1, yVar = -1, xVar = -1, zVar = -1;
    step(nc_def_dim(file, "y", size_t(ys.size()), &yDim));
    step(nc_def_dim(file, "x", size_t(xs.size()), &xDim));
    step(nc_def_var(file, "y", NC_DOUBLE, 1, &yDim, &yVar));
    step(nc_def_var(file, "x", NC_DOUBLE, 1, &xDim, &xVar));
    const int dims[2] = {yDim, xDim};
    step(nc_def_var(file, "z", NC_DOUBLE, 2, dims, &zVar));
    if (status == NC_NOERR)
        step(putName(file, yVar, grid.yName()));
    if (status == NC_NOERR)
        step(putName(file, xVar, grid.xName()));
    step(nc_enddef(file));
    if (status == NC_NOERR)
        step(nc_put_var_double(file, yVar, ys.constData()));
    if (status == NC_NOERR)
        step(nc_put_var_double(file, xVar, xs.constData()));
    if (status == NC_NOERR)
        step(nc_put_var_double(file, zVar, grid.zData()));
    NC_memio memory{};
    const int closed = nc_close_memio(file, &memory);
    step(closed);
    if (status == NC_NOERR)
        *bytes = QByteArray(static_cast<const char*>(memory.memory), qsizetype(memory.size));
    std::free(memory.memory); // the library's buffer is the caller's once closed
    if (status != NC_NOERR) {
        *reason = QString::fromLocal8Bit(nc_strerror(status));
        return false;
    }
    return true;
}

bool NetcdfGridWriter::write(const DataGrid& grid, const QString& fileName, QString* error)
{
    QByteArray bytes;
    QString reason;
    if (!toBytes(grid, &bytes, &reason) || !SafeSave::write(fileName, bytes, &reason)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(fileName, reason);
        return false;
    }
    return true;
}
