// tolmara-apply on bad and extreme input: each case ends with its documented exit
// status and a message that names the file (and line) at fault, with nothing on
// standard output, and never with a signal or a hang.

#include "classicnetcdf.h"
#include "testnames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Outcome
{
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

std::ostream& operator<<(std::ostream& os, const Outcome& run)
{
    return os << (run.crashed    ? "killed by a signal"
                  : run.finished ? "exit "
                                 : "did not finish")
              << (run.finished && !run.crashed ? std::to_string(run.exitCode) : std::string())
              << "\nstdout (" << run.out.size() << " bytes):\n"
              << run.out.left(2000).toStdString() << "\nstderr:\n"
              << run.err.left(2000).toStdString();
}

// An expression of exactly @p length characters: @p first, then @p unit repeated.
QByteArray expressionOfLength(const QByteArray& first, const QByteArray& unit, int length)
{
    QByteArray text = first;
    while (text.size() < length)
        text += unit;
    return text.left(length);
}

struct BadInput
{
    const char* name;
    QByteArray grid;     // written to grid.txt
    QByteArray document; // written to doc.xml and passed with --filters when not empty
    QStringList options; // the filters of the command line, and other options
    int exitCode;
    QByteArray message;              // stands in standard error, or in standard output for status 0
    QString filtersFile = QString(); // given with --filters in place of doc.xml
};

// The files of a folder and their contents.
using Snapshot = QMap<QString, QByteArray>;

Snapshot snapshot(const QString& folder)
{
    Snapshot files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(dir.filePath(name));
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return files;
}

void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

const QByteArray goodGrid = "xy 1 2\n10 1 2\n20 3 4\n";
// Long format with semicolons and decimal commas, as a spreadsheet of a German locale
// writes it.
const QByteArray decimalCommaGrid = "time;wavelength;absorbance\n0;350,5;0,01569\n1;350,5;0,02\n";
const QStringList everyPoint = {QStringLiteral("--range"), QStringLiteral("1"),
                                QStringLiteral("--type"), QStringLiteral("single")};

QByteArray binaryJunk()
{
    QByteArray bytes;
    for (int round = 0; round < 8; ++round)
        for (int c = 0; c < 256; ++c)
            bytes += char((c * 37 + round * 11) & 0xff);
    return bytes;
}

QByteArray hugeGoodLine()
{
    // 200,000 x values on one line of about 1.3 MB, all z values 2.
    QByteArray head = "xy";
    QByteArray row = "10";
    for (int i = 0; i < 200000; ++i) {
        head += ' ' + QByteArray::number(i);
        row += " 2";
    }
    return head + '\n' + row + '\n';
}

QByteArray hugeBadLine()
{
    // One 16 MB field that is not a number.
    return "xy 1\n10 " + QByteArray(16 * 1024 * 1024, '7') + "x\n";
}

QByteArray nested(const QByteArray& open, const QByteArray& inner, const QByteArray& close,
                  int depth)
{
    QByteArray text;
    text.reserve((open.size() + close.size()) * depth + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

QByteArray hostData(const char* name)
{
    QFile file(QDir(QStringLiteral(HOST_DATA_DIR)).filePath(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing test file");
}

// A classic NetCDF file of one variable z(y, x) of 1 x 2 values, with @p attributes.
QByteArray smallNetcdf(const QVector<ClassicNetcdf::Attribute>& attributes)
{
    return ClassicNetcdf::file(0, {{"y", 1}, {"x", 2}},
                               {{"z", {0, 1}, attributes, ClassicNetcdf::doubles({1, 2})}});
}

QByteArray entityBomb()
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE filters [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        QByteArray value;
        for (int k = 0; k < 10; ++k)
            value += "&l" + QByteArray::number(i - 1) + ';';
        text += "<!ENTITY l" + QByteArray::number(i) + " \"" + value + "\">\n";
    }
    return text + "]>\n<filters><rangevariable name=\"&l9;\" range=\"1\"/></filters>\n";
}

QByteArray manyAttributes(int count)
{
    QByteArray text = "<filters><rangevariable";
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"1\"";
    return text + "/></filters>";
}

QByteArray manyFilters(int count)
{
    return "<filters>" + QByteArray("<rangevariable/>").repeated(count) + "</filters>";
}

QByteArray beyondSizeLimit()
{
    // Valid XML all through: only its size is wrong.
    return "<filters>" + QByteArray(64 * 1024 * 1024, ' ') + "</filters>";
}

// 19,999 characters each: z plus 9,999 "+0", and 1 times 9,999 "*1"; so the variable is
// the mean of every z value.
const QByteArray longValue = expressionOfLength("z", "+0", 19999);
const QByteArray longRange = expressionOfLength("1", "*1", 19999);

// Ten filters of 19,999-character ranges; the third range passes the limit on the
// values' length together, and the message names where it starts.
QByteArray tenLongFilters()
{
    QByteArray text = "<filters>";
    for (int i = 0; i < 10; ++i)
        text +=
            "<rangevariable name=\"n" + QByteArray::number(i) + "\" range=\"" + longRange + "\"/>";
    return text + "</filters>";
}

QByteArray whereTheThirdRangeStarts()
{
    const QByteArray text = tenLongFilters();
    qsizetype at = -1;
    for (int i = 0; i < 3; ++i)
        at = text.indexOf("range=\"", at + 1);
    return "doc.xml:1:" + QByteArray::number(at + 8);
}

const BadInput badInputs[] = {
    {"a netCDF-4 file that crashes the HDF5 library", hostData("netcdf4-crash.nc"), "", everyPoint,
     65,
     "grid.txt: the netCDF-4 (HDF5) library crashed reading it (signal 11, SIGSEGV: "
     "Segmentation fault"},
    {"a NetCDF header that claims 60 million records in 64 KiB",
     ClassicNetcdf::file(60000000, {{"t", 0}, {"x", 1}},
                         {{"z", {0, 1}, {}, ClassicNetcdf::doubles({1})}}) +
         QByteArray(65000, '\0'),
     "", everyPoint, 65,
     "grid.txt: not a readable NetCDF file: the variable z (t, x) claims 60000000 records of 8 "
     "bytes from byte 96, more than the file's 65104 bytes hold"},
    {"a NetCDF scale_factor stored as text",
     smallNetcdf({ClassicNetcdf::text("scale_factor", "2")}), "", everyPoint, 65,
     "grid.txt: the variable z: its attribute scale_factor is text (\"2\"), not a number"},
    {"a NetCDF scale_factor stored as a number",
     smallNetcdf({ClassicNetcdf::number("scale_factor", 2)}), "", everyPoint, 0,
     "# parameter0: single\n3\n"},
    {"a grid cut off inside a row", "xy 1 2\n10 1 2\n20 3", "", everyPoint, 65,
     "grid.txt:3: 2 fields where 3 belong"},
    {"a grid cut off inside a number", "xy 1 2\n10 1 2\n20 3 4e", "", everyPoint, 65,
     "grid.txt:3: field 3, the z value \"4e\", is not a number"},
    {"a grid of binary junk", binaryJunk(), "", everyPoint, 65, "grid.txt:1: "},
    {"a NUL byte in a grid", QByteArray("c 1 2\n0 1 2\n\0# c\n5 70 80\n", 24), "", everyPoint, 65,
     "grid.txt:3: a NUL byte at byte offset 12: binary data, not a text grid"},
    {"a grid with 0 columns", "xy\n10\n20\n", "", everyPoint, 65,
     "grid.txt:1: the first row holds no x values"},
    {"a z value too large for a double", "xy 1 2\n10 1 1e400\n", "", everyPoint, 65,
     "grid.txt:2: field 3, the z value \"1e400\", is too large for a double"},
    {"a huge line that is a good row", hugeGoodLine(), "", everyPoint, 0,
     "# parameter0: single\n2\n"},
    {"a huge field that is not a number", hugeBadLine(), "", everyPoint, 65,
     "grid.txt:2: field 2, the z value \"777"},
    {"a document cut off inside an attribute",
     goodGrid,
     "<filters><rangevariable name=\"a\" range=\"1",
     {},
     65,
     "doc.xml:1:"},
    {"a document cut off after a filter",
     goodGrid,
     "<?xml version=\"1.0\"?>\n<filters>\n<rangevariable name=\"a\"/>\n",
     {},
     65,
     "doc.xml:4:"},
    {"a document of binary junk", goodGrid, binaryJunk(), {}, 65, "doc.xml:1:"},
    {"a document nesting 100,000 elements",
     goodGrid,
     nested("<filters>", "", "</filters>", 100000),
     {},
     65,
     "doc.xml:1:"},
    {"a filter holding 100,000 nested elements",
     goodGrid,
     "<filters><rangevariable name=\"deep\" range=\"1\" type=\"2\">" +
         nested("<a>", "", "</a>", 100000) + "</rangevariable></filters>",
     // The filter passes over the element, which its warning says.
     {QStringLiteral("--quiet")},
     0,
     "# deep: single\n2.5\n"},
    {"an entity bomb",
     goodGrid,
     entityBomb(),
     {},
     65,
     "doc.xml:2:1: a document type declaration (DOCTYPE): a filter-chain document has none"},
    {"an external entity in pasted text",
     goodGrid,
     "<?xml version=\"1.0\"?>\n\n<!DOCTYPE filters [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n"
     "<filters><rangevariable definition=\"1\"><pasted>1 &e; 2</pasted></rangevariable></filters>",
     {},
     65,
     "doc.xml:3:1: a document type declaration (DOCTYPE)"},
    {"a default attribute from a DTD",
     goodGrid,
     "<!DOCTYPE filters [<!ATTLIST rangevariable type CDATA \"2\">]><filters><rangevariable/>"
     "</filters>",
     {},
     65,
     "doc.xml:1:1: a document type declaration (DOCTYPE)"},
    {"a document from /dev/zero",
     goodGrid,
     "",
     {},
     65,
     "/dev/zero:1:1: a NUL byte, which is no XML text (byte offset 0)",
     QStringLiteral("/dev/zero")},
    {"a NUL byte in a document",
     goodGrid,
     QByteArray("<filters>\n <\0/filters>", 21),
     {},
     65,
     "doc.xml:2:3: a NUL byte, which is no XML text (byte offset 12)"},
    {"a document beyond 64 MiB",
     goodGrid,
     beyondSizeLimit(),
     {},
     65,
     "doc.xml: larger than 64 MiB, the limit of a filter-chain document"},
    {"an element with 200,000 attributes",
     goodGrid,
     manyAttributes(200000),
     {},
     65,
     "doc.xml:1:10: an element with more than 1000 attributes, the limit of a filter-chain "
     "document"},
    {"200,000 filters",
     goodGrid,
     manyFilters(200000),
     {},
     65,
     "doc.xml:1:16010: more than 1000 filters, the limit of a filter-chain document"},
    {"ten filters of 19,999-character expressions",
     goodGrid,
     tenLongFilters(),
     {},
     65,
     whereTheThirdRangeStarts() + ": attribute values too long together"},
    {"a namespaced root element",
     goodGrid,
     "<filters xmlns=\"urn:x\"/>",
     {},
     65,
     "doc.xml:1:25: the root element \"filters\" is in the namespace \"urn:x\", but a "
     "filter-chain document has no namespace"},
    {"an expression of 20,000 characters ending in a blank", goodGrid, "",
     QStringList{QStringLiteral("--range"), QString::fromLatin1(longRange + ' ')}, 64,
     "filter 1 of the command line (filter 1 of the chain): its settings cannot be used: "
     "Expression too long."},
    {"a line feed and a format character in an expression", goodGrid, "",
     QStringList{QStringLiteral("--range"), QStringLiteral("x >\n\u202e> 1")}, 65,
     "filter 1 (define parameter0): Unexpected token \"\\u202E> 1 \" found at position 4. (in "
     "the expression \"x >\\u000A\\u202E> 1\", position 4)\n"},
    {"a line feed in a refused option value", goodGrid, "",
     QStringList{QStringLiteral("--type"), QStringLiteral("row\nsingle")}, 64,
     "filter 1: --type \"row\\u000Asingle\": use row, col or single\n"},
    {"vertical tab and form feed in --values", goodGrid, "",
     QStringList{QStringLiteral("--values"), QStringLiteral("1\v2\f3"), QStringLiteral("--type"),
                 QStringLiteral("col")},
     0,
     "# parameter0: col (a function of x), 3 values; the grid has 2 x values\n# x\tparameter0\n1\t1"
     "\n2\t2\n-\t3\n"},
    {"expressions of 19,999 characters",
     goodGrid,
     "<filters><rangevariable name=\"long\" range=\"" + longRange + "\" expression=\"" + longValue +
         "\" type=\"2\"/></filters>",
     {},
     0,
     "# long: single\n2.5\n"},
    {"expressions of 19,999 characters on the command line", goodGrid, "",
     QStringList{QStringLiteral("--range"), QString::fromLatin1(longRange),
                 QStringLiteral("--value"), QString::fromLatin1(longValue),
                 QStringLiteral("--type"), QStringLiteral("single")},
     0, "# parameter0: single\n2.5\n"},
    {"an expression of 20,000 characters on the command line", goodGrid, "",
     QStringList{QStringLiteral("--range"), QString::fromLatin1(longRange + '1')}, 64,
     "filter 1 of the command line (filter 1 of the chain): its settings cannot be used: "
     "Expression too long."},
    {"an expression of 20,000 characters in a document",
     goodGrid,
     "<filters><rangevariable name=\"long\" range=\"" + longRange + "1\"/></filters>",
     {},
     65,
     "doc.xml:1:10: filter 1 (rangevariable): Expression too long."},
    {"a decimal comma under a header of fewer columns", decimalCommaGrid, "", everyPoint, 65,
     "grid.txt:2: 5 fields, but the header on line 1 names 3 columns; its numbers look like they "
     "use a decimal comma (\"0;350,5;0,01569\"): read the file with --decimal ,"},
    {"--decimal , reads the decimal commas", decimalCommaGrid, "",
     QStringList{QStringLiteral("--decimal"), QStringLiteral(","), QStringLiteral("--range"),
                 QStringLiteral("1"), QStringLiteral("--value"), QStringLiteral("y"),
                 QStringLiteral("--type"), QStringLiteral("single")},
     0, "# parameter0: single\n350.5\n"},
    {"--decimal with another separator", goodGrid, "",
     QStringList{QStringLiteral("--decimal"), QStringLiteral(";")}, 64,
     "--decimal \";\": use \".\" or \",\""},
    {"--threads of no threads", goodGrid, "",
     QStringList{QStringLiteral("--threads"), QStringLiteral("0")}, 64,
     "--threads \"0\": give a number of threads from 1 to 64"},
    {"a bare matrix three wide and three lines long, as np.savetxt writes it",
     "1.0e+00 2.0e+00 3.0e+00\n4.0e+00 5.0e+00 6.0e+00\n7.0e+00 8.0e+00 9.0e+00\n", "", everyPoint,
     65,
     "grid.txt: cannot tell the layout from the first lines; tried as columns: no point for x = "
     "4 (first on line 2) and y = 2 (first on line 1); the points must cover every pair of the 3 x "
     "values and 3 y values, but there are 3 points for 9 pairs; they read as matrix and as bare "
     "instead: give --layout matrix or --layout bare if that is what they are\n"},
    {"the same matrix with --layout bare", "1 2 3\n4 5 6\n7 8 9\n", "",
     QStringList{QStringLiteral("--layout"), QStringLiteral("bare")} + everyPoint, 0,
     "# parameter0: single\n5\n"},
    {"a CR inside a quoted field of a file of LF lines", "x,y,z,note\n1,1,5,\"a\rb\"\n", "",
     everyPoint, 65,
     "grid.txt:2: field 4 opens a quote that the line does not close (read as columns, because "
     "the first line is a header of column names (field 2, \"y\", is not a number)) (a CR alone "
     "ends a line here, while other lines end in LF: a quoted field cannot hold a line break)\n"},
};

class RunnerBadInputTest : public ::testing::TestWithParam<BadInput>
{
};

TEST_P(RunnerBadInputTest, endsWithItsStatusAndMessage)
{
    const BadInput& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return file.fileName();
    };
    QStringList arguments{QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR)};
    if (!c.filtersFile.isEmpty())
        arguments << QStringLiteral("--filters") << c.filtersFile;
    else if (!c.document.isEmpty())
        arguments << QStringLiteral("--filters") << write(QStringLiteral("doc.xml"), c.document);
    arguments << c.options << write(QStringLiteral("grid.txt"), c.grid);
    const Snapshot before = snapshot(dir.path());

    QProcess process;
    process.start(QStringLiteral(TOLMARA_APPLY), arguments);
    ASSERT_TRUE(process.waitForStarted());
    Outcome r;
    // Generous, for runs under valgrind; a hang shows as "did not finish".
    r.finished = process.waitForFinished(600000);
    if (!r.finished)
        process.kill(), process.waitForFinished();
    r.crashed = process.exitStatus() == QProcess::CrashExit;
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();

    ASSERT_TRUE(r.finished && !r.crashed) << r;
    EXPECT_EQ(r.exitCode, c.exitCode) << r;
    if (c.exitCode == 0) {
        EXPECT_EQ(r.out, c.message) << r;
        EXPECT_TRUE(r.err.isEmpty()) << r;
    } else {
        EXPECT_TRUE(r.out.isEmpty()) << r;
        // Messages about a file name it as it was given, here with its folder.
        const bool namesFile = c.message.startsWith("grid.txt") || c.message.startsWith("doc.xml");
        const QByteArray where = namesFile ? QDir(dir.path()).path().toUtf8() + '/' : QByteArray();
        EXPECT_TRUE(r.err.startsWith("tolmara-apply: " + where + c.message)) << r;
        if (c.exitCode == 64) {
            EXPECT_TRUE(r.err.contains("\nUsage: tolmara-apply ")) << "a usage line follows\n" << r;
        }
        // A message quotes at most a short piece of what is at fault.
        EXPECT_LT(r.err.size(), 4000) << r;
    }
    EXPECT_EQ(snapshot(dir.path()), before) << "the run changed files on disk";
}

// The same bytes on standard input as in a named file: the same status and message,
// and endless NUL bytes or a stream without line ends end quickly.
TEST(RunnerBadInputStreamTest, standardInputAndDevicesReadLikeFiles)
{
    const QStringList base{QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR),
                           QStringLiteral("--range"), QStringLiteral("1")};
    QProcess process;
    process.start(QStringLiteral(TOLMARA_APPLY), base + QStringList{QStringLiteral("-")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(QByteArray("c 1 2\n0 1 2\n\0# c\n5 70 80\n", 24));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(600000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 65);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_EQ(process.readAllStandardError(),
              QByteArray("tolmara-apply: standard input:3: a NUL byte at byte offset 12: binary "
                         "data, not a text grid\n"));

    if (QFile::exists(QStringLiteral("/dev/zero"))) {
        QProcess zero;
        zero.start(QStringLiteral(TOLMARA_APPLY), base + QStringList{QStringLiteral("/dev/zero")});
        ASSERT_TRUE(zero.waitForFinished(600000));
        EXPECT_EQ(zero.exitCode(), 65);
        EXPECT_EQ(zero.readAllStandardError(),
                  QByteArray("tolmara-apply: /dev/zero:1: a NUL byte at byte offset 0: binary "
                             "data, not a text grid\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerBadInputTest, ::testing::ValuesIn(badInputs), TestNames());

// --- Saving, plug-ins, output ---------------------------------------------------------

Outcome runApply(const QStringList& arguments, const QString& standardOutputFile = QString())
{
    QProcess process;
    if (!standardOutputFile.isEmpty())
        process.setStandardOutputFile(standardOutputFile);
    process.start(QStringLiteral(TOLMARA_APPLY), arguments);
    Outcome r;
    if (!process.waitForStarted())
        return r;
    r.finished = process.waitForFinished(600000);
    if (!r.finished)
        process.kill(), process.waitForFinished();
    r.crashed = process.exitStatus() == QProcess::CrashExit;
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

QByteArray readFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder with the old document, a grid and a chain of 40 filters whose document is
// several KiB.
class RunnerSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        grid = dir.filePath(QStringLiteral("grid.txt"));
        QFile file(grid);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(goodGrid);
        for (int i = 0; i < 40; ++i)
            chain << QStringLiteral("--name") << QStringLiteral("variable%1").arg(i)
                  << QStringLiteral("--range") << QStringLiteral("x > %1").arg(i);
    }
    QStringList saving(const QString& target) const
    {
        return QStringList{QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR)} + chain +
               QStringList{QStringLiteral("--save"), target, grid};
    }
    // Saves a one-filter chain to @p name; its bytes are the old document.
    QByteArray oldDocument(const QString& name)
    {
        const Outcome r = runApply({QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR),
                                    QStringLiteral("--name"), QStringLiteral("old"),
                                    QStringLiteral("--save"), name, grid});
        EXPECT_EQ(r.exitCode, 0) << r;
        return readFile(name);
    }

    QTemporaryDir dir;
    QString grid;
    QStringList chain;
};

TEST_F(RunnerSaveTest, aFullDiskKeepsTheOldDocumentByteForByte)
{
    const QString mount = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mount));
    // A 16 KiB file system of its own: needs root and a kernel that lets this test mount.
    QProcess mounting;
    mounting.start(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=16k"), QStringLiteral("tmpfs"), mount});
    if (!mounting.waitForFinished() || mounting.exitStatus() != QProcess::NormalExit ||
        mounting.exitCode() != 0) {
        std::printf("skipped: cannot mount a tmpfs here (%s); the full-disk case needs root\n",
                    mounting.readAllStandardError().trimmed().constData());
        GTEST_SKIP() << "cannot mount a tmpfs";
    }
    struct Unmount
    {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{mount};

    const QString document = QDir(mount).filePath(QStringLiteral("chain.xml"));
    const QByteArray old = oldDocument(document);
    ASSERT_FALSE(old.isEmpty());
    {
        QFile fill(QDir(mount).filePath(QStringLiteral("fill")));
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'f');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    const QStringList before =
        QDir(mount).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& target : {document, QDir(mount).filePath(QStringLiteral("new.xml"))}) {
        const Outcome r = runApply(saving(target));
        EXPECT_EQ(r.exitCode, 73) << r;
        EXPECT_TRUE(r.out.isEmpty()) << r;
        EXPECT_TRUE(r.err.contains(": cannot save: No space left on device")) << r;
    }
    EXPECT_EQ(readFile(document), old);
    EXPECT_EQ(QDir(mount).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "a temporary file was left behind, or a new one made";
}

TEST_F(RunnerSaveTest, aSymbolicLinkStaysALinkToTheNewDocument)
{
    const QString target = dir.filePath(QStringLiteral("chain.xml"));
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    oldDocument(target);
    ASSERT_TRUE(QFile::link(QStringLiteral("chain.xml"), link));
    const Outcome r = runApply(saving(link));
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_TRUE(readFile(target).contains("variable39"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("chain.xml"), QStringLiteral("grid.txt"),
                           QStringLiteral("link.xml")}));
}

TEST_F(RunnerSaveTest, devicesAndFifosAreWrittenThroughNotReplaced)
{
    Outcome r = runApply(saving(QStringLiteral("/dev/null")));
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/null")).exists());
    struct stat status;
    ASSERT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/null was replaced";

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader; // as "cat fifo" would
    reader.start(QStringLiteral("cat"), {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    r = runApply(saving(fifo));
    EXPECT_EQ(r.exitCode, 0) << r;
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QByteArray through = reader.readAllStandardOutput();
    EXPECT_TRUE(through.startsWith("<?xml")) << through.left(200).toStdString();
    EXPECT_TRUE(through.contains("variable39"));
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO was replaced";
}

TEST_F(RunnerSaveTest, refusalsNameTheSystemsReasonAndChangeNothing)
{
    ASSERT_TRUE(QFile::link(QStringLiteral("loop2"), dir.filePath(QStringLiteral("loop1"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop1"), dir.filePath(QStringLiteral("loop2"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const Snapshot before = snapshot(dir.path());
    const struct
    {
        QString target;
        const char* reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("loop1")), "Too many levels of symbolic links"},
        {dir.filePath(QStringLiteral("folder")), "Is a directory"},
        {dir.filePath(QStringLiteral("none/chain.xml")), "No such file or directory"},
    };
    for (const auto& c : cases) {
        const Outcome r = runApply(saving(c.target));
        EXPECT_EQ(r.exitCode, 73) << r;
        EXPECT_TRUE(r.out.isEmpty()) << r;
        EXPECT_TRUE(r.err.contains(c.target.toUtf8() + ": cannot save: " + c.reason)) << r;
        EXPECT_EQ(snapshot(dir.path()), before) << c.target.toStdString();
    }
    // A loop given to --filters is named as such too.
    const Outcome r =
        runApply({QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR),
                  QStringLiteral("--filters"), dir.filePath(QStringLiteral("loop1")), grid});
    EXPECT_EQ(r.exitCode, 66) << r;
    EXPECT_TRUE(r.err.contains("cannot open: Too many levels of symbolic links")) << r;
}

TEST_F(RunnerSaveTest, savingOverTheFileOfStandardOutputIsRefusedBeforeAnythingRuns)
{
    const QString result = dir.filePath(QStringLiteral("result.txt"));
    const Outcome r = runApply(saving(QStringLiteral("/dev/stdout")), result);
    EXPECT_EQ(r.exitCode, 64) << r;
    EXPECT_TRUE(r.err.contains("--save /dev/stdout: that file is where standard output goes")) << r;
    EXPECT_TRUE(r.err.contains("\nUsage: tolmara-apply ")) << r;
    EXPECT_TRUE(readFile(result).isEmpty());
}

TEST(RunnerPluginTest, brokenPluginsBesideTheRealOneAreSkipped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& file :
         {QDir(QStringLiteral(PLUGIN_DIR)).filePath(QStringLiteral("librangevariable.so")),
          QDir(QStringLiteral(BROKEN_PLUGIN_DIR)).filePath(QStringLiteral("broken_aborting.so")),
          QDir(QStringLiteral(BROKEN_PLUGIN_DIR)).filePath(QStringLiteral("broken_unresolved.so"))})
        ASSERT_TRUE(QFile::link(file, dir.filePath(QFileInfo(file).fileName())));
    const QString grid = dir.filePath(QStringLiteral("grid.txt"));
    QFile file(grid);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(goodGrid);
    file.close();
    const Outcome r =
        runApply({QStringLiteral("--plugins"), dir.path(), QStringLiteral("--range"),
                  QStringLiteral("1"), QStringLiteral("--type"), QStringLiteral("single"), grid});
    ASSERT_TRUE(r.finished && !r.crashed) << r;
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(r.out, "# parameter0: single\n2.5\n") << r;
    EXPECT_TRUE(r.err.contains("broken_aborting.so: wrong build key")) << r;
    EXPECT_TRUE(r.err.contains("broken_unresolved.so: not a shared library")) << r;
}

TEST(RunnerPluginTest, aPluginFolderThatIsNoFolderSaysSo)
{
    for (const QString& folder :
         {QStringLiteral("/nonexistent/plugins"), QStringLiteral(TOLMARA_APPLY)}) {
        const Outcome r = runApply({QStringLiteral("--plugins"), folder, QStringLiteral("--range"),
                                    QStringLiteral("1"), QStringLiteral("-")});
        EXPECT_EQ(r.exitCode, 69) << r;
        EXPECT_TRUE(r.err.startsWith("tolmara-apply: " + folder.toUtf8() + ": no such folder"))
            << r;
    }
}

TEST(RunnerOutputTest, aClosedPipeEndsQuietlyWithStatus74)
{
    // Enough output to fill any pipe: a column of 100,000 values.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString grid = dir.filePath(QStringLiteral("wide.txt"));
    QFile file(grid);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray head = "xy";
    QByteArray row = "10";
    for (int i = 0; i < 100000; ++i) {
        head += ' ' + QByteArray::number(i);
        row += " 1";
    }
    file.write(head + '\n' + row + '\n');
    file.close();
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" --plugins \"$1\" --range 1 --type col \"$2\" | head -c 10 "
                                ">/dev/null; echo \"${PIPESTATUS[0]}\""),
                 QStringLiteral(TOLMARA_APPLY), QStringLiteral(PLUGIN_DIR), grid});
    ASSERT_TRUE(shell.waitForFinished(600000));
    EXPECT_EQ(shell.readAllStandardOutput(), "74\n") << "128 + 13 is death by SIGPIPE";
    EXPECT_EQ(shell.readAllStandardError(), "") << "a closed pipe needs no message";
}

// --- File names as bytes, links of other users, outputs all or none ------------------

// Runs tolmara-apply with arguments that are bytes (QProcess would encode them as
// UTF-8); standard output and error go through files in @p folder.
Outcome runBytes(const QList<QByteArray>& arguments, const QByteArray& folder)
{
    const QByteArray out = folder + "/.stdout";
    const QByteArray err = folder + "/.stderr";
    Outcome r;
    const pid_t child = ::fork();
    if (child < 0)
        return r;
    if (child == 0) {
        const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(127);
        std::vector<char*> argv;
        static QByteArray program = TOLMARA_APPLY;
        argv.push_back(program.data());
        QList<QByteArray> copies = arguments;
        for (QByteArray& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return r;
    r.finished = true;
    r.crashed = WIFSIGNALED(status);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const auto& [name, target] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
        QFile file(QFile::decodeName(name));
        if (file.open(QIODevice::ReadOnly))
            *target = file.readAll();
        ::unlink(name.constData());
    }
    return r;
}

// The names in @p folder as the bytes the file system holds.
QList<QByteArray> entries(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool writeBytes(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

TEST(RunnerFileNameTest, aLatin1NameIsReadAndWrittenAsTheBytesGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray grid = folder + "/M\xe4rz.txt";
    ASSERT_TRUE(writeBytes(grid, goodGrid));
    const QList<QByteArray> filter{"--plugins", PLUGIN_DIR, "--range", "1", "--type", "single"};

    Outcome r =
        runBytes(filter + QList<QByteArray>{"--save", folder + "/Kette-\xe4.xml", "--write-grid",
                                            folder + "/Gitter-\xe4.txt", grid},
                 folder);
    ASSERT_TRUE(r.finished && !r.crashed) << r;
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(r.out, "# parameter0: single\n2.5\n") << r;
    EXPECT_EQ(entries(folder),
              (QList<QByteArray>{"Gitter-\xe4.txt", "Kette-\xe4.xml", "M\xe4rz.txt"}))
        << "the names written are other names";

    // Messages and batch output show the byte, escaped; the name stays what it is.
    r = runBytes(filter + QList<QByteArray>{folder + "/n\xe4.txt"}, folder);
    EXPECT_EQ(r.exitCode, 66) << r;
    EXPECT_EQ(r.err, "tolmara-apply: " + folder + "/n\\xE4.txt: cannot read: no such file\n") << r;
    r = runBytes(filter + QList<QByteArray>{"--batch", "--format", "jsonl", grid}, folder);
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_TRUE(r.out.startsWith("{\"file\": \"" + folder + "/M\\\\xE4rz.txt\", ")) << r;
    EXPECT_EQ(entries(folder),
              (QList<QByteArray>{"Gitter-\xe4.txt", "Kette-\xe4.xml", "M\xe4rz.txt"}));
    for (const QByteArray& name : entries(folder)) // QTemporaryDir cannot name them
        ::unlink((folder + '/' + name).constData());
}

TEST_F(RunnerSaveTest, aLinkAnotherUserPlantedInAStickyFolderIsNotFollowed)
{
    if (::geteuid() != 0) {
        std::printf("skipped: planting a link as another user needs root\n");
        GTEST_SKIP() << "not root";
    }
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const passwd* nobody = ::getpwnam("nobody");
    if (setpriv.isEmpty() || !nobody) {
        std::printf("skipped: %s\n", setpriv.isEmpty() ? "no setpriv" : "no user nobody");
        GTEST_SKIP() << "cannot act as another user";
    }
    // /tmp in small: a sticky folder everyone may write to, and a folder only root reads.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    const QString sticky = dir.filePath(QStringLiteral("sticky"));
    const QString secret = dir.filePath(QStringLiteral("root/secret.xml"));
    ASSERT_TRUE(QDir().mkpath(sticky) && QDir().mkpath(dir.filePath(QStringLiteral("root"))));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("root"))).constData(), 0700),
              0);
    const QByteArray old = oldDocument(secret);
    ASSERT_FALSE(old.isEmpty());

    const QString planted = QDir(sticky).filePath(QStringLiteral("chain.xml"));
    QProcess plant;
    plant.start(setpriv,
                {QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                 QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                 QStringLiteral("ln"), QStringLiteral("-s"), secret, planted});
    ASSERT_TRUE(plant.waitForFinished(60000));
    if (plant.exitCode() != 0) {
        std::printf("skipped: setpriv cannot act as nobody here (%s)\n",
                    plant.readAllStandardError().trimmed().constData());
        GTEST_SKIP() << "setpriv failed";
    }
    struct stat status;
    ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &status), 0);
    ASSERT_EQ(status.st_uid, nobody->pw_uid);

    const Outcome r = runApply(saving(planted));
    EXPECT_EQ(r.exitCode, 73) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    EXPECT_TRUE(r.err.contains(planted.toUtf8() +
                               ": cannot save: refusing to follow the "
                               "symbolic link " +
                               planted.toUtf8() + ": it belongs to another user (uid " +
                               QByteArray::number(nobody->pw_uid) + ")"))
        << r;
    EXPECT_EQ(readFile(secret), old) << "the link was followed";
    ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));

    // The caller's own link in the same folder is followed.
    const QString own = QDir(sticky).filePath(QStringLiteral("mine.xml"));
    ASSERT_TRUE(QFile::link(secret, own));
    const Outcome mine = runApply(saving(own));
    EXPECT_EQ(mine.exitCode, 0) << mine;
    EXPECT_TRUE(readFile(secret).contains("variable39"));
}

