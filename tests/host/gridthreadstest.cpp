// Reading a text grid on several threads: whatever the number of threads and wherever
// the text is cut between them, the grid, its bits and every message are those of one
// thread.

#include "blocklinereader.h"
#include "gridfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#ifndef RUNNING_ON_VALGRIND
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

using Layout = GridFile::Layout;

// A z value of varied length, so that lines differ in length.
QByteArray zText(int row, int column)
{
    char text[40];
    const double value = (row * 37 + column * 11) % 17 == 0 ? 2.0 : 1.0 / (row * 7 + column + 3);
    std::snprintf(text, sizeof text, "%.17g", (row + column) % 3 ? value : -value * 1e-300);
    return QByteArray(text);
}

// A matrix or bare text of @p rows rows of 5 values, or a column text of @p rows points
// ("x y z", x changing fastest, 5 x values), after a comment line padded by @p pad bytes
// (which moves every line against the places the text is cut); @p edit changes row (or
// point) r's text without its line end, and may add lines.
QByteArray gridText(Layout layout, int rows, int pad, const char* lineEnd,
                    const std::function<void(int, QByteArray&)>& edit = {})
{
    QByteArray text = "# " + QByteArray(pad, 'p') + lineEnd;
    if (layout == Layout::Columns) {
        for (int r = 0; r < rows; ++r) {
            QByteArray line = QByteArray::number(1 + r % 5) + ' ' +
                              QByteArray::number(100 + 3 * (r / 5)) + ' ' + zText(r / 5, r % 5);
            if (edit)
                edit(r, line);
            text += line + lineEnd;
        }
        return text;
    }
    if (layout == Layout::Matrix)
        text += QByteArray("y\\x 1 2 3 4 5") + lineEnd;
    for (int r = 0; r < rows; ++r) {
        QByteArray line;
        if (layout == Layout::Matrix)
            line = QByteArray::number(100 + r * 3) + ' ';
        for (int c = 0; c < 5; ++c)
            line += zText(r, c) + (c < 4 ? " " : "");
        if (edit)
            edit(r, line);
        text += line + lineEnd;
    }
    return text;
}

struct Case
{
    const char* name;
    Layout layout;
    const char* lineEnd;
    std::function<void(int, QByteArray&)> edit;
    bool good;
    char decimal = '.';
};

using Read = std::function<GridFile::Result(const GridFile::Options&)>;

// Reads with @p read on each of @p threads and checks the grid's bits, the message, its
// line and field against @p one.
void expectAsOne(const GridFile::Result& one, const Read& read, GridFile::Options options,
                 const std::vector<int>& threads, const std::string& label)
{
    for (const int count : threads) {
        options.threads = count;
        const GridFile::Result many = read(options);
        const std::string where = label + ", " + std::to_string(count) + " threads";
        ASSERT_EQ(many.message.toStdString(), one.message.toStdString()) << where;
        ASSERT_EQ(many.line, one.line) << where;
        ASSERT_EQ(many.field, one.field) << where;
        ASSERT_EQ(many.layout, one.layout) << where;
        ASSERT_EQ(many.grid.xValues(), one.grid.xValues()) << where;
        ASSERT_EQ(many.grid.yValues(), one.grid.yValues()) << where;
        const QVector<double>& z = many.grid.zValues();
        ASSERT_EQ(z.size(), one.grid.zValues().size()) << where;
        ASSERT_TRUE(z.isEmpty() || std::memcmp(z.constData(), one.grid.zValues().constData(),
                                               size_t(z.size()) * sizeof(double)) == 0)
            << where;
    }
}

GridFile::Options readOptions(Layout layout, char decimal)
{
    GridFile::Options options;
    options.layout = layout;
    options.decimal = decimal;
    options.threads = 1;
    return options;
}

