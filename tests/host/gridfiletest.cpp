// Reading grid files: both layouts, the separators and comments they allow, and the
// errors that name the line at fault.

#include "gridfile.h"

#include "gridfilechecks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Layout = GridFile::Layout;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct GoodCase
{
    const char* name;
    Layout layout;
    const char* text;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z; // x fastest
};

void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridFileGoodTest : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P(GridFileGoodTest, readsTheGrid)
{
    const GoodCase& c = GetParam();
    const GridFile::Result result =
        GridFile::readData(QByteArray(c.text), QStringLiteral("grid.txt"), c.layout);
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    EXPECT_TRUE(result.message.isEmpty());
    GridFileChecks::expectSameValues(result.grid.xValues(), c.x, "x");
    GridFileChecks::expectSameValues(result.grid.yValues(), c.y, "y");
    GridFileChecks::expectSameValues(result.grid.zValues(), c.z, "z");
}

const GoodCase goodCases[] = {
    {"matrix with a text corner and blanks",
     Layout::Matrix,
     "t/nm 1 2\n10 1 2\n20 3 4\n",
     {1, 2},
     {10, 20},
     {1, 2, 3, 4}},
    {"comments, blank lines, CRLF, byte-order mark and an empty corner cell",
     Layout::Matrix,
     "\xEF\xBB\xBF# exported spectra\r\n,400,500 # nm\r\n\r\n   \r\n0, 0.5, 0.25\r\n# end\r\n",
     {400, 500},
     {0},
     {0.5, 0.25}},
    {"tabs, semicolons and runs of blanks mixed",
     Layout::Matrix,
     "corner\t1;  2 ;3\n  7\t\t4 ;5;   6  \n",
     {1, 2, 3},
     {7},
     {4, 5, 6}},
    {"non-finite z values, signs and exponents",
     Layout::Matrix,
     "c -1.5 +2e3 3E-2\n-0 nan inf -inf\n1e-2 NaN Infinity -0\n",
     {-1.5, 2000, 0.03},
     {-0.0, 0.01},
     {nan, inf, -inf, nan, inf, -0.0}},
    {"axes kept in file order, not sorted",
     Layout::Matrix,
     "c 3 1 2\n5 1 2 3\n4 4 5 6\n",
     {3, 1, 2},
     {5, 4},
     {1, 2, 3, 4, 5, 6}},
    {"a last line without a line break", Layout::Matrix, "c 1\n2 3", {1}, {2}, {3}},
    {"digits past a double's precision round to the nearest double",
     Layout::Matrix,
     "c 0.1000000000000000055511151231257827\n1 3.14159265358979323846264338327950288\n",
     {0.1},
     {1},
     {3.141592653589793}},
    {"a number too small for a double reads as zero of its sign",
     Layout::Matrix,
     "c 1\n2 -1e-400\n",
     {1},
     {2},
     {-0.0}},
    {"columns in any order, axes sorted",
     Layout::Columns,
     "# x y z\n2 20 4\n1 10 1\n2 10 2\n1 20 3\n",
     {1, 2},
     {10, 20},
     {1, 2, 3, 4}},
    {"columns with commas, comments and a NaN z",
     Layout::Columns,
     "1,5,nan # first\n\n1,6,2\n",
     {1},
     {5, 6},
     {nan, 2}},
    {"columns: -0 and 0 are one axis value",
     Layout::Columns,
     "0 1 5\n-0 2 6\n",
     {0},
     {1, 2},
     {5, 6}},
    {"columns column by column, both axes descending",
     Layout::Columns,
     "2 20 4\n2 10 2\n1 20 3\n1 10 1\n",
     {1, 2},
     {10, 20},
     {1, 2, 3, 4}},
    {"columns row by row, a blank line between rows, y descending",
     Layout::Columns,
     "1 5 1\n2 5 2\n3 5 3\n\n1 4 4\n2 4 5\n3 4 6\n",
     {1, 2, 3},
     {4, 5},
     {4, 5, 6, 1, 2, 3}},
    {"columns: one x value", Layout::Columns, "7 3 1\n7 1 2\n7 2 3\n", {7}, {1, 2, 3}, {2, 3, 1}},
    {"columns: one point", Layout::Columns, "5 6 7\n", {5}, {6}, {7}},
    {"columns leaving row order midway",
     Layout::Columns,
     "1 1 1\n2 1 2\n2 2 4\n1 2 3\n",
     {1, 2},
     {1, 2},
     {1, 2, 3, 4}},
};

INSTANTIATE_TEST_SUITE_P(Cases, GridFileGoodTest, ::testing::ValuesIn(goodCases),
                         [](const ::testing::TestParamInfo<GoodCase>& info) {
                             return std::to_string(info.index);
                         });

