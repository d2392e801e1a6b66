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
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <string>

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
