#ifndef TOLMARA_NETCDFGRIDWRITER_H
#define TOLMARA_NETCDFGRIDWRITER_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

class DataGrid;

/**
 * Writes a data grid as a NetCDF file (the 64-bit offset format) that NetcdfGridReader
 * reads back to the same doubles and axis names: dimensions "y" and "x", a coordinate
 * variable of each holding the axis's values (with the axis's name as its long_name
 * when it has one), and the variable "z"(y, x) of the z values, x fastest as in the grid.
 */
class TOLMARAIO_EXPORT NetcdfGridWriter
{
public:
    /**
     * The file's bytes, made in memory. False, with @p reason set, when the library
     * fails or an axis is empty (NetCDF takes a dimension of length 0 for its unlimited
     * one).
     */
    static bool toBytes(const DataGrid& grid, QByteArray* bytes, QString* reason);
    /**
     * Writes @p grid to @p fileName the safe way (SafeSave). False, with @p error naming
     * the file and the reason, when it cannot be written.
     */
    static bool write(const DataGrid& grid, const QString& fileName, QString* error);
};

#endif
