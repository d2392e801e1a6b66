// The files people have: CSV with headers, metadata, quotes and gaps, bare matrices,
// the layout decided from the first lines, text cut into blocks at every place, and
// NetCDF files made by ncgen from the CDL texts in data/netcdf.

#include "blocklinereader.h"
#include "classicnetcdf.h"
#include "gridfile.h"
#include "gridfilechecks.h"
#include "hdf5childreader.h"
#include "testnames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#ifndef RUNNING_ON_VALGRIND
#define RUNNING_ON_VALGRIND 0
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Layout = GridFile::Layout;

const double nan = std::numeric_limits<double>::quiet_NaN();

struct ImportCase
{
    const char* name;
    const char* text;
    Layout layout;
    const char* columns; // "X,Y,Z" or nullptr
    qint64 skip;
    // Success: the grid; failure: errorLine >= 0 and a fragment of the message.
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    const char* xName;
    const char* yName;
    Layout read;
    qint64 errorLine;
    const char* fragment;
    char decimal = '.';
};

void PrintTo(const ImportCase& c, std::ostream* os)
{
    *os << c.name;
}

GridFile::Options optionsOf(const ImportCase& c)
{
    GridFile::Options options;
    options.layout = c.layout;
    if (c.columns)
        options.columns = QString::fromLatin1(c.columns).split(QLatin1Char(','));
    options.skip = c.skip;
    options.decimal = c.decimal;
    return options;
}

class GridImportTest : public ::testing::TestWithParam<ImportCase>
{
};

TEST_P(GridImportTest, readsTheFileOrNamesTheFault)
{
    const ImportCase& c = GetParam();
    const QByteArray text(c.text, qsizetype(std::strlen(c.text)));
    const GridFile::Result result =
        GridFile::readData(text, QStringLiteral("in.csv"), optionsOf(c));
    if (c.errorLine >= 0) {
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error, GridFile::Error::BadContent);
        EXPECT_EQ(result.line, c.errorLine) << result.message.toStdString();
        const QString prefix = c.errorLine > 0 ? QStringLiteral("in.csv:%1: ").arg(c.errorLine)
                                               : QStringLiteral("in.csv: ");
        EXPECT_TRUE(result.message.startsWith(prefix)) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.fragment)))
            << result.message.toStdString();
        EXPECT_FALSE(result.message.contains(QLatin1Char('\n')));
        EXPECT_EQ(result.field, GridFileChecks::fieldNamedBy(result.message))
            << result.message.toStdString();
        return;
    }
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    EXPECT_EQ(result.layout, c.read) << GridFile::layoutName(result.layout).toStdString();
    GridFileChecks::expectSameValues(result.grid.xValues(), c.x, "x");
    GridFileChecks::expectSameValues(result.grid.yValues(), c.y, "y");
    GridFileChecks::expectSameValues(result.grid.zValues(), c.z, "z");
    EXPECT_EQ(result.grid.xName(), QString::fromUtf8(c.xName));
    EXPECT_EQ(result.grid.yName(), QString::fromUtf8(c.yName));
}

