#ifndef TOLMARA_NETCDFGRIDREADER_H
#define TOLMARA_NETCDFGRIDREADER_H

#include "gridfile.h"
#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * Reads a grid from a NetCDF file (classic, 64-bit offset, CDF-5 or netCDF-4/HDF5)
 * held in memory, through the netCDF C library.
 *
 * The grid is one 2-D numeric variable: Options::variable, or the only 2-D numeric
 * variable of the file. Options::xDimension names the dimension that is x (default
 * the variable's last, the one that varies fastest in the file). Each axis holds the
 * values of its dimension's coordinate variable (a 1-D variable of the dimension's
 * name), or index values as Options::xAxis and Options::yAxis say when there is none;
 * an axis's name is the coordinate variable's long_name (else the dimension's name)
 * with its units in parentheses. Values equal to the variable's _FillValue or
 * missing_value become NaN; scale_factor and add_offset are applied to the rest.
 * Errors name the variable and, for a bad axis value, its index.
 */
class TOLMARAIO_EXPORT NetcdfGridReader
{
public:
    static GridFile::Result read(const QByteArray& data, const QString& sourceName,
                                 const GridFile::Options& options);
};

#endif