TEST_F(RunnerSaveTest, outputsAreWrittenAllOrNone)
{
    const QString document = dir.filePath(QStringLiteral("chain.xml"));
    const QByteArray old = oldDocument(document);
    const Snapshot before = snapshot(dir.path());
    const struct
    {
        QStringList options;
        int exitCode;
        QByteArray message;
    } cases[] = {
        // The grid's folder is not there: found before anything runs, the document stays.
        {{QStringLiteral("--write-grid"), dir.filePath(QStringLiteral("none/grid.txt"))},
         73,
         dir.filePath(QStringLiteral("none/grid.txt")).toUtf8() +
             ": cannot write: No such file or directory"},
        {{QStringLiteral("--write-grid"), document},
         64,
         "--save and --write-grid name the same file " + document.toUtf8()},
        {{QStringLiteral("--write-grid"), dir.path() + QStringLiteral("/./chain.xml")},
         64,
         "--save and --write-grid name the same file " + document.toUtf8()},
    };
    for (const auto& c : cases) {
        const Outcome r =
            runApply(QStringList{QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR)} + chain +
                     c.options + QStringList{QStringLiteral("--save"), document, grid});
        EXPECT_EQ(r.exitCode, c.exitCode) << r;
        EXPECT_TRUE(r.out.isEmpty()) << r;
        EXPECT_TRUE(r.err.startsWith("tolmara-apply: " + c.message)) << r;
        EXPECT_EQ(snapshot(dir.path()), before) << "a file changed";
    }
    EXPECT_EQ(readFile(document), old);
}

