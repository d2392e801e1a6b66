// Arbitrary bytes through the NetCDF reader (the netCDF C library on a file in memory).
// A read either gives a grid that keeps the reader's promises (both axes filled,
// finite and free of repeats, one z value per point) or an error whose message names
// the source. The seeds are classic and netCDF-4 files that ncgen made from the CDL
// texts of the tests.
//
// Under libFuzzer, mutants of netCDF-4 files are left out: they are read by the HDF5
// library in a child process (Hdf5ChildReader), one process per input, and nothing of
// ours but that reader runs before the library. The corpus replay of the normal suite
// still reads the netCDF-4 seeds whole, through the child. The classic formats, whose
// header we check before the netCDF library reads it, are fuzzed in process.

#include "fuzzsupport.h"
#include "gridfile.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

const QString source = QStringLiteral("fuzz.nc");

void checkAxis(const QVector<double>& axis, const char* what)
{
    if (axis.isEmpty())
        FuzzSupport::fail("a grid was read with an empty axis", QString::fromLatin1(what));
    QSet<double> seen;
    for (double value : axis) {
        if (!std::isfinite(value))
            FuzzSupport::fail("an axis value that is not finite", QString::fromLatin1(what));
        if (seen.contains(value + 0.0))
            FuzzSupport::fail("a value twice on one axis", QString::fromLatin1(what));
        seen.insert(value + 0.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
#ifdef TOLMARA_LIBFUZZER
    if (bytes.startsWith("\x89HDF"))
        return 0;
#endif
    const GridFile::Result result = GridFile::readData(bytes, source, GridFile::Layout::NetCdf);
    if (!result.ok()) {
        if (result.error != GridFile::Error::BadContent)
            FuzzSupport::fail("bytes in memory were reported unreadable", result.message);
        if (!result.message.startsWith(source + QStringLiteral(": ")))
            FuzzSupport::fail("an error message that does not name the file", result.message);
        return 0;
    }
    checkAxis(result.grid.xValues(), "x");
    checkAxis(result.grid.yValues(), "y");
    if (result.grid.zValues().size() != qsizetype(result.grid.xCount()) * result.grid.yCount())
        FuzzSupport::fail("a grid was read with the wrong number of z values");
    return 0;
}