void expectSameRead(const QByteArray& text, Layout layout, bool good, const std::string& label,
                    char decimal = '.')
{
    const GridFile::Options options = readOptions(layout, decimal);
    const GridFile::Result one = GridFile::readData(text, QStringLiteral("grid.txt"), options);
    ASSERT_EQ(one.ok(), good) << label << ": " << one.message.toStdString();
    expectAsOne(
        one,
        [&text](const GridFile::Options& o) {
            return GridFile::readData(text, QStringLiteral("grid.txt"), o);
        },
        options, {2, 3, 8}, label);
}

// The same text from a file on disk, which is read mapped (past its first block: a
// comment line of a block and more comes first), and from a FIFO, which is read through
// the buffer as it comes: both as one thread reads the bytes in memory.
void expectSameFromFiles(const QTemporaryDir& folder, const QByteArray& text, Layout layout,
                         const std::string& label, char decimal = '.')
{
    const GridFile::Options options = readOptions(layout, decimal);
    const QString fileName = folder.filePath(QStringLiteral("grid.txt"));
    const QByteArray mapped =
        "#" + QByteArray(int(BlockLineReader::blockSize) + 100, 'm') + "\n" + text;
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(mapped), mapped.size());
    }
    const GridFile::Result oneMapped = GridFile::readData(mapped, fileName, options);
    expectAsOne(
        oneMapped, [&fileName](const GridFile::Options& o) { return GridFile::read(fileName, o); },
        options, {1, 2, 3, 8}, label + ", mapped file");

    const QString fifoName = folder.filePath(QStringLiteral("grid.fifo"));
    ASSERT_TRUE(QFile::exists(fifoName) ||
                ::mkfifo(QFile::encodeName(fifoName).constData(), 0600) == 0);
    const GridFile::Result oneFifo = GridFile::readData(text, fifoName, options);
    const auto fromFifo = [&](const GridFile::Options& o) {
        // The writer blocks until the reader opens the FIFO; a reader that stops early
        // makes it fail with EPIPE, which is fine.
        std::thread writer([&] {
            const int fd = ::open(QFile::encodeName(fifoName).constData(), O_WRONLY);
            if (fd < 0)
                return;
            for (qsizetype done = 0; done < text.size();) {
                const ssize_t wrote =
                    ::write(fd, text.constData() + done, size_t(text.size() - done));
                if (wrote <= 0)
                    break;
                done += wrote;
            }
            ::close(fd);
        });
        GridFile::Result result = GridFile::read(fifoName, o);
        writer.join();
        return result;
    };
    expectAsOne(oneFifo, fromFifo, options, {1, 3, 8}, label + ", FIFO");
}

