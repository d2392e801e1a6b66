// TextGridWriter: a grid written as a text matrix reads back through the grid reader
// to the same doubles and, through its corner cell, to the same axis names.

#include "textgridwriter.h"

#include "datagrid.h"
#include "gridfile.h"

#include <QByteArray>
#include <QVector>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

bool sameBits(const QVector<double>& a, const QVector<double>& b)
{
    return a.size() == b.size() &&
           std::memcmp(a.constData(), b.constData(), sizeof(double) * size_t(a.size())) == 0;
}

GridFile::Result readBack(const DataGrid& grid)
{
    return GridFile::readData(TextGridWriter::toMatrix(grid), QStringLiteral("grid.txt"),
                              GridFile::Layout::Auto);
}

} // namespace

TEST(TextGridWriterTest, aWrittenGridReadsBackToTheSameDoubles)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const DataGrid grid(QVector<double>{500, 500.5, 0.1 + 0.2}, QVector<double>{-1, 1e-300},
                        QVector<double>{0.1, -0.0, inf, -inf, nan, 5e-324});
    const GridFile::Result read = readBack(grid);
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    EXPECT_EQ(read.layout, GridFile::Layout::Matrix);
    EXPECT_TRUE(sameBits(read.grid.xValues(), grid.xValues()));
    EXPECT_TRUE(sameBits(read.grid.yValues(), grid.yValues()));
    EXPECT_TRUE(sameBits(read.grid.zValues(), grid.zValues()));
}

TEST(TextGridWriterTest, theCornerCellKeepsTheAxisNames)
{
    struct Row
    {
        const char* why;
        QString x, y;         // the grid's names
        QByteArray corner;    // the cell written
        QString readX, readY; // the names read back
    };
    const auto same = [](const char* why, const QString& x, const QString& y, const char* corner) {
        return Row{why, x, y, corner, x, y};
    };
    const Row rows[] = {
        {"no names: each axis goes by its letter, as from NetCDF",
         {},
         {},
         "y\\x",
         QStringLiteral("x"),
         QStringLiteral("y")},
        same("plain names", QStringLiteral("nm"), QStringLiteral("t/min"), "t/min\\nm"),
        {"one name only",
         QStringLiteral("nm"),
         {},
         "y\\nm",
         QStringLiteral("nm"),
         QStringLiteral("y")},
        same("the name of x may hold a backslash", QStringLiteral("a\\b"), QStringLiteral("y"),
             "y\\a\\b"),
        same("a blank is a separator: quoted", QStringLiteral("wave length"), QStringLiteral("t"),
             "\"t\\wave length\","),
        same("a comma, a semicolon, a tab: quoted", QStringLiteral("a,b;c"), QStringLiteral("d\te"),
             "\"d\te\\a,b;c\","),
        same("a quote is doubled, a # is no comment", QStringLiteral("say \"hi\""),
             QStringLiteral("#1"), "\"#1\\say \"\"hi\"\"\","),
        same("a number as a name stays a name", QStringLiteral("2"), QStringLiteral("1"), "1\\2"),
        {"a line break becomes a blank", QStringLiteral("a\r\nb"), QStringLiteral("c\nd"),
         "\"c d\\a  b\",", QStringLiteral("a  b"), QStringLiteral("c d")},
        {"a backslash in the y name would split it: made a slash", QStringLiteral("x"),
         QStringLiteral("c:\\t"), "c:/t\\x", QStringLiteral("x"), QStringLiteral("c:/t")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        DataGrid grid(QVector<double>{1, 2}, QVector<double>{3}, QVector<double>{4, 5});
        grid.setAxisNames(row.x, row.y);
        const QByteArray text = TextGridWriter::toMatrix(grid);
        EXPECT_TRUE(text.startsWith(row.corner + '\t')) << text.toStdString();
        const GridFile::Result read = readBack(grid);
        ASSERT_TRUE(read.ok()) << read.message.toStdString();
        EXPECT_EQ(read.grid.xName(), row.readX);
        EXPECT_EQ(read.grid.yName(), row.readY);
        EXPECT_EQ(read.grid.xValues(), (QVector<double>{1, 2}));
        EXPECT_EQ(read.grid.zValues(), (QVector<double>{4, 5}));
    }
}