TEST(RunnerPluginTest, anElfOfAnotherProcessorSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray library =
        readFile(QDir(QStringLiteral(PLUGIN_DIR)).filePath(QStringLiteral("librangevariable.so")));
    ASSERT_GT(library.size(), 20);
    library[18] = char(183); // e_machine: AArch64
    library[19] = 0;
    QFile file(dir.filePath(QStringLiteral("libarm.so")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(library);
    file.close();
    const Outcome r = runApply({QStringLiteral("--plugins"), dir.path(), QStringLiteral("--range"),
                                QStringLiteral("1"), QStringLiteral("-")});
    EXPECT_EQ(r.exitCode, 69) << r;
    EXPECT_TRUE(r.err.contains("libarm.so: not a shared library for this processor: built for "
                               "AArch64 (64-bit, little-endian); this process runs "))
        << r;
}

TEST(RunnerPluginTest, tooManyOpenFilesSaysSo)
{
    // valgrind, which follows the runner, needs descriptors of its own below the limit.
    if (qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("vgpreload"))) {
        std::printf("skipped: under valgrind, four open files are too few for valgrind itself\n");
        GTEST_SKIP() << "under valgrind";
    }
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' run-time opens files of its own to check and to report.
    std::printf("skipped: in a sanitizer build, four open files are too few for the "
                "sanitizers\n");
    GTEST_SKIP() << "a sanitizer build";
#endif
    // Four descriptors: standard input, output and error, and one the loader needs more.
    // Descriptors a test runner left open below the limit are closed first.
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n 4 && exec "
                                "\"$0\" --plugins \"$1\" --range 1 -"),
                 QStringLiteral(TOLMARA_APPLY), QStringLiteral(PLUGIN_DIR)});
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(600000));
    const QByteArray err = shell.readAllStandardError();
    EXPECT_EQ(shell.exitCode(), 69) << err.toStdString();
    EXPECT_TRUE(err.contains(": too many open files (the limit of this process is 4 open files; "
                             "ulimit -n raises it)"))
        << err.toStdString();
    EXPECT_FALSE(err.contains("no filter plug-in found")) << err.toStdString();
}

