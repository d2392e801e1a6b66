#ifndef TOLMARA_NETCDFGRIDWRITER_H
#define TOLMARA_NETCDFGRIDWRITER_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

class DataGrid;
class GridMetadata;

/**
 * Writes a data grid as a NetCDF file (the 64-bit offset format) that NetcdfGridReader
 * reads back to the same doubles and axis names: a dimension for y and one for x, a
 * coordinate variable of each holding the axis's values, and the variable of the z
 * values over (y, x), x fastest as in the grid, all as doubles.
 *
 * Without metadata the dimensions are named after the axes' names, made valid netCDF
 * names (dimensionName()), "y" and "x" where they give none; the coordinate variables
 * have the axes' names as their long_name; the variable is "z".
 *
 * With the metadata of the file the grid was read from, the file keeps what that file
 * said: the variable's name, the dimensions' names, the attributes of the variable, of
 * the coordinates and of the file. The packing attributes (scale_factor, add_offset and,
 * for packed data, the valid_* limits in packed units) are left out, as the values are
 * written unpacked; _FillValue and missing_value are written as doubles, and NaN values
 * are written as the fill value (the _FillValue, else the first missing_value) where
 * the file had one. A history line, when given, is appended to the file's "history"
 * attribute as CF has it, on a line of its own.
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
    static bool toBytes(const DataGrid& grid, const GridMetadata& metadata,
                        const QString& historyLine, QByteArray* bytes, QString* reason);
    /**
     * Writes @p grid to @p fileName the safe way (SafeSave). False, with @p error naming
     * the file and the reason, when it cannot be written.
     */
    static bool write(const DataGrid& grid, const QString& fileName, QString* error);

    /**
     * @p text as a netCDF name: trimmed, each character that a name may not hold (a
     * control character, a blank, "/", and punctuation other than "_", ".", "-", "+",
     * "@") replaced by "_", runs of "_" made one, at most NC_MAX_NAME bytes; empty when
     * nothing of it is left or it would begin with anything but a letter, digit or "_".
     */
    static QString dimensionName(const QString& text);
};

#endif
