#ifndef TOLMARA_NETCDFGRIDREADER_H
#define TOLMARA_NETCDFGRIDREADER_H

#include "gridfile.h"
#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

class BlockLineReader;

/**
 * Reads a grid from a NetCDF file (classic, 64-bit offset, CDF-5 or netCDF-4/HDF5)
 * through the netCDF C library.
 *
 * The grid is one 2-D numeric variable: Options::variable, or the only 2-D numeric
 * variable of the file. Options::xDimension names the dimension that is x (default
 * the variable's last, the one that varies fastest in the file). Each axis holds the
 * values of its dimension's coordinate variable (a 1-D variable of the dimension's
 * name), or index values as Options::xAxis and Options::yAxis say when there is none;
 * an axis's name is the coordinate variable's long_name (else the dimension's name)
 * with its units in parentheses. Values equal to the variable's _FillValue or
 * missing_value become NaN; scale_factor and add_offset are applied to the rest (one of
 * these attributes that holds no number is an error naming it). Errors name the
 * variable and, for a bad axis value, its index.
 *
 * Classic files are read in this process once NetcdfClassicHeader has found their header
 * and every variable's data inside the file. netCDF-4 files are read by the HDF5
 * library, which is not hardened against hostile files: they are read in a child
 * process (Hdf5ChildReader), so a crash or a hang there is an error for that file.
 */
class TOLMARAIO_EXPORT NetcdfGridReader
{
public:
    /** Reads the file @p data; @p sourceName stands for it in messages. */
    static GridFile::Result read(QByteArray data, const QString& sourceName,
                                 const GridFile::Options& options);

    /**
     * Reads a NetCDF file from @p lines, which has taken nothing yet: of a classic file
     * only the header and the bytes its variables take, of a netCDF-4 file all of it.
     * When @p lines reads a file on disk, open as @p fileHandle with @p fileBytes bytes,
     * that file is read from there and never held in memory: a classic file by the
     * library straight into z, a netCDF-4 file by the child, which maps it.
     */
    static GridFile::Result readStream(BlockLineReader& lines, const QString& sourceName,
                                       const GridFile::Options& options, int fileHandle = -1,
                                       qint64 fileBytes = -1);

    /** Reads @p data in this process, whatever its format (the child reader's own work). */
    static GridFile::Result readInProcess(QByteArray data, const QString& sourceName,
                                          const GridFile::Options& options);
    /**
     * Reads the file open as @p fileHandle (@p fileBytes bytes) in this process, whatever
     * its format, by the library's own reads. Sets @p opened false, returning nothing,
     * when the library cannot open it so.
     */
    static GridFile::Result readInProcess(int fileHandle, qint64 fileBytes,
                                          const QString& sourceName,
                                          const GridFile::Options& options, bool* opened);

    /**
     * The most values a variable of a file of @p fileBytes may claim: 1024 values a byte
     * (compressed data) and 1 Mi values besides.
     */
    static std::size_t valueLimit(qint64 fileBytes);

    /** True when @p head starts with the signature of an HDF5 (netCDF-4) file. */
    static bool isHdf5(const QByteArray& head);
};

#endif