const ImportCase importCases[] = {
    {"long-format CSV with a header line, in any order: sorted axes named by the header",
     "wavelength_nm,time_ps,absorbance\n500,2,0.4\n400,1,0.1\n500,1,0.3\n400,2,0.2\n",
     Layout::Auto,
     nullptr,
     0,
     {400, 500},
     {1, 2},
     {0.1, 0.3, 0.2, 0.4},
     "wavelength_nm",
     "time_ps",
     Layout::Columns,
     -1,
     ""},
    {"metadata lines above the table, skipped",
     "Instrument: UV-2600, serial 42\nDate: 2024-03-01 10:00\nx;y;z\n1;1;5\n2;1;6\n",
     Layout::Auto,
     nullptr,
     2,
     {1, 2},
     {1},
     {5, 6},
     "x",
     "y",
     Layout::Columns,
     -1,
     ""},
    {"quoted fields, quoted names holding the delimiter, doubled quotes",
     "\"wave, nm\",\"t \"\"s\"\"\",\"a\"\n\"1.5\",\"2\",\"7\"\n \"2.5\" , \"2\" ,\"8\"\n",
     Layout::Auto,
     nullptr,
     0,
     {1.5, 2.5},
     {2},
     {7, 8},
     "wave, nm",
     "t \"s\"",
     Layout::Columns,
     -1,
     ""},
    {"empty cells, NA, NaN and trailing delimiters: missing z values",
     "x,y,z\n1,1,,\n2,1,NA,\n1,2,nan,\n2,2,3,\n",
     Layout::Auto,
     nullptr,
     0,
     {1, 2},
     {1, 2},
     {nan, nan, nan, 3},
     "x",
     "y",
     Layout::Columns,
     -1,
     ""},
    {"a fourth column is ignored",
     "x y z error\n1 1 5 0.1\n2 1 6 0.2\n",
     Layout::Auto,
     nullptr,
     0,
     {1, 2},
     {1},
     {5, 6},
     "x",
     "y",
     Layout::Columns,
     -1,
     ""},
    {"z in another column, picked by name",
     "z,error,x,y\n5,0.1,1,1\n6,0.2,2,1\n",
     Layout::Auto,
     "x,y,z",
     0,
     {1, 2},
     {1},
     {5, 6},
     "x",
     "y",
     Layout::Columns,
     -1,
     ""},
    {"columns picked by number",
     "9 1 1 5\n9 2 1 6\n",
     Layout::Auto,
     "2,3,4",
     0,
     {1, 2},
     {1},
     {5, 6},
     "",
     "",
     Layout::Columns,
     -1,
     ""},
    {"a header with more columns than the data has",
     "x,y,z,error,comment\n1,1,5\n2,1,6\n",
     Layout::Auto,
     nullptr,
     0,
     {1, 2},
     {1},
     {5, 6},
     "x",
     "y",
     Layout::Columns,
     -1,
     ""},
    {"np.savetxt of a bare z matrix: index axes",
     "5.000000000000000000e-01 2.000000000000000111e-01 9.000000000000000222e-01 "
     "1.000000000000000000e+00\n"
     "1.000000000000000056e-01 7.500000000000000000e-01 2.500000000000000000e-01 "
     "0.000000000000000000e+00\n",
     Layout::Auto,
     nullptr,
     0,
     {0, 1, 2, 3},
     {0, 1},
     {0.5, 0.2, 0.9, 1, 0.1, 0.75, 0.25, 0},
     "",
     "",
     Layout::Bare,
     -1,
     ""},
    {"a matrix of numbers only: rising axes around the z values",
     "0 400 500 600\n1 0.5 0.1 0.7\n2 0.2 0.9 0.3\n",
     Layout::Auto,
     nullptr,
     0,
     {400, 500, 600},
     {1, 2},
     {0.5, 0.1, 0.7, 0.2, 0.9, 0.3},
     "",
     "",
     Layout::Matrix,
     -1,
     ""},
    {"a corner cell naming both axes",
     "t/min\\nm 500 501\n0 1 2\n1 3 4\n",
     Layout::Auto,
     nullptr,
     0,
     {500, 501},
     {0, 1},
     {1, 2, 3, 4},
     "nm",
     "t/min",
     Layout::Matrix,
     -1,
     ""},
    {"a byte-order mark and CRLF line ends",
     "\xEF\xBB\xBFx,y,z\r\n1,1,5\r\n2,1,6\r\n",
     Layout::Auto,
     nullptr,
     0,
     {1, 2},
     {1},
     {5, 6},
     "x",
     "y",
     Layout::Columns,
     -1,
     ""},
    {"CR-only line ends",
     "c 1 2\r10 1 2\r20 3 4\r",
     Layout::Auto,
     nullptr,
     0,
     {1, 2},
     {10, 20},
     {1, 2, 3, 4},
     "",
     "c",
     Layout::Matrix,
     -1,
     ""},
    {"no final line end",
     "x y z\n1 1 5\n2 1 6",
     Layout::Auto,
     nullptr,
     0,
     {1, 2},
     {1},
     {5, 6},
     "x",
     "y",
     Layout::Columns,
     -1,
     ""},
    {"a bare matrix with given layout, trailing delimiters and gaps",
     "1,,3,\n4,5,NA,\n",
     Layout::Bare,
     nullptr,
     0,
     {0, 1, 2},
     {0, 1},
     {1, nan, 3, 4, 5, nan},
     "",
     "",
     Layout::Bare,
     -1,
     ""},

    // Errors.
    {"a missing x value names line and field",
     "x,y,z\n1,1,5\n,1,6\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     3,
     "field 1 is empty where a x value belongs"},
    {"a missing y value names line and field",
     "x,y,z\n1,NA,5\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "field 2, the y value \"NA\", is not a number"},
    {"a picked column the data lacks",
     "x,y,z,error\n1,1,5\n",
     Layout::Auto,
     "x,y,error",
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "3 fields where 4 belong"},
    {"a column name the header lacks",
     "x,y,z\n1,1,5\n",
     Layout::Auto,
     "x,y,w",
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     1,
     "no column \"w\" in the header (its columns: x, y, z)"},
    {"a column name and no header",
     "1 1 5\n",
     Layout::Columns,
     "x,y,z",
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     0,
     "no header line"},
    {"a quote the line does not close",
     "x,y,z\n1,1,\"5\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "field 3 opens a quote that the line does not close"},
    {"text after a closing quote",
     "x,y,z\n1,1,\"5\"x\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "field 3 has text after its closing quote"},
    {"control characters in quoted input are shown escaped",
     "x,y,z\n\"1\v\n\",1,5\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "opens a quote"},
    {"a vertical tab in a quoted field, escaped in the message",
     "x,y,z\n\"1\v2\",1,5\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "\"1\\u000B2\""},
    {"a columns file read as a matrix gets a hint",
     "598 1 0.5\n598 2 0.6\n599 1 0.7\n599 2 0.8\n",
     Layout::Matrix,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     4,
     "the y value 599 appears twice (first on line 3) (read as matrix; the first lines look "
     "like the columns layout"},
    {"the layout cannot be told: every layout tried, each with its reason",
     "1 2\n1 2 3 4\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     0,
     "cannot tell the layout from the first lines; tried as bare, line 2: 4 fields where 2 "
     "belong (one z value for each x value, as on line 1); as matrix, line 2: "},
    {"a bad file with CR-only line ends says so",
     "c 1 2\r10 1 2\r20 3\r",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     3,
     "2 fields where 3 belong (a y value and one z value for each of the 2 x values on line 1) "
     "(read as matrix, because the first line starts with a corner cell that is not a number) "
     "(the lines end in CR alone, as on old Macs)"},
    {"metadata lines above the table, not skipped: the message says how",
     "Instrument: UV-2600, serial 42\nDate: 2024-03-01\nx;y;z\n1;1;5\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "2 fields where 3 belong (x y z); lines of text above the table (an instrument's notes) "
     "can be skipped with --skip N"},
    {"a text line below the header: the message says how to skip",
     "Exported by UV-2600\nx,y,z\n1,1,5\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "field 1, the x value \"x\", is not a number; lines of text above the table (an "
     "instrument's notes) can be skipped with --skip N"},
    {"a bare row of another length",
     "1 2 3\n4 5\n",
     Layout::Bare,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "2 fields where 3 belong"},
    {"a decimal comma under a header: more fields than it names, with a hint",
     "time;wavelength;absorbance\n0;350,0;0,01569\n0;351,0;0,01570\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "5 fields, but the header on line 1 names 3 columns; its numbers look like they use a "
     "decimal comma (\"0;350,0;0,01569\"): read the file with --decimal ,"},
    {"more fields than the header names, on a line the fast path reads",
     "x y z\n1 1 5\n2 1 6 7\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     3,
     "4 fields, but the header on line 1 names 3 columns (read as columns"},
    {"a decimal comma, read as such",
     "time;wavelength;absorbance\n0;350,5;0,01569\n1;350,5;-1,5e-3\n",
     Layout::Auto,
     nullptr,
     0,
     {0, 1},
     {350.5},
     {0.01569, -1.5e-3},
     "time",
     "wavelength",
     Layout::Columns,
     -1,
     "",
     ','},
    {"a decimal comma in a matrix, blanks between the fields",
     "y\\x 0,5 1,5\n10 1,25 NA\n20 3 4,5\n",
     Layout::Auto,
     nullptr,
     0,
     {0.5, 1.5},
     {10, 20},
     {1.25, std::numeric_limits<double>::quiet_NaN(), 3, 4.5},
     "x",
     "y",
     Layout::Matrix,
     -1,
     "",
     ','},
    {"a bare matrix three wide, as np.savetxt writes it: refused, naming what would read",
     "1.0e+00 2.0e+00 3.0e+00\n4.0e+00 5.0e+00 6.0e+00\n7.0e+00 8.0e+00 9.0e+00\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     0,
     "cannot tell the layout from the first lines; tried as columns: no point for x = 4 "
     "(first on line 2) and y = 2 (first on line 1); the points must cover every pair of the 3 "
     "x values and 3 y values, but there are 3 points for 9 pairs; they read as matrix and as "
     "bare instead: give --layout matrix or --layout bare if that is what they are"},
    {"a CR inside a quoted field of an LF file is not called an old Mac's line end",
     "x,y,name\n1,1,\"a\rb\"\n",
     Layout::Auto,
     nullptr,
     0,
     {},
     {},
     {},
     "",
     "",
     Layout::Auto,
     2,
     "opens a quote that the line does not close (read as columns, because the first line is a "
     "header of column names (field 2, \"y\", is not a number)) (a CR alone ends a line here, "
     "while other lines end in LF: a quoted field cannot hold a line break)"},
};

INSTANTIATE_TEST_SUITE_P(Files, GridImportTest, ::testing::ValuesIn(importCases), TestNames());

TEST(GridImportTest, theNulByteCaseReadsTheSameFromAStreamAsFromMemory)
{
    // The literal above ends at its NUL; the same bytes with the NUL kept.
    const QByteArray text("c 1 2\n0 1 2\n\0# c\n5 70 80\n", 24);
    const GridFile::Result result = GridFile::readData(text, QStringLiteral("in"), Layout::Auto);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.line, 3);
    EXPECT_EQ(result.message,
              QStringLiteral("in:3: a NUL byte at byte offset 12: binary data, not a text grid"));
}

// A device that hands out its bytes a few at a time, as a pipe may, or endless bytes
// of one kind, as /dev/zero does.
class ChunkedDevice : public QIODevice
{
public:
    ChunkedDevice(QByteArray data, qint64 chunk) : m_data(std::move(data)), m_chunk(chunk)
    {
        open(QIODevice::ReadOnly);
    }
    ChunkedDevice(char endless, qint64 chunk) : m_endless(endless), m_chunk(chunk), m_forever(true)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 delivered = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 size = std::min(maxSize, m_chunk);
        if (m_forever) {
            std::memset(data, m_endless, size_t(size));
            delivered += size;
            return size;
        }
        const qint64 left = std::min<qint64>(size, m_data.size() - m_at);
        std::memcpy(data, m_data.constData() + m_at, size_t(left));
        m_at += left;
        return left;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
    char m_endless = 0;
    qint64 m_chunk;
    bool m_forever = false;
};

TEST(GridImportTest, anyCutIntoBlocksReadsTheSame)
{
    // Three numbers wide and three lines long, the last text cannot tell its layout by
    // the rule; it is read as the matrix it is.
    const std::pair<QByteArray, Layout> texts[] = {
        {"\xEF\xBB\xBFx,y,z\r\n1,1,-1.2345678901234567e-100\r\n2,1,\"6\"\r\n1,2,NA\r\n2,2,8",
         Layout::Auto},
        {"c 1 2\r10 1.0000000000000002 2\r20 3 4\r", Layout::Auto},
        {"1 2 3\n4 5 6\n7 8 9.5e-3\n", Layout::Matrix},
    };
    for (const auto& [text, layout] : texts) {
        const GridFile::Result whole = GridFile::readData(text, QStringLiteral("in"), layout);
        ASSERT_TRUE(whole.ok()) << whole.message.toStdString();
        for (const qint64 chunk : {1, 2, 3, 5, 7, 13}) {
            ChunkedDevice device(text, chunk);
            GridFile::Options options;
            options.layout = layout;
            const GridFile::Result cut =
                GridFile::readDevice(&device, QStringLiteral("in"), options);
            ASSERT_TRUE(cut.ok()) << chunk << ": " << cut.message.toStdString();
            const QVector<double> wx = whole.grid.xValues();
            const QVector<double> wy = whole.grid.yValues();
            const QVector<double> wz = whole.grid.zValues();
            GridFileChecks::expectSameValues(cut.grid.xValues(),
                                             std::vector<double>(wx.begin(), wx.end()), "x");
            GridFileChecks::expectSameValues(cut.grid.yValues(),
                                             std::vector<double>(wy.begin(), wy.end()), "y");
            GridFileChecks::expectSameValues(cut.grid.zValues(),
                                             std::vector<double>(wz.begin(), wz.end()), "z");
        }
    }
}

TEST(GridImportTest, theLineReaderOnItsOwnTakesAByteOrderMarkCutIntoPieces)
{
    // No look ahead first: the mark arrives a byte at a time, as do the lines.
    const QByteArray text("\xEF\xBB\xBF"
                          "a\r\nb\rc\n\nd");
    for (const qint64 chunk : {1, 2, 4}) {
        ChunkedDevice device(text, chunk);
        BlockLineReader reader(&device);
        QList<QByteArray> lines;
        const char* begin = nullptr;
        const char* end = nullptr;
        while (reader.nextLine(&begin, &end))
            lines.append(QByteArray(begin, end - begin));
        EXPECT_EQ(reader.status(), BlockLineReader::Status::Ok);
        EXPECT_EQ(lines, (QList<QByteArray>{"a", "b", "c", "", "d"})) << chunk;
        EXPECT_EQ(reader.lineNumber(), 5);
        EXPECT_TRUE(reader.sawCrLineEnds());
    }
}

TEST(GridImportTest, aNumberCutByTheBlockAtEveryOffsetReadsWhole)
{
    // The 25 characters of "-1.234567890123456789e-07" straddle the first 1 MiB block
    // boundary at each of their offsets, and so does its CRLF line end.
    const QByteArray number("-1.234567890123456789e-07");
    ASSERT_EQ(number.size(), 25);
    const qsizetype block = BlockLineReader::blockSize;
    for (qsizetype offset = 0; offset <= number.size() + 2; ++offset) {
        const QByteArray head("c 1\r\n");
        QByteArray text =
            head + "# " + QByteArray(block - head.size() - 4 - offset - 2, 'p') + "\r\n";
        text += "5 " + number + "\r\n";
        ASSERT_EQ(text.indexOf(number), block - offset);
        const GridFile::Result result =
            GridFile::readData(text, QStringLiteral("in"), Layout::Matrix);
        ASSERT_TRUE(result.ok()) << offset << ": " << result.message.toStdString();
        GridFileChecks::expectSameValues(result.grid.zValues(), {-1.234567890123456789e-07}, "z");
        GridFileChecks::expectSameValues(result.grid.yValues(), {5}, "y");
    }
}

TEST(GridImportTest, aLineLongerThanABlockAndALineLongerThanTheLimit)
{
    QByteArray row = "0";
    QByteArray header = "c";
    const int n = 150000; // about 1.3 MiB of z values on one line
    for (int i = 0; i < n; ++i) {
        header += ' ' + QByteArray::number(i);
        row += " 0.12345";
    }
    const GridFile::Result result =
        GridFile::readData(header + '\n' + row, QStringLiteral("in"), Layout::Matrix);
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    EXPECT_EQ(result.grid.xCount(), n);

    // An endless stream without line ends stops at the limit, not at the memory's end.
    ChunkedDevice endless('7', 1 << 20);
    GridFile::Options options;
    const GridFile::Result tooLong =
        GridFile::readDevice(&endless, QStringLiteral("stream"), options);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.line, 1);
    EXPECT_TRUE(tooLong.message.contains(QLatin1String("longer than 64 MiB")))
        << tooLong.message.toStdString();
    EXPECT_LT(endless.delivered, BlockLineReader::maxLineLength + 4 * BlockLineReader::blockSize);

    // Endless NUL bytes are binary data at once.
    ChunkedDevice zeros('\0', 1 << 20);
    const GridFile::Result binary = GridFile::readDevice(&zeros, QStringLiteral("zero"), options);
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(binary.message,
              QStringLiteral("zero:1: a NUL byte at byte offset 0: binary data, not a text grid"));
    EXPECT_LE(zeros.delivered, 2 * BlockLineReader::blockSize);
}

TEST(GridImportTest, shuffledColumnsEqualTheSortedMatrixBitForBit)
{
    // z values with full 17-digit precision, so that any mix-up shows.
    QByteArray matrix = "c";
    const std::vector<double> xs{-3.5, 0.1, 2.0, 7.25};
    const std::vector<double> ys{0.3, 1.0, 4.5};
    for (double x : xs)
        matrix += ' ' + QByteArray::number(x, 'g', 17);
    matrix += '\n';
    QList<QByteArray> lines;
    for (size_t j = 0; j < ys.size(); ++j) {
        matrix += QByteArray::number(ys[j], 'g', 17);
        for (size_t i = 0; i < xs.size(); ++i) {
            const double z = std::sin(1.0 + double(i) + 10.0 * double(j)) / 3.0;
            matrix += ' ' + QByteArray::number(z, 'g', 17);
            lines.append(QByteArray::number(xs[i], 'g', 17) + ',' +
                         QByteArray::number(ys[j], 'g', 17) + ',' + QByteArray::number(z, 'g', 17) +
                         '\n');
        }
        matrix += '\n';
    }
    // A fixed shuffle: every seventh line in turn.
    QByteArray columns = "x,y,z\n";
    for (qsizetype k = 0, at = 0; k < lines.size(); ++k, at = (at + 7) % lines.size())
        columns += lines[at];
    const GridFile::Result a = GridFile::readData(matrix, QStringLiteral("m"), Layout::Auto);
    const GridFile::Result b = GridFile::readData(columns, QStringLiteral("c"), Layout::Auto);
    ASSERT_TRUE(a.ok()) << a.message.toStdString();
    ASSERT_TRUE(b.ok()) << b.message.toStdString();
    EXPECT_EQ(b.layout, Layout::Columns);
    EXPECT_EQ(a.grid.xValues(), b.grid.xValues());
    EXPECT_EQ(a.grid.yValues(), b.grid.yValues());
    std::vector<double> z(a.grid.zValues().begin(), a.grid.zValues().end());
    GridFileChecks::expectSameValues(b.grid.zValues(), z, "z");
}

TEST(GridImportTest, optionTexts)
{
    GridFile::Axis axis;
    EXPECT_TRUE(GridFile::axisFromText(QStringLiteral("400:0.5"), &axis));
    EXPECT_EQ(axis.first, 400);
    EXPECT_EQ(axis.step, 0.5);
    for (const char* bad : {"400", "1:0", "a:1", "1:inf", "1:2:3", ""})
        EXPECT_FALSE(GridFile::axisFromText(QLatin1String(bad), &axis)) << bad;
    for (const Layout layout :
         {Layout::Auto, Layout::Matrix, Layout::Columns, Layout::Bare, Layout::NetCdf}) {
        Layout back = Layout::Auto;
        ASSERT_TRUE(GridFile::layoutFromName(GridFile::layoutName(layout), &back));
        EXPECT_EQ(back, layout);
    }
    Layout unchanged = Layout::Bare;
    EXPECT_FALSE(GridFile::layoutFromName(QStringLiteral("rows"), &unchanged));
    EXPECT_EQ(unchanged, Layout::Bare);

    // Bare axes from the options.
    GridFile::Options options;
    options.layout = Layout::Bare;
    options.xAxis = {400, 0.5};
    options.yAxis = {10, -1};
    const GridFile::Result result =
        GridFile::readData("1 2 3\n4 5 6\n", QStringLiteral("in"), options);
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    GridFileChecks::expectSameValues(result.grid.xValues(), {400, 400.5, 401}, "x");
    GridFileChecks::expectSameValues(result.grid.yValues(), {10, 9}, "y");
}

// NetCDF files, made from CDL by ncgen.
class NetcdfTest : public ::testing::Test
{
protected:
    QString make(const char* cdl, const char* kind)
    {
        const QString out =
            m_dir.filePath(QStringLiteral("%1-%2.nc").arg(QLatin1String(cdl), QLatin1String(kind)));
        QProcess ncgen;
        ncgen.start(QStringLiteral(NCGEN),
                    {QStringLiteral("-k"), QLatin1String(kind), QStringLiteral("-o"), out,
                     QStringLiteral(NETCDF_DATA_DIR "/%1.cdl").arg(QLatin1String(cdl))});
        EXPECT_TRUE(ncgen.waitForFinished(30000));
        EXPECT_EQ(ncgen.exitCode(), 0) << ncgen.readAllStandardError().toStdString();
        return out;
    }
    GridFile::Result read(const QString& file, const QString& variable = QString(),
                          const QString& xDimension = QString())
    {
        GridFile::Options options;
        options.variable = variable;
        options.xDimension = xDimension;
        return GridFile::read(file, options);
    }
    QTemporaryDir m_dir;
};

TEST_F(NetcdfTest, classicAndNetcdf4FilesWithAndWithoutCoordinates)
{
    for (const char* kind : {"nc3", "nc4"}) {
        // Coordinates with units and long names; a fill value; scale and offset.
        const GridFile::Result spectra = read(make("spectra-classic", kind));
        ASSERT_TRUE(spectra.ok()) << kind << ": " << spectra.message.toStdString();
        EXPECT_EQ(spectra.layout, Layout::NetCdf);
        GridFileChecks::expectSameValues(spectra.grid.xValues(), {400, 500, 600}, "x");
        GridFileChecks::expectSameValues(spectra.grid.yValues(), {0.5, 1.5}, "y");
        GridFileChecks::expectSameValues(spectra.grid.zValues(), {10, 11, nan, 12, 13, 14}, "z");
        EXPECT_EQ(spectra.grid.xName(), QStringLiteral("wavelength (nm)"));
        EXPECT_EQ(spectra.grid.yName(), QStringLiteral("time (ps)"));

        // No coordinate variables: index axes; missing_value; a 1-D variable beside it.
        const GridFile::Result index = read(make("index-axes-nc4", kind));
        ASSERT_TRUE(index.ok()) << kind << ": " << index.message.toStdString();
        GridFileChecks::expectSameValues(index.grid.xValues(), {0, 1}, "x");
        GridFileChecks::expectSameValues(index.grid.yValues(), {0, 1}, "y");
        GridFileChecks::expectSameValues(index.grid.zValues(), {1, 2, nan, 4}, "z");
        EXPECT_EQ(index.grid.xName(), QStringLiteral("col"));
        EXPECT_EQ(index.grid.yName(), QStringLiteral("row"));
    }
}

TEST_F(NetcdfTest, theVariableAndTheXDimensionAreChosen)
{
    const QString cube = make("cube", "nc4");
    const GridFile::Result several = read(cube);
    ASSERT_FALSE(several.ok());
    EXPECT_TRUE(several.message.endsWith(
        QStringLiteral("2 2-D variables (other, more): pick one with --variable")))
        << several.message.toStdString();

    const GridFile::Result threeD = read(cube, QStringLiteral("cube"));
    ASSERT_FALSE(threeD.ok());
    EXPECT_EQ(threeD.error, GridFile::Error::BadContent);
    EXPECT_TRUE(threeD.message.contains(
        QStringLiteral("the variable cube (t, y, x) has 3 dimensions; a grid needs 2")))
        << threeD.message.toStdString();

    const GridFile::Result onlyCube = read(make("onlycube", "nc3"));
    ASSERT_FALSE(onlyCube.ok());
    EXPECT_TRUE(onlyCube.message.contains(QStringLiteral("no 2-D numeric variable")) &&
                onlyCube.message.contains(QStringLiteral("cube (t, y, x)")))
        << onlyCube.message.toStdString();

    const GridFile::Result missing = read(cube, QStringLiteral("nothing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.message.contains(QStringLiteral("no variable \"nothing\"")));

    // more(t, x) = 7 8 / 9 10: by default x is its last dimension; t may be x instead.
    const GridFile::Result normal = read(cube, QStringLiteral("more"));
    ASSERT_TRUE(normal.ok()) << normal.message.toStdString();
    GridFileChecks::expectSameValues(normal.grid.zValues(), {7, 8, 9, 10}, "z");
    const GridFile::Result swapped = read(cube, QStringLiteral("more"), QStringLiteral("t"));
    ASSERT_TRUE(swapped.ok()) << swapped.message.toStdString();
    GridFileChecks::expectSameValues(swapped.grid.zValues(), {7, 9, 8, 10}, "z");
    EXPECT_EQ(swapped.grid.xName(), QStringLiteral("t"));
    const GridFile::Result noSuchDimension =
        read(cube, QStringLiteral("more"), QStringLiteral("y"));
    ASSERT_FALSE(noSuchDimension.ok());
    EXPECT_TRUE(noSuchDimension.message.contains(QStringLiteral("has no dimension \"y\"")));
}

TEST_F(NetcdfTest, aTruncatedFileIsBadContent)
{
    for (const char* kind : {"nc3", "nc4"}) {
        QFile file(make("spectra-classic", kind));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(60);
        const GridFile::Result result =
            GridFile::readData(head, QStringLiteral("cut.nc"), Layout::Auto);
        ASSERT_FALSE(result.ok()) << kind;
        EXPECT_EQ(result.error, GridFile::Error::BadContent);
        EXPECT_TRUE(result.message.startsWith(QStringLiteral("cut.nc: ")))
            << result.message.toStdString();
    }
    // A classic header whose first name claims 2 GiB: refused before the library reads it.
    QFile classic(make("spectra-classic", "nc3"));
    ASSERT_TRUE(classic.open(QIODevice::ReadOnly));
    QByteArray bytes = classic.readAll();
    ASSERT_EQ(bytes.mid(12, 4), QByteArray("\0\0\0\2", 4)) << "two dimensions";
    bytes.replace(16, 4, QByteArray("\x7f\xff\xff\x00", 4));
    const GridFile::Result lying =
        GridFile::readData(bytes, QStringLiteral("lie.nc"), Layout::Auto);
    ASSERT_FALSE(lying.ok());
    EXPECT_TRUE(lying.message.startsWith(
        QStringLiteral("lie.nc: not a readable NetCDF file: its header is broken (a count of")))
        << lying.message.toStdString();

    const GridFile::Result text =
        GridFile::readData("c 1\n2 3\n", QStringLiteral("t.txt"), Layout::NetCdf);
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(text.message.contains(QStringLiteral("not a NetCDF file")));
}

} // namespace

