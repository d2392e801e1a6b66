// The first data lines of a text, from which its layout is chosen, when they are long:
// the sample may end before its eight lines once it holds a few MiB, but only where the
// lines so far settle the layout. Each text is read from memory (the lines copied), from
// a file on disk (mapped, the lines read where they lie) and from a FIFO, on one thread
// and on several: the layout, the grid's bits and every message are the same.

#include "blocklinereader.h"
#include "gridfile.h"
#include "layoutchooser.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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

// A row of @p count numbers of about 18 characters each, rising from @p first.
QByteArray longRow(qint64 first, int count)
{
    QByteArray row;
    row.reserve(qsizetype(count) * 19);
    for (int c = 0; c < count; ++c) {
        if (c > 0)
            row += ' ';
        row += QByteArray::number(first + c) + ".25000000000001";
    }
    return row;
}

GridFile::Result fromFifo(const QString& fifoName, const QByteArray& text,
                          const GridFile::Options& options)
{
    // The writer blocks until the reader opens the FIFO; a reader that stops early makes
    // it fail with EPIPE, which is fine.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifoName).constData(), O_WRONLY);
        if (fd < 0)
            return;
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t wrote = ::write(fd, text.constData() + done, size_t(text.size() - done));
            if (wrote <= 0)
                break;
            done += wrote;
        }
        ::close(fd);
    });
    GridFile::Result result = GridFile::read(fifoName, options);
    writer.join();
    return result;
}

void expectSame(const GridFile::Result& got, const GridFile::Result& one, const std::string& where)
{
    ASSERT_EQ(got.message.toStdString(), one.message.toStdString()) << where;
    ASSERT_EQ(got.line, one.line) << where;
    ASSERT_EQ(got.layout, one.layout) << where;
    ASSERT_EQ(got.grid.xValues(), one.grid.xValues()) << where;
    ASSERT_EQ(got.grid.yValues(), one.grid.yValues()) << where;
    const QVector<double>& z = got.grid.zValues();
    ASSERT_EQ(z.size(), one.grid.zValues().size()) << where;
    ASSERT_TRUE(z.isEmpty() || std::memcmp(z.constData(), one.grid.zValues().constData(),
                                           size_t(z.size()) * sizeof(double)) == 0)
        << where;
}

struct SampleCase
{
    const char* name;
    std::function<QByteArray()> text;
    Layout layout; ///< the layout read; Auto where the text is refused
    qint64 rows;
    const char* message; ///< the whole message without "grid.txt:", or empty
};

// About 1.2 MB a line: the sample passes sampleBytes on its fourth line.
constexpr int wide = 65000;

QByteArray numbersOnly(const std::vector<int>& ys, const char* lineEnd)
{
    QByteArray text = "0 " + longRow(1, wide - 1) + lineEnd;
    for (const int y : ys)
        text += QByteArray::number(y) + ' ' + longRow(y, wide - 1) + lineEnd;
    return text;
}

} // namespace

