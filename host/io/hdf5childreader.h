#ifndef TOLMARA_HDF5CHILDREADER_H
#define TOLMARA_HDF5CHILDREADER_H

#include "gridfile.h"
#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * Reads a netCDF-4 (HDF5) file in a child process, the helper program
 * tolmara-read-hdf5, under a time limit and a memory limit. The HDF5 library is not
 * hardened against hostile files: a damaged one can crash it or make it loop. Here a
 * crash, a hang or a runaway allocation is an error for that file, naming the signal
 * or the limit, and the calling process (a batch, the Python interpreter, the viewer)
 * goes on.
 *
 * The file reaches the child as itself when it is on disk, else in a memory file (memfd);
 * the child maps it; the grid
 * comes back through a pipe, read straight into the grid's own vectors. The child is
 * started with posix_spawn, which is safe in a process with threads.
 */
class TOLMARAIO_EXPORT Hdf5ChildReader
{
public:
    /** A file gets one second more than Limits::seconds for each of these many bytes. */
    static constexpr qint64 bytesPerExtraSecond = qint64(16) << 20;

    /** The limits of a read; both grow with the file (see read()). */
    struct Limits
    {
        /** Wall-clock time for the whole read, plus 1 s per bytesPerExtraSecond of file. */
        int seconds = 30;
        /**
         * The child's address space (RLIMIT_AS), libraries included, plus the file's size
         * (it maps the file).
         */
        qint64 memoryBytes = qint64(4) << 30;
        /** The helper program; empty: helperPath(). */
        QString helper;
    };

    /** Reads @p data in the child; @p sourceName stands for the file in messages. */
    static GridFile::Result read(QByteArray data, const QString& sourceName,
                                 const GridFile::Options& options, const Limits& limits);
    static GridFile::Result read(QByteArray data, const QString& sourceName,
                                 const GridFile::Options& options);
    /**
     * Reads the file on disk open as @p fileHandle, of @p fileBytes bytes: the child maps
     * the file itself, which this process never holds in memory.
     */
    static GridFile::Result readFile(int fileHandle, qint64 fileBytes, const QString& sourceName,
                                     const GridFile::Options& options);

    /**
     * The helper beside this library: tolmara/tolmara-read-hdf5 in the folder that holds
     * libtolmara-io, in the build tree as in the installed tree and the package.
     */
    static QString helperPath();

    /**
     * The helper's main: reads the file from standard input (a memory file), the
     * options from @p argv, and writes the result to standard output.
     */
    static int serve(int argc, char** argv);

private:
    static GridFile::Result readFrom(QByteArray data, int fileHandle, qint64 handleBytes,
                                     const QString& sourceName, const GridFile::Options& options,
                                     const Limits& limits);
};

#endif
