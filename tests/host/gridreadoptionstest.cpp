// GridReadOptions: the grid reader's options, one set of names, checks and messages for
// every program.

#include "gridreadoptions.h"

#include <QCommandLineParser>

#include <gtest/gtest.h>

namespace {

TEST(GridReadOptionsTest, valuesAreTakenOrRefusedWithTheOptionNamed)
{
    const struct
    {
        const char* name;
        const char* value;
        const char* error; // empty: taken
    } cases[] = {
        {"layout", "columns", ""},
        {"layout", "rows", "--layout \"rows\": use auto, matrix, columns, bare or netcdf"},
        {"columns", " wl , t ,3", ""},
        {"columns", "a,b",
         "--columns \"a,b\": give three columns X,Y,Z, each a header name or a "
         "number from 1"},
        {"columns", "a,0,c",
         "--columns \"a,0,c\": \"0\" is neither a header name nor a number "
         "from 1"},
        {"columns", "a,,c",
         "--columns \"a,,c\": \"\" is neither a header name nor a number from 1"},
        {"skip", "12", ""},
        {"skip", "-1", "--skip \"-1\": give a number of lines, 0 or more"},
        {"skip", "2x", "--skip \"2x\": give a number of lines, 0 or more"},
        {"decimal", ",", ""},
        {"decimal", ";", "--decimal \";\": use \".\" or \",\""},
        {"threads", "3", ""},
        {"threads", "0", "--threads \"0\": give a number of threads from 1 to 64"},
        {"x-axis", "500:0.5", ""},
        {"y-axis", "1:0", "--y-axis \"1:0\": give FIRST:STEP, two finite numbers with STEP not 0"},
        {"variable", "absorbance", ""},
        {"x-dimension", "wavelength", ""},
        {"format", "csv", "--format is not an option of the grid reader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        GridFile::Options options;
        QString error;
        const bool taken =
            GridReadOptions::take(options, QString::fromLatin1(c.name), QString::fromUtf8(c.value),
                                  GridReadOptions::Spelling::CommandLine, &error);
        EXPECT_EQ(taken, *c.error == 0);
        EXPECT_EQ(error.toStdString(), c.error);
    }
    // What is taken lands where the reader looks.
    GridFile::Options options;
    QString error;
    for (const auto& c : cases) {
        if (*c.error == 0)
            GridReadOptions::take(options, QString::fromLatin1(c.name), QString::fromUtf8(c.value),
                                  GridReadOptions::Spelling::CommandLine, &error);
    }
    EXPECT_EQ(options.layout, GridFile::Layout::Columns);
    EXPECT_EQ(options.columns, QStringList({"wl", "t", "3"}));
    EXPECT_EQ(options.skip, 12);
    EXPECT_EQ(options.decimal, ',');
    EXPECT_EQ(options.threads, 3);
    EXPECT_EQ(options.xAxis.first, 500);
    EXPECT_EQ(options.xAxis.step, 0.5);
    EXPECT_EQ(options.variable, QStringLiteral("absorbance"));
    EXPECT_EQ(options.xDimension, QStringLiteral("wavelength"));

    // Python spells the names with underscores and keeps a column list whole.
    EXPECT_FALSE(GridReadOptions::take(options, QStringLiteral("x-axis"), QStringLiteral("nan:1"),
                                       GridReadOptions::Spelling::Python, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("x_axis \"nan:1\": "))) << error.toStdString();
    EXPECT_TRUE(GridReadOptions::takeColumns(options, {"a,b", "t", "z"},
                                             GridReadOptions::Spelling::Python, &error));
    EXPECT_EQ(options.columns.first(), QStringLiteral("a,b"));
}

TEST(GridReadOptionsTest, aCommandLineTakesEveryReaderOptionOnce)
{
    QCommandLineParser parser;
    GridReadOptions::addTo(parser);
    ASSERT_TRUE(parser.parse({"prog", "--skip", "3", "--columns", "a,b,c", "--x-dimension", "w"}));
    GridFile::Options options;
    QString error;
    ASSERT_TRUE(GridReadOptions::takeFrom(parser, options, &error)) << error.toStdString();
    EXPECT_EQ(options.skip, 3);
    EXPECT_EQ(options.columns.size(), 3);
    EXPECT_EQ(options.xDimension, QStringLiteral("w"));

    QCommandLineParser twice;
    GridReadOptions::addTo(twice);
    ASSERT_TRUE(twice.parse({"prog", "--skip", "3", "--skip", "4"}));
    EXPECT_FALSE(GridReadOptions::takeFrom(twice, options, &error));
    EXPECT_EQ(error, QStringLiteral("--skip given more than once"));
    for (const GridReadOptions::Option& option : GridReadOptions::options())
        EXPECT_TRUE(GridReadOptions::isReaderOption(QString::fromLatin1(option.name)));
    EXPECT_EQ(GridReadOptions::options().size(), 9);
}

} // namespace
