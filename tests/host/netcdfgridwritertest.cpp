// NetcdfGridWriter: a grid written as NetCDF reads back through the grid reader to the
// same doubles, non-finite and signed zeros included, and to the same axis names.

#include "netcdfgridwriter.h"

#include "datagrid.h"
#include "gridfile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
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

} // namespace

TEST(NetcdfGridWriterTest, aWrittenGridReadsBackToTheSameDoublesAndNames)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DataGrid grid(QVector<double>{500, 500.5, 0.1 + 0.2}, QVector<double>{-1, 1e-300},
                  QVector<double>{0.1, -0.0, inf, -inf, nan, 5e-324});
    grid.setAxisNames(QStringLiteral("wavelength (nm)"), QStringLiteral("time"));

    QByteArray bytes;
    QString reason;
    ASSERT_TRUE(NetcdfGridWriter::toBytes(grid, &bytes, &reason)) << reason.toStdString();
    const GridFile::Result read =
        GridFile::readData(bytes, QStringLiteral("grid.nc"), GridFile::Layout::NetCdf);
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    EXPECT_TRUE(sameBits(read.grid.xValues(), grid.xValues()));
    EXPECT_TRUE(sameBits(read.grid.yValues(), grid.yValues()));
    EXPECT_TRUE(sameBits(read.grid.zValues(), grid.zValues()));
    EXPECT_EQ(read.grid.xName(), grid.xName());
    EXPECT_EQ(read.grid.yName(), grid.yName());

    // Through a file, and a file that cannot be written names itself.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("grid.nc"));
    QString error;
    ASSERT_TRUE(NetcdfGridWriter::write(grid, fileName, &error)) << error.toStdString();
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_FALSE(NetcdfGridWriter::write(grid, dir.filePath(QStringLiteral("no/grid.nc")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("grid.nc: cannot write"))) << error.toStdString();
}

TEST(NetcdfGridWriterTest, aGridWithAnEmptyAxisIsRefused)
{
    const DataGrid empty(QVector<double>{1, 2}, QVector<double>{}, QVector<double>{});
    QByteArray bytes;
    QString reason;
    EXPECT_FALSE(NetcdfGridWriter::toBytes(empty, &bytes, &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("without x or y values"))) << reason.toStdString();
}