TEST(GridThreadsTest, everyCutReadsAsOneThread)
{
    const int rows = 40;
    const auto at = [](int row, auto change) {
        return [row, change](int r, QByteArray& line) {
            if (r == row)
                change(line);
        };
    };
    const Case cases[] = {
        {"matrix", Layout::Matrix, "\n", {}, true},
        {"matrix, CR LF", Layout::Matrix, "\r\n", {}, true},
        {"bare", Layout::Bare, "\n", {}, true},
        {"bare, CR LF", Layout::Bare, "\r\n", {}, true},
        {"comment and blank lines between rows", Layout::Matrix, "\n",
         [](int r, QByteArray& line) {
             if (r % 4 == 1)
                 line += "\n# a note\n\n   \t";
             if (r % 5 == 2)
                 line += " # after the numbers";
         },
         true},
        {"missing values and quoted fields", Layout::Bare, "\n",
         [](int r, QByteArray& line) {
             if (r % 6 == 3)
                 line = "NA, \"2\" , nan,," + QByteArray::number(r) + ",";
         },
         true},
        {"a bad number in the last row", Layout::Matrix, "\n",
         at(rows - 1, [](QByteArray& line) { line += "x"; }), false},
        {"a row short of a value in the last row, CR LF", Layout::Bare, "\r\n",
         at(rows - 1, [](QByteArray& line) { line.truncate(line.lastIndexOf(' ')); }), false},
        {"a y value repeated far below", Layout::Matrix, "\n",
         at(rows - 3, [](QByteArray& line) { line.replace(0, 3, "103"); }), false},
        {"a y value repeated near by", Layout::Matrix, "\n",
         at(20, [](QByteArray& line) { line.replace(0, 3, "157"); }), false},
        {"errors in two rows: the first counts", Layout::Bare, "\n",
         [](int r, QByteArray& line) {
             if (r == 12 || r == 35)
                 line += " 1";
         },
         false},
        {"a lone CR before an error", Layout::Matrix, "\n",
         [](int r, QByteArray& line) {
             if (r == 20)
                 line += "\r# old Mac";
             if (r == 30)
                 line += " 7";
         },
         false},
        {"a y value repeated before a lone CR", Layout::Matrix, "\n",
         [](int r, QByteArray& line) {
             if (r == 24)
                 line.replace(0, 3, "103");
             if (r == 26)
                 line += "\r# old Mac";
         },
         false},
        {"long lines first, short rows after them", Layout::Matrix, "\n",
         [](int r, QByteArray& line) {
             if (r < 8)
                 line += " # " + QByteArray(4000, 'n');
         },
         true},
        {"long lines first, then an error", Layout::Bare, "\r\n",
         [](int r, QByteArray& line) {
             if (r < 8)
                 line += " # " + QByteArray(4000, 'n');
             if (r == rows - 6)
                 line += " 1";
         },
         false},
        {"a y value repeated within a few rows, then a bad number", Layout::Matrix, "\n",
         [](int r, QByteArray& line) {
             if (r == 31)
                 line.replace(0, 3, "190");
             if (r == 33)
                 line += "x";
         },
         false},
        {"a last line without a line end", Layout::Bare, "\n",
         at(rows - 1, [](QByteArray& line) { line += "\n1 2 3 4 oops"; }), false},
        {"a NUL byte in the last rows", Layout::Bare, "\n",
         at(rows - 2, [](QByteArray& line) { line[2] = '\0'; }), false},
        {"columns", Layout::Columns, "\n", {}, true},
        {"columns, CR LF, comment and blank lines", Layout::Columns, "\r\n",
         [](int r, QByteArray& line) {
             if (r % 7 == 3)
                 line += "\r\n# a note\r\n";
         },
         true},
        {"columns, column by column", Layout::Columns, "\n",
         [](int, QByteArray& line) {
             const QList<QByteArray> f = line.split(' ');
             line = f[1] + ' ' + f[0] + ' ' + f[2];
         },
         true},
        {"columns, two points out of order", Layout::Columns, "\n",
         [](int r, QByteArray& line) {
             if (r == 22 || r == 23)
                 line.replace(0, 1, QByteArray::number(1 + (r == 22 ? 23 : 22) % 5));
         },
         true},
        {"columns, a second point for an x and y far below", Layout::Columns, "\n",
         at(rows - 4, [](QByteArray& line) { line.replace(0, 5, "1 100"); }), false},
        {"columns, a bad number in the last point", Layout::Columns, "\n",
         at(rows - 1, [](QByteArray& line) { line += "x"; }), false},
        {"columns, a NUL byte", Layout::Columns, "\n",
         at(rows - 3, [](QByteArray& line) { line[3] = '\0'; }), false},
        {"columns, decimal comma", Layout::Columns, "\n",
         [](int, QByteArray& line) { line.replace('.', ','); }, true, ','},
        {"decimal comma", Layout::Matrix, "\n",
         [](int, QByteArray& line) { line.replace('.', ','); }, true, ','},
        {"decimal comma, semicolons, CR LF", Layout::Bare, "\r\n",
         [](int, QByteArray& line) { line.replace('.', ',').replace(' ', ';'); }, true, ','},
        {"decimal comma, a decimal point far below", Layout::Bare, "\n",
         [](int r, QByteArray& line) {
             if (r != rows - 4)
                 line.replace('.', ',');
         },
         false, ','},
        {"decimal comma, a y value repeated", Layout::Matrix, "\n",
         [](int r, QByteArray& line) {
             line.replace('.', ',');
             if (r == 33)
                 line.replace(0, 3, "112");
         },
         false, ','},
    };
    // Under valgrind, which runs some fifty times slower, every seventh shift.
    const int step = RUNNING_ON_VALGRIND ? 7 : 1;
    // A FIFO whose reader stops early must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        for (int pad = 0; pad <= 80; pad += step) {
            QByteArray text = gridText(c.layout, rows, pad, c.lineEnd, c.edit);
            if (QByteArray(c.name).startsWith("a last line"))
                text.chop(1);
            const std::string label = std::string(c.name) + ", pad " + std::to_string(pad);
            expectSameRead(text, c.layout, c.good, label, c.decimal);
            // Files on every third shift, which still puts every cut at every place of
            // the lines of some row.
            if (pad % (3 * step) == 0)
                expectSameFromFiles(folder, text, c.layout, label, c.decimal);
        }
    }
}