struct BadCase
{
    const char* name;
    Layout layout;
    const char* text;
    int line; // 0: the fault belongs to no single line
    const char* fragment;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridFileBadTest : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(GridFileBadTest, namesTheLineAndTheFault)
{
    const BadCase& c = GetParam();
    const GridFile::Result result =
        GridFile::readData(QByteArray(c.text), QStringLiteral("bad.txt"), c.layout);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error, GridFile::Error::BadContent) << c.name;
    EXPECT_EQ(result.line, c.line) << result.message.toStdString();
    const QString prefix =
        c.line > 0 ? QStringLiteral("bad.txt:%1: ").arg(c.line) : QStringLiteral("bad.txt: ");
    EXPECT_TRUE(result.message.startsWith(prefix)) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(QLatin1String(c.fragment)))
        << c.name << ": " << result.message.toStdString();
    EXPECT_EQ(result.grid.xCount(), 0);
    EXPECT_EQ(result.field, GridFileChecks::fieldNamedBy(result.message))
        << result.message.toStdString();
}

const BadCase badCases[] = {
    {"an empty file", Layout::Matrix, "", 0, "empty"},
    {"comments and blank lines only", Layout::Columns, "# nothing\n\n  \t\n", 0, "empty"},
    {"the x values and no rows", Layout::Matrix, "# head\nc 1 2\n", 2, "no rows"},
    {"a corner cell without x values", Layout::Matrix, "corner\n1 2\n", 1, "no x values"},
    {"a row with too few fields", Layout::Matrix, "c 1 2\n10 1 2\n20 3\n", 3,
     "2 fields where 3 belong"},
    {"a first row without its corner cell", Layout::Matrix, "1 2\n10 1 2\n", 2,
     "may lack its corner cell"},
    {"a z value that is not a number", Layout::Matrix, "c 1 2\n10 1 abc\n", 2,
     "field 3, the z value \"abc\", is not a number"},
    {"an x value that is not a number", Layout::Matrix, "c 1 two\n10 1 2\n", 1,
     "field 3, the x value \"two\""},
    {"a y value that is NaN", Layout::Matrix, "c 1\nnan 2\n", 2, "not a finite number"},
    {"an infinite x value", Layout::Matrix, "c inf\n1 2\n", 1, "not a finite number"},
    {"two trailing commas", Layout::Matrix, "c,1\n10,2,,\n", 2, "4 fields where 2 belong"},
    {"a number too large for a double", Layout::Matrix, "c 1\n2 1e400\n", 2,
     "too large for a double"},
    {"a decimal comma splits the field", Layout::Matrix, "c 1\n2 3,5\n", 2, "3 fields"},
    {"a sign followed by a sign", Layout::Matrix, "c 1\n2 +-3\n", 2, "not a number"},
    {"a hexadecimal number", Layout::Matrix, "c 1\n2 0x10\n", 2, "not a number"},
    {"binary junk", Layout::Matrix, "c 1\n2 \x01\x02\x7f\n", 2, "\\u0001\\u0002\\u007F"},
    {"a repeated x value", Layout::Matrix, "c 1 2 1\n5 1 2 3\n", 1,
     "x value 1 appears twice (fields 2 and 4)"},
    {"a repeated y value", Layout::Matrix, "c 1\n5 1\n6 2\n5 3\n", 4,
     "y value 5 appears twice (first on line 2)"},
    {"columns: a line of two fields", Layout::Columns, "1 2 3\n1 2\n", 2,
     "2 fields where 3 belong (x y z)"},
    {"columns: a repeated point", Layout::Columns, "1 1 0\n2 1 0\n1 2 0\n1 1 5\n2 2 0\n", 4,
     "a second point for x = 1, y = 1 (the first is on line 1)"},
    {"columns: a repeated point and too few others", Layout::Columns, "1 1 0\n2 2 0\n1 1 5\n", 3,
     "the first is on line 1"},
    {"columns: a repeat after rows in order, lines counted past blanks and comments",
     Layout::Columns, "1 1 0\n2 1 0\n\n# c\n1 2 0\n2 2 0\n2 1 7\n", 7,
     "a second point for x = 2, y = 1 (the first is on line 2)"},
    {"columns: a repeat after columns in order", Layout::Columns,
     "1 1 0\n1 2 0\n2 1 0\n2 2 0\n1 2 9\n", 5,
     "a second point for x = 1, y = 2 (the first is on line 2)"},
    {"columns: a short last row after rows in order", Layout::Columns,
     "1 1 0\n2 1 0\n3 1 0\n1 2 0\n2 2 0\n", 0,
     "no point for x = 3 (first on line 3) and y = 2 (first on line 4)"},
    {"columns: a missing point", Layout::Columns, "1 10 0\n2 10 0\n1 20 0\n", 0,
     "no point for x = 2 (first on line 2) and y = 20 (first on line 3)"},
    {"columns: points on a diagonal leave most pairs out", Layout::Columns, "1 1 0\n2 2 0\n3 3 0\n",
     0, "3 points for 9 pairs"},
    {"columns: an x value that is not a number", Layout::Columns, "x y z\n1 2 3\nx 2 3\n", 3,
     "field 1, the x value \"x\", is not a number"},
    {"columns: a header and no points", Layout::Columns, "x y z\n", 1, "followed by no points"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GridFileBadTest, ::testing::ValuesIn(badCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             return std::to_string(info.index);
                         });

TEST(GridFileTest, readsAFileAsItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("grid.csv"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x,1,2\n10,1,2\n20,3,4\n");
    file.close();

    const GridFile::Result result = GridFile::read(name, Layout::Matrix);
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    GridFileChecks::expectSameValues(result.grid.zValues(), {1, 2, 3, 4}, "z");

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("x,1,2\n10,1,2\n20,3\n");
    file.close();
    const GridFile::Result bad = GridFile::read(name, Layout::Matrix);
    EXPECT_EQ(bad.error, GridFile::Error::BadContent);
    EXPECT_TRUE(bad.message.startsWith(name + QStringLiteral(":3: "))) << bad.message.toStdString();
}

TEST(GridFileTest, unreadableFilesAreToldFromBadContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    struct
    {
        QString name;
        const char* fragment;
    } cases[] = {{missing, "no such file"}, {dir.path(), "a folder"}};
    for (const auto& c : cases) {
        const GridFile::Result result = GridFile::read(c.name, Layout::Matrix);
        EXPECT_EQ(result.error, GridFile::Error::Unreadable) << c.name.toStdString();
        EXPECT_TRUE(result.message.startsWith(c.name + QStringLiteral(": ")))
            << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QLatin1String(c.fragment)))
            << result.message.toStdString();
    }
}

