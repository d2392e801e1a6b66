#ifndef TOLMARA_NETCDFCLASSICHEADER_H
#define TOLMARA_NETCDFCLASSICHEADER_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * Checks the header of a classic NetCDF file (CDF-1, CDF-2 or CDF-5) against the
 * file's size before the netCDF library reads it: every count and length in it must
 * fit in the bytes that follow. The library trusts them and allocates what they say,
 * so a 50-byte file could otherwise claim gigabytes.
 */
class TOLMARAIO_EXPORT NetcdfClassicHeader
{
public:
    /** True when @p data holds a whole, plausible classic header; else @p why says not. */
    static bool check(const QByteArray& data, QString* why);
};

#endif