TEST(LayoutSampleTest, longLinesChooseTheLayoutOfTheirFirstEightLines)
{
    static_assert(qint64(wide) * 19 * 3 < LayoutChooser::sampleBytes &&
                      qint64(wide) * 19 * 4 > LayoutChooser::sampleBytes,
                  "the lines below pass the sample's bytes on the fourth line");
    const SampleCase cases[] = {
        // Numbers only, x rising: the y values of all eight lines decide. Here the
        // fifth line's falls, past the bytes of the sample: not the matrix that the
        // first four lines would make.
        {"the fifth line decides: bare",
         [] {
             return numbersOnly({10, 20, 30, 25, 40, 50, 60, 70}, "\n");
         },
         Layout::Bare, 9, ""},
        {"the eighth line decides: bare",
         [] {
             return numbersOnly({10, 20, 30, 40, 50, 60, 5, 70}, "\r\n");
         },
         Layout::Bare, 9, ""},
        {"the y values rise in all eight lines: matrix",
         [] {
             return numbersOnly({10, 20, 30, 40, 50, 60, 70, 80, 90}, "\r\n");
         },
         Layout::Matrix, 9, ""},
        // A first line longer than the sample's bytes settles the layout on its own:
        // the rows below come on as the rest of the text.
        {"a first line of more than the sample's bytes, a corner cell",
         [] {
             QByteArray text = "y\\x " + longRow(1000000, 240000) + "\n";
             for (int r = 0; r < 5; ++r) {
                 text += QByteArray::number(r);
                 for (int c = 0; c < 240000; ++c)
                     text += c % 7 ? " 1" : " -2.5";
                 text += '\n';
             }
             return text;
         },
         Layout::Matrix, 5, ""},
        // A corner cell settles it too: past the sample's bytes a bad row is found by
        // the reader of the rest, with the same line and note; a comment and a blank
        // line among the long lines keep their numbers.
        {"a bad row past the sample, a comment and a blank line among the long lines",
         [] {
             QByteArray text = "y\\x " + longRow(1, wide - 1) + "\r\n";
             for (int r = 0; r < 7; ++r) {
                 if (r == 2)
                     text += "# a comment between long lines\r\n   \r\n";
                 text += QByteArray::number(r) + ' ' + longRow(r, r == 5 ? wide - 2 : wide - 1) +
                         "\r\n";
             }
             return text;
         },
         Layout::Auto, 0,
         "9: 64999 fields where 65000 belong (a y value and one z value for each of the 64999 "
         "x values on line 1) (read as matrix, because the first line starts with a corner cell "
         "that is not a number)"},
        // Numbers only whose first line does not rise settles bare: a short row past
        // the sample's bytes is the bare reader's fault, no longer a refusal of every
        // layout (the others are not tried on lines the sample no longer holds).
        {"a short row past the sample of a bare text",
         [] {
             QByteArray text = "5 3 " + longRow(1, wide - 2) + "\n";
             for (int r = 0; r < 7; ++r)
                 text += longRow(r, r == 4 ? wide - 1 : wide) + "\n";
             return text;
         },
         Layout::Auto, 0,
         "6: 64999 fields where 65000 belong (one z value for each x value, as on line 1) (read "
         "as bare, because the lines hold numbers only, and the first line's do not rise or fall "
         "as x values of a matrix do)"},
    };

    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("grid.txt"));
    const QString fifoName = folder.filePath(QStringLiteral("grid.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoName).constData(), 0600), 0);
    for (const SampleCase& c : cases) {
        const QByteArray text = c.text();
        GridFile::Options options;
        options.threads = 1;
        const GridFile::Result one = GridFile::readData(text, QStringLiteral("grid.txt"), options);
        if (c.layout == Layout::Auto) {
            ASSERT_FALSE(one.ok()) << c.name;
            EXPECT_EQ(one.message.toStdString(), std::string("grid.txt:") + c.message) << c.name;
        } else {
            ASSERT_TRUE(one.ok()) << c.name << ": " << one.message.toStdString();
            EXPECT_EQ(one.layout, c.layout) << c.name;
            EXPECT_EQ(one.grid.yCount(), c.rows) << c.name;
        }
        {
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(text), text.size());
        }
        // The messages name the file by the name it was read by.
        const auto named = [&](const QString& name) {
            GridFile::Result expected = one;
            expected.message.replace(QStringLiteral("grid.txt"), name);
            return expected;
        };
        // Under valgrind, the texts being some 10 MB, on several threads alone.
        for (const int threads :
             RUNNING_ON_VALGRIND ? std::vector<int>{3} : std::vector<int>{1, 3}) {
            options.threads = threads;
            const std::string where = std::string(c.name) + ", " + std::to_string(threads);
            expectSame(GridFile::read(fileName, options), named(fileName), where + ", mapped");
            if (threads > 1)
                expectSame(fromFifo(fifoName, text, options), named(fifoName), where + ", FIFO");
        }
    }
}

TEST(LayoutSampleTest, aLayoutGivenByNameHintsFromTheSampleWhereItLies)
{
    // A mapped file's sample stays where it lies, the guess made only for a fault's hint:
    // the hint of a fault in the sample and of one far below it is the one made from
    // the bytes in memory.
    QByteArray text = "#" + QByteArray(int(BlockLineReader::blockSize) + 100, 'm') + "\n";
    text += "1 1 0.5\n";
    for (int y = 2; y < 40; ++y)
        text += QByteArray::number(y) + " 2 0.6\n";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("grid.txt"));
    for (const auto& [name, bad] :
         {std::pair<const char*, QByteArray>{"in the sample", "3 2 0.6\n"},
          std::pair<const char*, QByteArray>{"far below it", "45 2 0.6\n5 2 0.6\n"}}) {
        const QByteArray all = std::strcmp(name, "in the sample") == 0
                                   ? text.left(text.indexOf("\n4 2")) + "\n" + bad +
                                         text.mid(text.indexOf("\n4 2") + 1)
                                   : text + bad;
        {
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(all), all.size());
        }
        GridFile::Options options;
        options.layout = Layout::Matrix;
        const GridFile::Result one = GridFile::readData(all, fileName, options);
        ASSERT_FALSE(one.ok()) << name;
        EXPECT_NE(one.message.indexOf(
                      QStringLiteral(
                          "appears twice (first on line %1) (read as matrix; the first lines look "
                          "like the columns layout, as the first line holds three numbers")
                          .arg(bad.startsWith("3") ? 4 : 6)),
                  -1)
            << name << ": " << one.message.toStdString();
        for (const int threads : {1, 3}) {
            options.threads = threads;
            expectSame(GridFile::read(fileName, options), one,
                       std::string(name) + ", " + std::to_string(threads));
        }
    }
}
