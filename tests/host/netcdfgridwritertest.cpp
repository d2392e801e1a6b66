// NetcdfGridWriter: a grid written as NetCDF reads back through the grid reader to the
// same doubles, non-finite and signed zeros included, and to the same axis names.

#include "netcdfgridwriter.h"

#include "datagrid.h"
#include "gridfile.h"
#include "gridmetadata.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// netCDF's type numbers (netcdf.h), as GridMetadata keeps them.
constexpr int NC_SHORT = 3;
constexpr int NC_FLOAT = 5;
constexpr int NC_DOUBLE = 6;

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

TEST(NetcdfGridWriterTest, aGridWrittenWithItsMetadataReadsBackWithIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DataGrid grid(QVector<double>{400, 500}, QVector<double>{0, 2, 4},
                  QVector<double>{1, nan, 3, 4, 5, -0.0});
    GridMetadata metadata;
    metadata.variableName = QStringLiteral("signal");
    metadata.xDimension = QStringLiteral("wavelength");
    metadata.yDimension = QStringLiteral("time");
    const auto text = [](const char* name, const char* value) {
        GridMetadata::Attribute a;
        a.name = QString::fromUtf8(name);
        a.text = QString::fromUtf8(value);
        return a;
    };
    const auto numbers = [](const char* name, QVector<double> values, int type) {
        GridMetadata::Attribute a;
        a.name = QString::fromUtf8(name);
        a.isText = false;
        a.numbers = values;
        a.numberType = type;
        return a;
    };
    metadata.variableAttributes = {text("units", "mOD"), numbers("_FillValue", {-1}, NC_DOUBLE),
                                   numbers("valid_range", {-10, 10}, NC_FLOAT)};
    metadata.xAttributes = {text("units", "nm"), text("long_name", "wavelength")};
    metadata.yAttributes = {text("units", "ps")};
    metadata.fileAttributes = {text("title", "run 3"), text("history", "made")};

    QByteArray bytes;
    QString reason;
    ASSERT_TRUE(NetcdfGridWriter::toBytes(grid, metadata, QStringLiteral("now: tolmara-apply x"),
                                          &bytes, &reason))
        << reason.toStdString();
    const GridFile::Result read =
        GridFile::readData(bytes, QStringLiteral("grid.nc"), GridFile::Layout::NetCdf);
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    // NaN went out as the fill value and comes back as NaN; the rest to the bit.
    EXPECT_TRUE(sameBits(read.grid.zValues(), grid.zValues()));
    GridMetadata expected = metadata;
    expected.fileAttributes[1].text = QStringLiteral("made\nnow: tolmara-apply x");
    EXPECT_EQ(read.metadata.variableName, expected.variableName);
    EXPECT_EQ(read.metadata.xDimension, expected.xDimension);
    EXPECT_EQ(read.metadata.yDimension, expected.yDimension);
    EXPECT_TRUE(read.metadata.variableAttributes == expected.variableAttributes);
    EXPECT_TRUE(read.metadata.xAttributes == expected.xAttributes);
    EXPECT_TRUE(read.metadata.yAttributes == expected.yAttributes);
    EXPECT_TRUE(read.metadata.fileAttributes == expected.fileAttributes);
    EXPECT_EQ(read.grid.xName(), QStringLiteral("wavelength (nm)"));

    // Packed input was unpacked on reading: its packing and its packed limits go.
    metadata.variableAttributes = {numbers("scale_factor", {0.5}, NC_FLOAT),
                                   numbers("valid_min", {0}, NC_SHORT), text("units", "K")};
    ASSERT_TRUE(NetcdfGridWriter::toBytes(grid, metadata, QString(), &bytes, &reason));
    const GridFile::Result unpacked =
        GridFile::readData(bytes, QStringLiteral("grid.nc"), GridFile::Layout::NetCdf);
    ASSERT_TRUE(unpacked.ok()) << unpacked.message.toStdString();
    EXPECT_TRUE(unpacked.metadata.variableAttributes ==
                GridMetadata::Attributes{text("units", "K")});
    EXPECT_TRUE(sameBits(unpacked.grid.zValues(), grid.zValues()));
}

TEST(NetcdfGridWriterTest, axisNamesBecomeValidDimensionNames)
{
    const struct
    {
        const char* axis;
        const char* dimension;
    } cases[] = {
        {"time", "time"},
        {"t/min", "t_min"},
        {"wavelength (nm)", "wavelength_nm"},
        {"  delay  ", "delay"},
        {"Wellenlänge", "Wellenlänge"},
        {"1/cm", "1_cm"},
        {"///", ""},
        {"", ""},
        {"-x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetcdfGridWriter::dimensionName(QString::fromUtf8(c.axis)),
                  QString::fromUtf8(c.dimension))
            << c.axis;

    // A text grid's axis names name its dimensions, and stay whole as long_name.
    DataGrid grid(QVector<double>{1, 2}, QVector<double>{3}, QVector<double>{5, 6});
    grid.setAxisNames(QStringLiteral("wavelength (nm)"), QStringLiteral("t/min"));
    QByteArray bytes;
    QString reason;
    ASSERT_TRUE(NetcdfGridWriter::toBytes(grid, &bytes, &reason));
    const GridFile::Result read =
        GridFile::readData(bytes, QStringLiteral("grid.nc"), GridFile::Layout::NetCdf);
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    EXPECT_EQ(read.metadata.xDimension, QStringLiteral("wavelength_nm"));
    EXPECT_EQ(read.metadata.yDimension, QStringLiteral("t_min"));
    EXPECT_EQ(read.metadata.variableName, QStringLiteral("z"));
    EXPECT_EQ(read.grid.xName(), grid.xName());
    EXPECT_EQ(read.grid.yName(), grid.yName());
    // Axes of one name fall back to y and x.
    grid.setAxisNames(QStringLiteral("a"), QStringLiteral("a"));
    ASSERT_TRUE(NetcdfGridWriter::toBytes(grid, &bytes, &reason));
    const GridFile::Result same =
        GridFile::readData(bytes, QStringLiteral("grid.nc"), GridFile::Layout::NetCdf);
    EXPECT_EQ(same.metadata.yDimension + same.metadata.xDimension, QStringLiteral("yx"));
}

TEST(NetcdfGridWriterTest, aSmallFileWithALongHistoryReadsBack)
{
    // The library reads past a classic header; in a small file held in memory that once
    // passed the end for some header lengths.
    const DataGrid grid(QVector<double>{1, 2, 3}, QVector<double>{4, 5},
                        QVector<double>{1, 2, 3, 4, 5, 6});
    GridMetadata metadata;
    metadata.variableName = QStringLiteral("z");
    for (int length = 100; length < 260; ++length) {
        QByteArray bytes;
        QString reason;
        ASSERT_TRUE(NetcdfGridWriter::toBytes(grid, metadata, QString(length, QLatin1Char('h')),
                                              &bytes, &reason));
        const GridFile::Result read =
            GridFile::readData(bytes, QStringLiteral("grid.nc"), GridFile::Layout::NetCdf);
        ASSERT_TRUE(read.ok()) << length << ": " << read.message.toStdString();
        EXPECT_TRUE(sameBits(read.grid.zValues(), grid.zValues()));
    }
}
