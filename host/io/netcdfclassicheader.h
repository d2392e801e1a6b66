#ifndef TOLMARA_NETCDFCLASSICHEADER_H
#define TOLMARA_NETCDFCLASSICHEADER_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * Reads the header of a classic NetCDF file (CDF-1, CDF-2 or CDF-5) before the netCDF
 * library does: every count and length in it must fit in the bytes that follow, and
 * every variable's data (all its records) must lie inside the file, since classic files
 * hold their data uncompressed. The library trusts these numbers and allocates what
 * they say, so a 50-byte file could otherwise claim gigabytes.
 */
class TOLMARAIO_EXPORT NetcdfClassicHeader
{
public:
    enum class Status
    {
        Complete,   ///< the header is whole; dataEnd says how far the data reaches
        Incomplete, ///< the header runs past the bytes given: give more, if there are
        Broken,     ///< the header cannot be one; why says what is wrong
    };

    struct Scan
    {
        Status status = Status::Broken;
        /** The bytes the header takes. */
        qint64 headerBytes = 0;
        /** The byte offset past the last byte of any variable's data. */
        qint64 dataEnd = 0;
        /** The variable whose data reaches dataEnd, with its shape, and what it claims. */
        QString widest;
        /** Status::Broken: what is wrong and where. */
        QString why;
    };

    /** The largest header read: real ones hold a few KiB, large ones a few MiB. */
    static constexpr qint64 maxHeaderBytes = qint64(64) << 20;

    /**
     * Reads the header at the start of @p head: the whole file when @p whole, else only
     * its first bytes (then a header that runs past them is Incomplete, up to
     * maxHeaderBytes).
     */
    static Scan scan(const QByteArray& head, bool whole);

    /**
     * True when @p data, a whole file, holds a whole, plausible classic header and every
     * variable's data; else @p why says what is wrong, naming the variable at fault.
     */
    static bool check(const QByteArray& data, QString* why);
};

#endif
