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

// A file on disk is read by the library from the file, a file's bytes from memory; with
// x as the file's slower dimension the values are turned in slabs, more than one here.
TEST(NetcdfGridWriterTest, aFileAndItsBytesReadAlikeEitherWayRound)
{
    const int nx = 1500;
    const int ny = 1450; // nx x ny is more than one slab of 2 Mi values
    QVector<double> x(nx);
    QVector<double> y(ny);
    QVector<double> z(qsizetype(nx) * ny);
    for (int i = 0; i < nx; ++i)
        x[i] = 400 + 0.25 * i;
    for (int j = 0; j < ny; ++j)
        y[j] = -3.0 * j;
    for (qsizetype k = 0; k < z.size(); ++k)
        z[k] = 1.0 / double(k + 1);
    const DataGrid grid(x, y, z);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("grid.nc"));
    QString error;
    ASSERT_TRUE(NetcdfGridWriter::write(grid, fileName, &error)) << error.toStdString();
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    for (const char* xDimension : {"", "y"}) {
        GridFile::Options options;
        options.layout = GridFile::Layout::NetCdf;
        options.xDimension = QString::fromLatin1(xDimension);
        const GridFile::Result fromFile = GridFile::read(fileName, options);
        const GridFile::Result fromBytes =
            GridFile::readData(bytes, QStringLiteral("grid.nc"), options);
        ASSERT_TRUE(fromFile.ok()) << fromFile.message.toStdString();
        ASSERT_TRUE(fromBytes.ok()) << fromBytes.message.toStdString();
        EXPECT_TRUE(sameBits(fromFile.grid.zValues(), fromBytes.grid.zValues())) << xDimension;
        EXPECT_TRUE(sameBits(fromFile.grid.xValues(), fromBytes.grid.xValues())) << xDimension;
        const bool turned = *xDimension != 0;
        EXPECT_TRUE(sameBits(fromFile.grid.xValues(), turned ? y : x)) << xDimension;
        const QVector<double>& read = fromFile.grid.zValues();
        ASSERT_EQ(read.size(), z.size());
        bool same = true;
        for (int i = 0; i < nx && same; ++i) {
            for (int j = 0; j < ny && same; ++j) {
                const double expected = z[i + qsizetype(nx) * j];
                same = (turned ? read[j + qsizetype(ny) * i] : read[i + qsizetype(nx) * j]) ==
                       expected;
            }
        }
        EXPECT_TRUE(same) << xDimension;
    }

    // A file cut short is refused by its header, before the library reads it.
    QFile cut(dir.filePath(QStringLiteral("cut.nc")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    ASSERT_EQ(cut.write(bytes.left(bytes.size() / 2)), bytes.size() / 2);
    cut.close();
    const GridFile::Result fromCut = GridFile::read(cut.fileName(), GridFile::Layout::NetCdf);
    const GridFile::Result fromCutBytes =
        GridFile::readData(bytes.left(bytes.size() / 2), cut.fileName(), GridFile::Layout::NetCdf);
    EXPECT_FALSE(fromCut.ok());
    EXPECT_EQ(fromCut.message.toStdString(), fromCutBytes.message.toStdString());
    EXPECT_TRUE(fromCut.message.contains(QStringLiteral("more than the file's")))
        << fromCut.message.toStdString();
}

TEST(NetcdfGridWriterTest, aGridWithAnEmptyAxisIsRefused)
{
    const DataGrid empty(QVector<double>{1, 2}, QVector<double>{}, QVector<double>{});
    QByteArray bytes;
    QString reason;
    EXPECT_FALSE(NetcdfGridWriter::toBytes(empty, &bytes, &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("without x or y values"))) << reason.toStdString();
}