// A time limit (Slurm sends SIGTERM) or Ctrl+C while --write-grid writes: the process
// dies of the signal, the old file stays and no hidden temporary file is left.
TEST_F(RunnerSaveTest, aSignalDuringTheWriteLeavesTheOldFileAndNoTemporaryOne)
{
    // A grid whose text output takes milliseconds to write, time enough to be hit.
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    {
        QByteArray text = "y\\x";
        for (int i = 0; i < 1000; ++i)
            text += ' ' + QByteArray::number(i);
        text += '\n';
        for (int j = 0; j < 2000; ++j) {
            text += QByteArray::number(j);
            for (int i = 0; i < 1000; ++i)
                text += ' ' + QByteArray::number(0.1234567890123 * (i + 1) / (j + 1), 'g', 15);
            text += '\n';
        }
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const QString output = dir.filePath(QStringLiteral("out.txt"));
    struct sigaction interrupt;
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &interrupt), 0);
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        if (signalNumber == SIGINT && interrupt.sa_handler == SIG_IGN) {
            std::printf("skipped SIGINT: this test runs with SIGINT ignored, as its runner will\n");
            continue;
        }
        // On a busy machine the write may end before the signal arrives; then the run
        // tested nothing and is made again.
        bool hit = false;
        for (int attempt = 0; attempt < 5 && !hit; ++attempt) {
            QFile old(output);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old grid\n");
            old.close();
            const Snapshot before = snapshot(dir.path());

            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(
                ::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE),
                0);
            QProcess process;
            process.start(QStringLiteral(TOLMARA_APPLY),
                          {QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR),
                           QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--type"),
                           QStringLiteral("single"), QStringLiteral("--write-grid"), output, big});
            ASSERT_TRUE(process.waitForStarted());
            // Signalled as soon as the temporary file is there.
            bool created = false;
            while (!created) {
                pollfd ready{watch, POLLIN, 0};
                if (::poll(&ready, 1, 600000) != 1)
                    break;
                alignas(inotify_event) char events[4096];
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0 && QByteArray(event->name).startsWith(".out.txt."))
                        created = true;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            ::close(watch);
            ASSERT_TRUE(created) << "no temporary file was made";
            ::kill(pid_t(process.processId()), signalNumber);
            ASSERT_TRUE(process.waitForFinished(600000));
            if (process.exitStatus() != QProcess::CrashExit) {
                EXPECT_EQ(process.exitCode(), 0);
                continue; // the signal came after the save was done
            }
            hit = true;
            EXPECT_EQ(snapshot(dir.path()), before) << "signal " << signalNumber;
        }
        EXPECT_TRUE(hit) << "five runs ended before the signal came (signal " << signalNumber
                         << ")";
    }
}

} // namespace

