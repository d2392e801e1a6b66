// File names as bytes, and saves that a signal interrupts.

#include "safesave.h"

#include "escapedtext.h"
#include "filename.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

QString hidden(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .join(QLatin1Char(' '));
}

QByteArray contents(const QByteArray& path)
{
    QFile file;
    return FileName::openForReading(file, FileName::fromBytes(path)) ? file.readAll()
                                                                     : QByteArray("(none)");
}

TEST(FileNameTest, everyNameGoesToTheFileSystemAndBackByteForByte)
{
    const struct
    {
        const char* what;
        QByteArray bytes;
        QString name;  // as os.fsdecode() holds it
        QString shown; // in a message
    } cases[] = {
        {"ASCII", "grid.txt", QStringLiteral("grid.txt"), QStringLiteral("grid.txt")},
        {"UTF-8", "M\xc3\xa4rz.txt", QStringLiteral("M\u00e4rz.txt"),
         QStringLiteral("M\u00e4rz.txt")},
        {"Latin-1", "M\xe4rz.txt", QStringLiteral("M") + QChar(0xDCE4) + QStringLiteral("rz.txt"),
         QStringLiteral("M\\xE4rz.txt")},
        {"an overlong slash", "a\xc0\xaf", QStringLiteral("a") + QChar(0xDCC0) + QChar(0xDCAF),
         QStringLiteral("a\\xC0\\xAF")},
        {"an encoded surrogate", "\xed\xa0\x80",
         QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80), QStringLiteral("\\xED\\xA0\\x80")},
        {"a sequence cut short at the end", "x\xe2\x82",
         QStringLiteral("x") + QChar(0xDCE2) + QChar(0xDC82), QStringLiteral("x\\xE2\\x82")},
        {"four bytes, then a stray continuation", "\xf0\x9f\x98\x80\x80",
         QString::fromUtf8("\xf0\x9f\x98\x80") + QChar(0xDC80),
         QString::fromUtf8("\xf0\x9f\x98\x80") + QStringLiteral("\\x80")},
        {"a line break and a backslash", "a\nb\\c", QStringLiteral("a\nb\\c"),
         QStringLiteral("a\\u000Ab\\\\c")},
    };
    for (const auto& c : cases) {
        const QString name = FileName::fromBytes(c.bytes);
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(FileName::toBytes(name), c.bytes) << c.what;
        EXPECT_EQ(FileName::shown(name), c.shown) << c.what;
        EXPECT_EQ(EscapedText::of(name), c.shown) << c.what;
    }
    // A surrogate pair is a character, never two bytes, also where its low half looks
    // like an escaped byte (U+10080 is U+D800 U+DC80).
    for (const QByteArray& bytes :
         {QByteArray("\xf0\x90\x80\x80"), QByteArray("\xf0\x90\x82\x80\xe4")}) {
        const QString name = FileName::fromBytes(bytes);
        EXPECT_TRUE(name[0].isHighSurrogate() && name[1].isLowSurrogate());
        EXPECT_EQ(FileName::toBytes(name), bytes);
    }
    EXPECT_EQ(FileName::shown(FileName::fromBytes("\xf0\x90\x82\x80\xe4")),
              QString::fromUtf8("\xf0\x90\x82\x80") + QStringLiteral("\\xE4"));

    // The file system gets those bytes: a Latin-1 name is written and read as it is.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path()) + "/M\xe4rz.txt";
    QString reason;
    ASSERT_TRUE(SafeSave::write(FileName::fromBytes(path), "data\n", &reason))
        << reason.toStdString();
    EXPECT_EQ(::access(path.constData(), F_OK), 0) << "the name written is another";
    EXPECT_EQ(contents(path), QByteArray("data\n"));
    ::unlink(path.constData()); // QTemporaryDir cannot name it
}

TEST(FileNameTest, aDialogsReplacementCharacterFindsTheOneEntryItStandsFor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_TRUE(SafeSave::write(FileName::fromBytes(folder + "/M\xe4rz.txt"), "1", nullptr));
    // What Qt's dialog lists for it: the byte decoded as U+FFFD.
    const QString listed = dir.path() + QStringLiteral("/M\uFFFDrz.txt");
    EXPECT_EQ(FileName::toBytes(FileName::fromDialog(listed)), folder + "/M\xe4rz.txt");
    // Two entries it may stand for: the dialog's name stands.
    ASSERT_TRUE(SafeSave::write(FileName::fromBytes(folder + "/M\xf6rz.txt"), "2", nullptr));
    EXPECT_EQ(FileName::fromDialog(listed), listed);
    EXPECT_EQ(FileName::fromDialog(dir.path() + QStringLiteral("/new.txt")),
              dir.path() + QStringLiteral("/new.txt"));
    for (const char* name : {"/M\xe4rz.txt", "/M\xf6rz.txt"})
        ::unlink((folder + name).constData()); // QTemporaryDir cannot name them
}

// A child that prepares a save, so that its temporary file is complete, and then gets
// @p signalNumber, as a batch job's time limit sends it.
TEST(SafeSaveTest, aSignalDuringASaveLeavesTheOldFileAndNoTemporaryOne)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("out.txt"));
        ASSERT_TRUE(SafeSave::write(target, "old\n", nullptr));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(signalNumber, SIG_DFL);
            SafeSave::removeTemporariesOnSignals();
            SafeSave save(target);
            if (!save.prepare(QByteArray(1 << 20, 'n'), nullptr))
                ::_exit(3);
            if (hidden(dir.path()).count(QStringLiteral(".out.txt.")) != 1)
                ::_exit(4); // the temporary file was not there to remove
            ::raise(signalNumber);
            ::_exit(5); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signalNumber) << "the process must die of the signal";
        EXPECT_EQ(hidden(dir.path()), QStringLiteral("out.txt"));
        EXPECT_EQ(contents(QFile::encodeName(target)), QByteArray("old\n"));
    }
}

TEST(SafeSaveTest, preparedOutputsReplaceNothingUntilCommittedAndVanishIfNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("a.xml"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    ASSERT_TRUE(SafeSave::write(first, "old a", nullptr));
    {
        SafeSave a(first);
        SafeSave missing(dir.filePath(QStringLiteral("none/b.txt")));
        QString reason;
        ASSERT_TRUE(a.prepare("new a", &reason));
        EXPECT_FALSE(missing.check(&reason));
        EXPECT_EQ(reason, QStringLiteral("No such file or directory"));
        EXPECT_FALSE(missing.prepare("b", &reason));
        EXPECT_EQ(contents(QFile::encodeName(first)), QByteArray("old a"));
    } // neither committed
    EXPECT_EQ(hidden(dir.path()), QStringLiteral("a.xml"));
    EXPECT_EQ(contents(QFile::encodeName(first)), QByteArray("old a"));

    SafeSave a(first);
    SafeSave b(second);
    QString reason;
    ASSERT_TRUE(a.prepare("new a", &reason) && b.prepare("new b", &reason)) << reason.toStdString();
    ASSERT_TRUE(a.commit(&reason) && b.commit(&reason)) << reason.toStdString();
    EXPECT_EQ(contents(QFile::encodeName(first)), QByteArray("new a"));
    EXPECT_EQ(contents(QFile::encodeName(second)), QByteArray("new b"));
    EXPECT_EQ(hidden(dir.path()), QStringLiteral("a.xml b.txt"));
}

} // namespace
