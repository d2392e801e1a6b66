// NumberText: the shortest text that reads back to the same double.

#include "numbertext.h"

#include "datagrid.h"
#include "gridfile.h"
#include "netcdfgridwriter.h"

#include <QtNumeric>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(NumberTextTest, shortestTextReadsBackToTheSameBits)
{
    const struct
    {
        double value;
        const char* text;
    } rows[] = {
        {0.1, "0.1"},
        {-0.0, "-0"},
        {1e22, "1e+22"},
        {123456789012.0, "123456789012"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {1.0 / 3.0, "0.3333333333333333"},
        {qQNaN(), "nan"},
        {qInf(), "inf"},
        {-qInf(), "-inf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const QByteArray text = NumberText::shortest(row.value);
        EXPECT_EQ(text, QByteArray(row.text));
        if (!std::isfinite(row.value))
            continue;
        double back = 0;
        std::from_chars(text.constData(), text.constData() + text.size(), back);
        EXPECT_EQ(std::memcmp(&back, &row.value, sizeof back), 0);
    }
}

} // namespace

// The grid readers name numbers in their messages by the same text: 0.1, not
// 0.10000000000000001, in a text file and in a NetCDF file alike.
TEST(NumberTextTest, gridReadersNameNumbersByTheShortestText)
{
    EXPECT_EQ(NumberText::shortestText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(NumberText::shortestText(-std::numeric_limits<double>::infinity()),
              QStringLiteral("-inf"));

    const GridFile::Result text = GridFile::readData(
        "y\\x 0.1 0.1\n1 2 3\n", QStringLiteral("grid.txt"), GridFile::Layout::Matrix);
    EXPECT_TRUE(text.message.contains(QStringLiteral("the x value 0.1 appears twice")))
        << text.message.toStdString();

    QByteArray bytes;
    QString reason;
    ASSERT_TRUE(NetcdfGridWriter::toBytes(
        DataGrid(QVector<double>{0.1, 0.1}, QVector<double>{1}, QVector<double>{2, 3}), &bytes,
        &reason))
        << reason.toStdString();
    const GridFile::Result netcdf =
        GridFile::readData(bytes, QStringLiteral("grid.nc"), GridFile::Layout::NetCdf);
    EXPECT_TRUE(netcdf.message.contains(QStringLiteral("the value 0.1 appears twice")))
        << netcdf.message.toStdString();
}