namespace {

TEST_F(NetcdfTest, packingAttributesThatHoldTextAreRefusedByName)
{
    for (const char* kind : {"nc3", "nc4"}) {
        const QString file = make("text-scale", kind);
        const GridFile::Result z = read(file, QStringLiteral("z"));
        ASSERT_FALSE(z.ok()) << kind;
        EXPECT_EQ(z.error, GridFile::Error::BadContent);
        EXPECT_TRUE(z.message.endsWith(QStringLiteral(
            ": the variable z: its attribute scale_factor is text (\"0.5\"), not a number")))
            << kind << ": " << z.message.toStdString();
        const GridFile::Result w = read(file, QStringLiteral("w"));
        ASSERT_FALSE(w.ok()) << kind;
        EXPECT_TRUE(w.message.endsWith(QStringLiteral(": the coordinate variable u: its attribute "
                                                      "add_offset is text (\"10\"), not a number")))
            << kind << ": " << w.message.toStdString();
    }
}

// netCDF-4 files are read in a child process: what the HDF5 library does with a damaged
// file (a crash, a hang, an allocation past the limit) is an error for that file.
TEST_F(NetcdfTest, aNetcdf4FileThatCrashesOrHangsTheLibraryIsAnErrorForThatFile)
{
    const GridFile::Result crash = read(QStringLiteral(HOST_DATA_DIR "/netcdf4-crash.nc"));
    ASSERT_FALSE(crash.ok());
    EXPECT_EQ(crash.error, GridFile::Error::BadContent);
    EXPECT_EQ(crash.layout, Layout::NetCdf);
    EXPECT_TRUE(crash.message.contains(
        QStringLiteral("netcdf4-crash.nc: the netCDF-4 (HDF5) library crashed reading it (signal "
                       "11, SIGSEGV: Segmentation fault")))
        << crash.message.toStdString();

    QFile hang(QStringLiteral(HOST_DATA_DIR "/netcdf4-hang.nc"));
    ASSERT_TRUE(hang.open(QIODevice::ReadOnly));
    Hdf5ChildReader::Limits limits;
    limits.seconds = 2;
    const GridFile::Result stopped = Hdf5ChildReader::read(
        hang.readAll(), QStringLiteral("hang.nc"), GridFile::Options(), limits);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.message,
              QStringLiteral("hang.nc: the netCDF-4 reader took longer than 2 s, its time limit, "
                             "and was stopped: the file is damaged or too large"));

