// tolmara-apply on bad and extreme input: each case ends with its documented exit
// status and a message that names the file (and line) at fault, with nothing on
// standard output, and never with a signal or a hang.

#include "testnames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    QByteArray message; // stands in standard error, or in standard output for status 0
};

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

// 19,999 characters each: z plus 9,999 "+0", and 1 times 9,999 "*1"; so the variable is
// the mean of every z value.
const QByteArray longValue = expressionOfLength("z", "+0", 19999);
const QByteArray longRange = expressionOfLength("1", "*1", 19999);

const BadInput badInputs[] = {
    {"a grid cut off inside a row", "xy 1 2\n10 1 2\n20 3", "", everyPoint, 65,
     "grid.txt:3: 2 fields where 3 belong"},
    {"a grid cut off inside a number", "xy 1 2\n10 1 2\n20 3 4e", "", everyPoint, 65,
     "grid.txt:3: field 3, the z value \"4e\", is not a number"},
    {"a grid of binary junk", binaryJunk(), "", everyPoint, 65, "grid.txt:1: "},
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
     {},
     0,
     "# deep: single\n2.5\n"},
    {"an entity bomb", goodGrid, entityBomb(), {}, 65, "doc.xml:14:"},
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
    if (!c.document.isEmpty())
        arguments << QStringLiteral("--filters") << write(QStringLiteral("doc.xml"), c.document);
    arguments << c.options << write(QStringLiteral("grid.txt"), c.grid);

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
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerBadInputTest, ::testing::ValuesIn(badInputs), TestNames());

} // namespace