TEST(GridFileTest, aLargeMatrixKeepsEveryValue)
{
    // Enough rows that the z vector grows many times while it is read.
    const int nx = 300;
    const int ny = 200;
    QByteArray text("t");
    for (int i = 0; i < nx; ++i)
        text += ' ' + QByteArray::number(400 + 0.5 * i, 'g', 17);
    text += '\n';
    for (int j = 0; j < ny; ++j) {
        text += QByteArray::number(j);
        for (int i = 0; i < nx; ++i)
            text += '\t' + QByteArray::number(std::sin(0.001 * (i + nx * j)), 'g', 17);
        text += '\n';
    }
    const GridFile::Result result = GridFile::readData(text, QStringLiteral("big"), Layout::Matrix);
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    ASSERT_EQ(result.grid.xCount(), nx);
    ASSERT_EQ(result.grid.yCount(), ny);
    for (int k = 0; k < nx * ny; ++k)
        ASSERT_EQ(result.grid.zData()[k], std::sin(0.001 * k)) << k;
}

TEST(GridFileTest, columnsInRowsOrColumnsOfAnyAxisOrderLandInTheirSlots)
{
    // A 7 x 5 grid whose axis values appear in a shuffled order, written row by row and
    // column by column: z names its slot, so every point must land on its own.
    const int nx = 7;
    const int ny = 5;
    const int xOrder[nx] = {3, 0, 6, 2, 5, 1, 4};
    const int yOrder[ny] = {4, 1, 3, 0, 2};
    for (const bool xFast : {true, false}) {
        QByteArray text;
        for (int slow = 0; slow < (xFast ? ny : nx); ++slow)
            for (int fast = 0; fast < (xFast ? nx : ny); ++fast) {
                const int x = xFast ? xOrder[fast] : xOrder[slow];
                const int y = xFast ? yOrder[slow] : yOrder[fast];
                text += QByteArray::number(x) + ' ' + QByteArray::number(10 * y) + ' ' +
                        QByteArray::number(x + nx * y) + '\n';
            }
        const GridFile::Result result =
            GridFile::readData(text, QStringLiteral("points.txt"), Layout::Columns);
        ASSERT_TRUE(result.ok()) << result.message.toStdString();
        std::vector<double> x(nx), y(ny), z(nx * ny);
        for (int i = 0; i < nx; ++i)
            x[i] = i;
        for (int i = 0; i < ny; ++i)
            y[i] = 10 * i;
        for (int i = 0; i < nx * ny; ++i)
            z[i] = i;
        GridFileChecks::expectSameValues(result.grid.xValues(), x, "x");
        GridFileChecks::expectSameValues(result.grid.yValues(), y, "y");
        GridFileChecks::expectSameValues(result.grid.zValues(), z,
                                         xFast ? "z by rows" : "z by columns");
    }
}

TEST(GridFileTest, layoutNames)
{
    for (const Layout layout : {Layout::Matrix, Layout::Columns}) {
        Layout back = layout == Layout::Matrix ? Layout::Columns : Layout::Matrix;
        ASSERT_TRUE(GridFile::layoutFromName(GridFile::layoutName(layout), &back));
        EXPECT_EQ(back, layout);
    }
    Layout unchanged = Layout::Columns;
    EXPECT_FALSE(GridFile::layoutFromName(QStringLiteral("Matrix"), &unchanged));
    EXPECT_EQ(unchanged, Layout::Columns);
}

} // namespace