    // The process goes on reading: a good file after them reads whole.
    const GridFile::Result good = read(make("spectra-classic", "nc4"));
    ASSERT_TRUE(good.ok()) << good.message.toStdString();
    GridFileChecks::expectSameValues(good.grid.xValues(), {400, 500, 600}, "x");
    EXPECT_EQ(good.grid.yName(), QStringLiteral("time (ps)"));
}

TEST_F(NetcdfTest, theNetcdf4ReadersMemoryLimitHolds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    if (RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "under valgrind the reader sets no memory limit";
    // 2500 x 2500 values, never written: a 6 KiB file whose grid takes 50 MB.
    QFile cdl(m_dir.filePath(QStringLiteral("big.cdl")));
    ASSERT_TRUE(cdl.open(QIODevice::WriteOnly));
    cdl.write("netcdf big {\ndimensions:\n\ty = 2500 ;\n\tx = 2500 ;\nvariables:\n\tdouble z(y, x) "
              ";\n\t\tz:_DeflateLevel = 9 ;\n\t\tz:_ChunkSizes = 500, 500 ;\n}\n");
    cdl.close();
    const QString file = m_dir.filePath(QStringLiteral("big.nc"));
    QProcess ncgen;
    ncgen.start(QStringLiteral(NCGEN), {QStringLiteral("-k"), QStringLiteral("nc4"),
                                        QStringLiteral("-o"), file, cdl.fileName()});
    ASSERT_TRUE(ncgen.waitForFinished(30000));
    QFile big(file);
    ASSERT_TRUE(big.open(QIODevice::ReadOnly));
    const QByteArray bytes = big.readAll();
    Hdf5ChildReader::Limits limits;
    limits.memoryBytes = qint64(100) << 20;
    const GridFile::Result refused =
        Hdf5ChildReader::read(bytes, QStringLiteral("big.nc"), GridFile::Options(), limits);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message.contains(QStringLiteral("memory limit of 100 MiB")))
        << refused.message.toStdString();
    const GridFile::Result read =
        Hdf5ChildReader::read(bytes, QStringLiteral("big.nc"), GridFile::Options());
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    EXPECT_EQ(read.grid.zValues().size(), 2500 * 2500);
}