namespace {

// A --keep-going batch over good files and one that crashes the HDF5 library: every good
// file's result, the bad one named, the run's status that of the bad file.
TEST(RunnerBatchTest, aNetcdf4FileThatCrashesTheLibraryCostsOnlyThatFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const char* name, const QByteArray& content) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
    };
    write("a.txt", goodGrid);
    write("bad.nc", hostData("netcdf4-crash.nc"));
    write("c.txt", "xy 1 2 3\n10 5 6 7\n");
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(TOLMARA_APPLY),
                  QStringList{QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR)} +
                      everyPoint +
                      QStringList{QStringLiteral("--keep-going"), QStringLiteral("--format"),
                                  QStringLiteral("csv"), QStringLiteral("a.txt"),
                                  QStringLiteral("bad.nc"), QStringLiteral("c.txt")});
    ASSERT_TRUE(process.waitForFinished(600000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 65);
    EXPECT_EQ(process.readAllStandardOutput(),
              QByteArray("file,name,kind,index,axis,value,axis_name\n"
                         "a.txt,parameter0,single,0,,2.5,\n"
                         "c.txt,parameter0,single,0,,6,\n"));
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(err.startsWith("tolmara-apply: bad.nc: the netCDF-4 (HDF5) library crashed"))
        << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

} // namespace
