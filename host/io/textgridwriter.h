#ifndef TOLMARA_TEXTGRIDWRITER_H
#define TOLMARA_TEXTGRIDWRITER_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

class DataGrid;

/**
 * Writes a data grid as a grid file in matrix layout, which TextGridReader reads back
 * to the same doubles and axis names: a first row of the corner cell and the x values,
 * then one row per y value holding the y value and the z values in x order. Fields are
 * separated by tabs; every number is in the shortest form that reads back to the same
 * double, non-finite z values as nan, inf and -inf.
 *
 * The corner cell names the axes as the reader takes them, "YNAME\XNAME", an axis
 * without a name by its letter ("y\x" for a grid without names, which read back from
 * NetCDF is named so too), quoted (RFC 4180) where a name holds a separator, "#" or a
 * quote; a quoted cell ends in a comma, which the reader takes as the separator after a
 * closing quote. What the cell cannot carry is changed so that the rest still reads back: a
 * line break becomes a blank, and a backslash in the y name (the reader splits at the
 * first one) becomes "/". The reader drops blanks at the names' ends.
 */
class TOLMARAIO_EXPORT TextGridWriter
{
public:
    static QByteArray toMatrix(const DataGrid& grid);
    /**
     * The corner cell for the axis names @p xName and @p yName, quoted where needed (and
     * then with its comma).
     */
    static QByteArray cornerCell(const QString& xName, const QString& yName);
    /**
     * Writes the grid to @p fileName the safe way (SafeSave): a failed write leaves an
     * older file intact. False, with @p error naming the file and the reason, when it
     * cannot be written.
     */
    static bool write(const DataGrid& grid, const QString& fileName, QString* error);
};

#endif
