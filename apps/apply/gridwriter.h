#ifndef TOLMARA_GRIDWRITER_H
#define TOLMARA_GRIDWRITER_H

#include <QByteArray>
#include <QString>

class DataGrid;

/**
 * Writes a data grid as a grid file in matrix layout, which the runner's grid reader
 * reads back to the same doubles: a first row of the corner cell "y\x" and the x
 * values, then one row per y value holding the y value and the z values in x order.
 * Fields are separated by tabs; every number is in the shortest form that reads back
 * to the same double, non-finite z values as nan, inf and -inf.
 */
class GridWriter
{
public:
    static QByteArray toMatrix(const DataGrid& grid);
    /**
     * Writes the grid to @p fileName the safe way (SafeSave): a failed write leaves an
     * older file intact. False, with @p error naming the file and the reason, when it
     * cannot be written.
     */
    static bool write(const DataGrid& grid, const QString& fileName, QString* error);
};

#endif