TEST_F(NetcdfTest, aMissingHelperIsUnreadableAndSaysWhich)
{
    Hdf5ChildReader::Limits limits;
    limits.helper = m_dir.filePath(QStringLiteral("no-such-helper"));
    QFile file(make("index-axes-nc4", "nc4"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const GridFile::Result result =
        Hdf5ChildReader::read(file.readAll(), QStringLiteral("i.nc"), GridFile::Options(), limits);
    EXPECT_EQ(result.error, GridFile::Error::Unreadable);
    EXPECT_EQ(result.message, QStringLiteral("i.nc: cannot read netCDF-4 files: their reader %1 "
                                             "is missing")
                                  .arg(limits.helper));
}

// Classic headers that claim more than their file holds: each refused before anything
// is allocated for the claim, in a child whose peak memory is measured.
struct HostileHeader
{
    const char* name;
    QByteArray bytes;
    qint64 sparseSize; // the file is made this long with a hole after the bytes
    const char* fragment;
};

void PrintTo(const HostileHeader& c, std::ostream* os)
{
    *os << c.name;
}

using Cdf = ClassicNetcdf;

const HostileHeader hostileHeaders[] = {
    {"60 million records in 64 KiB",
     Cdf::file(60000000, {{"t", 0}, {"x", 1}}, {{"z", {0, 1}, {}, Cdf::doubles({1})}}), 65536,
     "the variable z (t, x) claims 60000000 records of 8 bytes from byte 96, more than the "
     "file's 65536 bytes hold"},
    {"a 30000 x 30000 variable in 64 KiB",
     Cdf::file(0, {{"y", 30000}, {"x", 30000}}, {{"z", {0, 1}, {}, Cdf::doubles({1})}}), 65536,
     "the variable z (y, x) claims 7200000000 bytes from byte 96"},
    {"two billion dimensions", "CDF\x01" + Cdf::u32(0) + Cdf::u32(0x0A) + Cdf::u32(0x7fffffff),
     65536, "its header is broken (a count of 2147483647 that no header holds at byte 16)"},
    {"a variable on a dimension the file lacks",
     Cdf::file(0, {{"x", 2}}, {{"z", {0, 7}, {}, Cdf::doubles({1, 2})}}), 0,
     "a variable on a dimension the file does not have"},
    {"a sparse 1 GiB file that is a signature and zeros", "CDF\x01", qint64(1) << 30,
     "no 2-D numeric variable to read as a grid"},
    {"a sparse 3 GiB file behind a whole 1 x 2 grid",
     Cdf::file(0, {{"y", 1}, {"x", 2}}, {{"z", {0, 1}, {}, Cdf::doubles({5, 6})}}), qint64(3) << 30,
     nullptr},
};

class NetcdfHostileHeaderTest : public ::testing::TestWithParam<HostileHeader>
{
};

TEST_P(NetcdfHostileHeaderTest, isRefusedWithinBoundedMemory)
{
    const HostileHeader& c = GetParam();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("h.nc")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(c.bytes), c.bytes.size());
    if (c.sparseSize > c.bytes.size()) {
        ASSERT_TRUE(file.resize(c.sparseSize));
    }
    file.close();

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ends[0]);
        ::alarm(60); // a hang ends the child by SIGALRM
        rusage before = {};
        ::getrusage(RUSAGE_SELF, &before);
        const GridFile::Result result = GridFile::read(file.fileName(), Layout::Auto);
        rusage after = {};
        ::getrusage(RUSAGE_SELF, &after);
        const QByteArray report = QByteArray::number(qint64(after.ru_maxrss - before.ru_maxrss)) +
                                  '\n' + (result.ok() ? QByteArray("ok") : result.message.toUtf8());
        const ssize_t written = ::write(ends[1], report.constData(), size_t(report.size()));
        ::_exit(written == report.size() ? 0 : 1);
    }
    ::close(ends[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, got);
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    const qsizetype newline = report.indexOf('\n');
    const qint64 growthKiB = report.left(newline).toLongLong();
    const QString message = QString::fromUtf8(report.mid(newline + 1));
    EXPECT_LT(growthKiB, 100 * 1024) << message.toStdString();
    if (c.fragment) {
        EXPECT_TRUE(message.startsWith(file.fileName() + QStringLiteral(": ")) &&
                    message.contains(QString::fromUtf8(c.fragment)))
            << message.toStdString();
    } else {
        EXPECT_EQ(message, QStringLiteral("ok"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetcdfHostileHeaderTest, ::testing::ValuesIn(hostileHeaders),
                         TestNames());

} // namespace