// A text of several spans, whose rows change length from one span to the next (the room
// each part's rows get in z is judged by the spans before), with comment lines that
// leave room unused, and a y value repeated across spans.
TEST(GridThreadsTest, spansOfChangingRowsReadAsOneThread)
{
    // Three spans and more for two threads (a span holds 4 MiB a thread); under
    // valgrind, which runs some fifty times slower, two.
    const int rows = RUNNING_ON_VALGRIND ? 100000 : 330000;
    const int threads = 2;
    const auto edit = [](int r, QByteArray& line) {
        // Rows a third of the way in are twice as long, and those two thirds in a
        // quarter as long, each in spans of their own.
        if ((r / 40000) % 3 == 1)
            line += " # " + QByteArray(60, 'l');
        else if ((r / 40000) % 3 == 2)
            line = QByteArray::number(100 + r * 3) + " 1 2 3 4 5";
        if (r % 1000 == 7)
            line += "\n# a note\n";
    };
    const QByteArray good = gridText(Layout::Matrix, rows, 0, "\n", edit);
    const GridFile::Options options = readOptions(Layout::Matrix, '.');
    const GridFile::Result one = GridFile::readData(good, QStringLiteral("grid.txt"), options);
    ASSERT_TRUE(one.ok()) << one.message.toStdString();
    ASSERT_EQ(one.grid.yCount(), rows);
    const auto read = [](const QByteArray& text) {
        return [&text](const GridFile::Options& o) {
            return GridFile::readData(text, QStringLiteral("grid.txt"), o);
        };
    };
    expectAsOne(one, read(good), options, {threads}, "changing rows");

    const QByteArray repeated =
        gridText(Layout::Matrix, rows, 0, "\n", [&](int r, QByteArray& line) {
            edit(r, line);
            if (r == rows - 2)
                line.replace(0, line.indexOf(' '), QByteArray::number(100 + 5 * 3));
        });
    const GridFile::Result oneRepeated =
        GridFile::readData(repeated, QStringLiteral("grid.txt"), options);
    ASSERT_FALSE(oneRepeated.ok());
    ASSERT_EQ(oneRepeated.line, rows + 1 + 2 * (rows / 1000));
    expectAsOne(oneRepeated, read(repeated), options, {threads}, "a y value repeated far below");

    // The same texts from a file on disk, read mapped as one span of many parts: parts
    // whose rows outgrow their room stop the joins, and the text from there on is read
    // again with room judged by the rows so far.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("grid.txt"));
    const auto fromFile = [&fileName](const QByteArray& text) {
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(text), text.size());
        return [&fileName](const GridFile::Options& o) { return GridFile::read(fileName, o); };
    };
    // Under valgrind, three threads only.
    const std::vector<int> counts =
        RUNNING_ON_VALGRIND ? std::vector<int>{3} : std::vector<int>{2, 3, 8};
    expectAsOne(one, fromFile(good), options, counts, "changing rows, mapped");
    expectAsOne(GridFile::readData(repeated, fileName, options), fromFile(repeated), options,
                counts, "a y value repeated far below, mapped");
}

