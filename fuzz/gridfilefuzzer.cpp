// Arbitrary bytes through the grid reader, in any text layout (the first byte picks
// auto, matrix, columns or bare). A read either gives a grid that keeps the reader's
// promises (both axes filled, finite and free of repeats, one z value per point) or an
// error whose message names the source and, when it has one, the line. A grid read is
// written out again as a matrix and as columns and read back the same, bit for bit
// (columns with sorted axes): the reader loses nothing that a file can hold. Read on
// three threads, the bytes give the same grid, bit for bit, or the same error.

#include "fuzzsupport.h"
#include "gridfile.h"
#include "numbertext.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const QString source = QStringLiteral("fuzz.dat");

QByteArray number(double value)
{
    return NumberText::shortest(value);
}

QByteArray asMatrix(const DataGrid& grid)
{
    QByteArray text = "corner";
    for (double x : grid.xValues())
        text += ' ' + number(x);
    text += '\n';
    const QVector<double> ys = grid.yValues();
    for (int j = 0; j < ys.size(); ++j) {
        text += number(ys[j]);
        for (int i = 0; i < grid.xCount(); ++i)
            text += '\t' + number(grid.value(i, j));
        text += '\n';
    }
    return text;
}

QByteArray asColumns(const DataGrid& grid)
{
    QByteArray text = "# x y z\n";
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    for (int j = 0; j < ys.size(); ++j)
        for (int i = 0; i < xs.size(); ++i)
            text += number(xs[i]) + ',' + number(ys[j]) + ';' + number(grid.value(i, j)) + '\n';
    return text;
}

// The grid with both axes sorted ascending, as a columns file reads.
DataGrid sorted(const DataGrid& grid)
{
    QVector<double> xs = grid.xValues();
    QVector<double> ys = grid.yValues();
    QVector<int> xOrder(xs.size());
    QVector<int> yOrder(ys.size());
    for (int i = 0; i < xOrder.size(); ++i)
        xOrder[i] = i;
    for (int j = 0; j < yOrder.size(); ++j)
        yOrder[j] = j;
    std::sort(xOrder.begin(), xOrder.end(), [&](int a, int b) { return xs[a] < xs[b]; });
    std::sort(yOrder.begin(), yOrder.end(), [&](int a, int b) { return ys[a] < ys[b]; });
    QVector<double> x;
    QVector<double> y;
    QVector<double> z;
    for (int i : xOrder)
        x.append(xs[i]);
    for (int j : yOrder)
        y.append(ys[j]);
    for (int j : yOrder)
        for (int i : xOrder)
            z.append(grid.value(i, j));
    return DataGrid(x, y, z);
}

void checkAxis(const QVector<double>& axis, const char* what)
{
    if (axis.isEmpty())
        FuzzSupport::fail("a grid was read with an empty axis", QString::fromLatin1(what));
    QSet<double> seen;
    for (double value : axis) {
        if (!std::isfinite(value))
            FuzzSupport::fail("a grid was read with an axis value that is not finite",
                              QString::fromLatin1(what));
        if (seen.contains(value))
            FuzzSupport::fail("a grid was read with a value twice on one axis",
                              QString::fromLatin1(what));
        seen.insert(value == 0 ? 0.0 : value); // 0 and -0 are the same position
    }
}

void checkRoundTrip(const DataGrid& grid, const QByteArray& text, GridFile::Layout layout)
{
    const GridFile::Result again = GridFile::readData(text, source, layout);
    if (!again.ok())
        FuzzSupport::fail("a grid written out does not read back",
                          again.message + QLatin1Char('\n') + QString::fromUtf8(text));
    if (!FuzzSupport::sameValues(again.grid.xValues(), grid.xValues()) ||
        !FuzzSupport::sameValues(again.grid.yValues(), grid.yValues()) ||
        !FuzzSupport::sameValues(again.grid.zValues(), grid.zValues()))
        FuzzSupport::fail("a grid written out reads back different", QString::fromUtf8(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const GridFile::Layout layouts[] = {GridFile::Layout::Auto, GridFile::Layout::Matrix,
                                        GridFile::Layout::Columns, GridFile::Layout::Bare};
    const GridFile::Layout layout = layouts[data[0] % 4];
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const GridFile::Result result = GridFile::readData(text, source, layout);
    GridFile::Options threeThreads;
    threeThreads.layout = layout;
    threeThreads.threads = 3;
    const GridFile::Result three = GridFile::readData(text, source, threeThreads);
    if (three.message != result.message || three.line != result.line ||
        three.field != result.field || three.layout != result.layout ||
        !FuzzSupport::sameValues(three.grid.xValues(), result.grid.xValues()) ||
        !FuzzSupport::sameValues(three.grid.yValues(), result.grid.yValues()) ||
        !FuzzSupport::sameValues(three.grid.zValues(), result.grid.zValues()))
        FuzzSupport::fail("three threads read the bytes otherwise than one",
                          result.message + QStringLiteral("\nthree threads: ") + three.message);

    if (!result.ok()) {
        if (result.error != GridFile::Error::BadContent)
            FuzzSupport::fail("bytes in memory were reported unreadable", result.message);
        const QString prefix = result.line > 0
                                   ? QStringLiteral("%1:%2: ").arg(source).arg(result.line)
                                   : source + QStringLiteral(": ");
        if (!result.message.startsWith(prefix) || result.message.size() <= prefix.size())
            FuzzSupport::fail("an error message that does not name the file and line",
                              result.message);
        if (result.line < 0 || result.line > text.count('\n') + text.count('\r') + 1)
            FuzzSupport::fail("an error names a line the text does not have", result.message);
        return 0;
    }
    if (!result.message.isEmpty() || result.line != 0)
        FuzzSupport::fail("a successful read with an error message", result.message);
    const DataGrid& grid = result.grid;
    checkAxis(grid.xValues(), "x");
    checkAxis(grid.yValues(), "y");
    if (grid.zValues().size() != qsizetype(grid.xCount()) * grid.yCount())
        FuzzSupport::fail("a grid was read with the wrong number of z values");
    checkRoundTrip(grid, asMatrix(grid), GridFile::Layout::Matrix);
    checkRoundTrip(sorted(grid), asColumns(grid), GridFile::Layout::Columns);
    checkRoundTrip(grid, asMatrix(grid), GridFile::Layout::Auto);
    return 0;
}
