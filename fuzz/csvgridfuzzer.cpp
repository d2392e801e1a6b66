// Arbitrary bytes through the column reader: header lines, quoted fields, empty cells
// and column picks. The first byte picks the --columns setting, the lines to skip and
// the decimal separator, the rest is the file. A read either gives a grid with both axes sorted
// ascending, finite and free of repeats, or an error that names the source and a line the text has.
// A grid read is written out again as quoted CSV with a header, its lines in reverse order, and
// read back with the layout left to the reader: the same values, bit for bit, and the same axis
// names.

#include "fuzzsupport.h"
#include "gridfile.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const QString source = QStringLiteral("fuzz.csv");

QByteArray number(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NA");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, qsizetype(result.ptr - buffer));
}

QByteArray quoted(const QByteArray& text)
{
    QByteArray out = text;
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

void checkSortedAxis(const QVector<double>& axis, const char* what)
{
    if (axis.isEmpty())
        FuzzSupport::fail("a grid was read with an empty axis", QString::fromLatin1(what));
    for (qsizetype i = 0; i < axis.size(); ++i) {
        if (!std::isfinite(axis[i]))
            FuzzSupport::fail("an axis value that is not finite", QString::fromLatin1(what));
        if (i > 0 && !(axis[i - 1] < axis[i]))
            FuzzSupport::fail("a column file's axis is not sorted ascending without repeats",
                              QString::fromLatin1(what));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const picks[] = {nullptr, "1,2,3", "3,1,2", "x,y,z", "b,a,c", "2,4,1"};
    GridFile::Options options;
    options.layout = data[0] & 0x80 ? GridFile::Layout::Auto : GridFile::Layout::Columns;
    if (const char* pick = picks[(data[0] & 0x0f) % 6])
        options.columns = QString::fromLatin1(pick).split(QLatin1Char(','));
    options.skip = (data[0] >> 4) & 0x03;
    options.decimal = data[0] & 0x40 ? ',' : '.';
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const GridFile::Result result = GridFile::readData(text, source, options);

    if (!result.ok()) {
        if (result.error != GridFile::Error::BadContent)
            FuzzSupport::fail("bytes in memory were reported unreadable", result.message);
        const QString prefix = result.line > 0
                                   ? QStringLiteral("%1:%2: ").arg(source).arg(result.line)
                                   : source + QStringLiteral(": ");
        if (!result.message.startsWith(prefix) || result.message.size() <= prefix.size())
            FuzzSupport::fail("an error message that does not name the file and line",
                              result.message);
        if (result.message.contains(QLatin1Char('\n')) ||
            result.message.contains(QLatin1Char('\r')))
            FuzzSupport::fail("an error message of more than one line", result.message);
        if (result.line < 0 || result.line > text.count('\n') + text.count('\r') + 1)
            FuzzSupport::fail("an error names a line the text does not have", result.message);
        return 0;
    }
    const DataGrid& grid = result.grid;
    if (result.layout != GridFile::Layout::Columns)
        return 0; // auto chose another layout; the grid reader's harness covers those
    checkSortedAxis(grid.xValues(), "x");
    checkSortedAxis(grid.yValues(), "y");
    if (grid.zValues().size() != qsizetype(grid.xCount()) * grid.yCount())
        FuzzSupport::fail("a grid was read with the wrong number of z values");

    // Back out as quoted CSV with the names in a header, last point first, and as plain
    // CSV (the reader's fast way for lines of plain numbers) in file order.
    QByteArray out =
        quoted(grid.xName().toUtf8()) + ',' + quoted(grid.yName().toUtf8()) + ",\"z\"\r\n";
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    for (int j = ys.size() - 1; j >= 0; --j)
        for (int i = xs.size() - 1; i >= 0; --i)
            out += quoted(number(xs[i])) + ',' + quoted(number(ys[j])) + ',' +
                   quoted(number(grid.value(i, j))) + "\r\n";
    QByteArray plain = quoted(grid.xName().toUtf8()) + ',' + quoted(grid.yName().toUtf8()) + ",z\n";
    for (int j = 0; j < ys.size(); ++j)
        for (int i = 0; i < xs.size(); ++i)
            plain += number(xs[i]) + ',' + number(ys[j]) + ", " + number(grid.value(i, j)) + '\n';
    const GridFile::Result plainAgain = GridFile::readData(plain, source, GridFile::Layout::Auto);
    if (!plainAgain.ok() || !FuzzSupport::sameValues(plainAgain.grid.xValues(), xs) ||
        !FuzzSupport::sameValues(plainAgain.grid.yValues(), ys) ||
        !FuzzSupport::sameValues(plainAgain.grid.zValues(), grid.zValues()))
        FuzzSupport::fail("a grid written out as plain CSV reads back different",
                          plainAgain.message + QLatin1Char('\n') + QString::fromUtf8(plain));
    const GridFile::Result again = GridFile::readData(out, source, GridFile::Layout::Auto);
    if (!again.ok())
        FuzzSupport::fail("a grid written out as CSV does not read back",
                          again.message + QLatin1Char('\n') + QString::fromUtf8(out));
    if (!FuzzSupport::sameValues(again.grid.xValues(), xs) ||
        !FuzzSupport::sameValues(again.grid.yValues(), ys) ||
        !FuzzSupport::sameValues(again.grid.zValues(), grid.zValues()))
        FuzzSupport::fail("a grid written out as CSV reads back different", QString::fromUtf8(out));
    if (again.grid.xName() != grid.xName() || again.grid.yName() != grid.yName())
        FuzzSupport::fail("axis names written out as CSV read back different",
                          QString::fromUtf8(out));
    return 0;
}
