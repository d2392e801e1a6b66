#include "mappingfaults.h"

#include "blocklinereader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

// A text of numbered lines, @p bytes long or a little more.
QByteArray numberedLines(qsizetype bytes)
{
    QByteArray text;
    for (int line = 1; text.size() < bytes; ++line)
        text += QByteArray::number(line) + " 0.25 0.5 0.75\n";
    return text;
}

} // namespace

TEST(MappingFaultsTest, AFileCutShortWhileMappedStopsAtNulBytesAndSaysSo)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("grid.txt"));
    const QByteArray text = numberedLines(3 << 20);
    {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(text), text.size());
    }
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    BlockLineReader lines(&file);
    lines.peek(4096);
    ASSERT_TRUE(lines.mapFile());
    // Another program cuts the file short: the pages past its new end are gone.
    const qint64 kept = (qint64(3) << 19) + 100;
    ASSERT_EQ(::truncate(QFile::encodeName(name).constData(), kept), 0);
    const char* begin = nullptr;
    const char* end = nullptr;
    qint64 taken = 0;
    while (lines.nextLine(&begin, &end))
        taken += end - begin + 1;
    EXPECT_EQ(lines.status(), BlockLineReader::Status::Binary);
    EXPECT_TRUE(lines.cutShort());
    // Every line handed out was the file's own, up to its new end.
    EXPECT_LE(taken, kept);
    EXPECT_GT(taken, kept - 4096);
}

TEST(MappingFaultsTest, AFileReadWholeIsNotCutShort)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("grid.txt"));
    const QByteArray text = numberedLines(2 << 20);
    {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(text), text.size());
    }
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    BlockLineReader lines(&file);
    lines.peek(4096);
    ASSERT_TRUE(lines.mapFile());
    const char* begin = nullptr;
    const char* end = nullptr;
    qint64 taken = 0;
    while (lines.nextLine(&begin, &end))
        taken += end - begin + 1;
    EXPECT_EQ(lines.status(), BlockLineReader::Status::Ok);
    EXPECT_FALSE(lines.cutShort());
    EXPECT_EQ(taken, text.size());
}

TEST(MappingFaultsTest, AFaultOutsideTheWatchedMappingsStillEndsTheProcess)
{
    QTemporaryDir folder;
    const QByteArray name = QFile::encodeName(folder.filePath(QStringLiteral("other.bin")));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The handler is in place (a mapping is watched), but this one is not watched.
        static char watchedBytes[4096];
        MappingFaults::watch(watchedBytes, sizeof watchedBytes);
        FILE* out = std::fopen(name.constData(), "w");
        for (int i = 0; i < 3 * 4096; ++i)
            std::fputc('x', out);
        std::fclose(out);
        FILE* in = std::fopen(name.constData(), "r");
        auto* bytes = static_cast<volatile char*>(
            mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, fileno(in), 0));
        if (::truncate(name.constData(), 10) != 0)
            _exit(2);
        const char past = bytes[2 * 4096];
        _exit(past == 'x' ? 3 : 0); // not reached: the fault ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killed by SIGBUS, or (under the sanitizers, whose handler was there before)
    // reported and aborted or ended with a failure: never carried on.
    if (WIFSIGNALED(status)) {
        EXPECT_TRUE(WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT)
            << "ended by signal " << WTERMSIG(status);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(WEXITSTATUS(status), 2);
        EXPECT_NE(WEXITSTATUS(status), 3);
    }
}