// Rows of a megabyte and more, read mapped: a span is cut into few parts (each part's
// room holds two rows more than its lines promise), each part many pages long and giving
// them back as it goes; a bad value in the last row, and rows that get shorter (values
// of one digit), whose parts outgrow their room.
TEST(GridThreadsTest, longRowsReadAsOneThread)
{
    const int columns = RUNNING_ON_VALGRIND ? 20000 : 100000;
    const int rows = 14;
    const auto text = [&](int badRow, int shortFrom) {
        QByteArray all = "y\\x";
        for (int c = 0; c < columns; ++c)
            all += ' ' + QByteArray::number(c + 1);
        all += '\n';
        for (int r = 0; r < rows; ++r) {
            all += QByteArray::number(100 + r * 3);
            for (int c = 0; c < columns; ++c)
                all += ' ' + (r >= shortFrom ? QByteArray::number(c % 10) : zText(r, c));
            if (r == badRow)
                all += "1.5.5";
            all += '\n';
        }
        return all;
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("grid.txt"));
    const GridFile::Options options = readOptions(Layout::Matrix, '.');
    const std::vector<int> counts =
        RUNNING_ON_VALGRIND ? std::vector<int>{3} : std::vector<int>{2, 3, 8};
    struct LongCase
    {
        const char* name;
        int badRow;
        int shortFrom;
        bool good;
    };
    for (const LongCase& c : {LongCase{"long rows", -1, rows, true},
                              LongCase{"a bad value in the last long row", rows - 1, rows, false},
                              LongCase{"long rows, then shorter ones", -1, rows / 2, true}}) {
        const QByteArray all = text(c.badRow, c.shortFrom);
        {
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(all), all.size());
        }
        const GridFile::Result one = GridFile::readData(all, fileName, options);
        ASSERT_EQ(one.ok(), c.good) << c.name << ": " << one.message.toStdString();
        ASSERT_EQ(one.grid.yCount(), c.good ? rows : 0) << c.name;
        expectAsOne(
            one, [&fileName](const GridFile::Options& o) { return GridFile::read(fileName, o); },
            options, counts, std::string(c.name) + ", mapped");
    }
}

// A text of several spans for one thread, with an error in its last row and without.
TEST(GridThreadsTest, manySpansReadAsOneThread)
{
    const int rows = 60000; // about 4.5 MB
    const QByteArray good = gridText(Layout::Matrix, rows, 0, "\n");
    expectSameRead(good, Layout::Matrix, true, "good");
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    expectSameFromFiles(folder, good, Layout::Matrix, "good");
    const QByteArray bad = gridText(Layout::Matrix, rows, 0, "\n", [](int r, QByteArray& line) {
        if (r == rows - 1)
            line += " 9";
    });
    expectSameRead(bad, Layout::Matrix, false, "bad last row");
    expectSameFromFiles(folder, bad, Layout::Matrix, "bad last row");
    // Far past the first blocks, a mapped file's NUL byte is found by the thread whose
    // part holds it.
    QByteArray binary = good;
    binary[binary.size() - 40] = '\0';
    expectSameRead(binary, Layout::Matrix, false, "NUL byte in the last row");
    expectSameFromFiles(folder, binary, Layout::Matrix, "NUL byte in the last row");
    QByteArray comma = good;
    comma.replace('.', ',');
    expectSameRead(comma, Layout::Matrix, true, "decimal comma", ',');

    // A column file (read on one thread whatever is asked for) of many blocks, its
    // points out of order from one far below, read mapped and from a FIFO.
    const int points = 150000; // about 4.5 MB
    const QByteArray shuffled =
        gridText(Layout::Columns, points, 0, "\n", [](int r, QByteArray& line) {
            if (r == 2 * points / 3 || r == 2 * points / 3 + 1)
                line.replace(0, 1, QByteArray::number(1 + (r + (r % 2 ? -1 : 1)) % 5));
        });
    expectSameRead(shuffled, Layout::Columns, true, "columns, out of order");
    expectSameFromFiles(folder, shuffled, Layout::Columns, "columns, out of order");
}

} // namespace
