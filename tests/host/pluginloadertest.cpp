// Loading the plug-in through the host's loader, and refusing broken ones.

#include "pluginloader.h"

#include "datafilter.h"
#include "datafilterfactory.h"
#include "testnames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using Error = PluginLoader::Error;

TEST(PluginLoaderTest, loadsThePluginAndItsFactory)
{
    const PluginLoader::Result result = PluginLoader::load(QStringLiteral(PLUGIN_FILE));
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    ASSERT_NE(result.factory, nullptr);
    EXPECT_EQ(result.factory->name(), QStringLiteral("Define a variable"));
    EXPECT_EQ(result.factory->tagname(), QStringLiteral("rangevariable"));
    EXPECT_EQ(result.factory->description(),
              QStringLiteral("Define a variable that can be used later, e.g. in transforming the "
                             "data according do some parametrized formula."));
    const std::unique_ptr<DataFilter> filter(result.factory->create());
    EXPECT_EQ(filter->name(), QStringLiteral("define parameter0"));
    EXPECT_EQ(filter->tagname(), QStringLiteral("rangevariable"));
}

TEST(PluginLoaderTest, instanceIsKeptUntilTheHostDeletesIt)
{
    const PluginLoader::Result first = PluginLoader::load(QStringLiteral(PLUGIN_FILE));
    const PluginLoader::Result second = PluginLoader::load(QStringLiteral(PLUGIN_FILE));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.instance, second.instance);
    EXPECT_EQ(first.factory, second.factory);

    delete first.instance;
    const PluginLoader::Result third = PluginLoader::load(QStringLiteral(PLUGIN_FILE));
    ASSERT_TRUE(third.ok());
    ASSERT_NE(third.instance, nullptr);
    // A live object again, answering as the plug-in's factory.
    EXPECT_EQ(third.factory->tagname(), QStringLiteral("rangevariable"));
    EXPECT_EQ(qobject_cast<DataFilterFactory*>(third.instance), third.factory);
    delete third.instance;
}

struct BrokenCase
{
    const char* file;
    Error error;
    const char* reasonFragment;
};

// Without it GoogleTest prints a case as its raw bytes, padding included, which
// valgrind rightly reports as a read of uninitialised memory.
void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.file;
}

class BrokenPluginTest : public ::testing::TestWithParam<BrokenCase>
{
};

TEST_P(BrokenPluginTest, isRefusedWithItsReason)
{
    const BrokenCase& c = GetParam();
    const bool built = QByteArray(c.file).startsWith("broken_");
    const QString dir = QString::fromLatin1(built ? BROKEN_PLUGIN_DIR : TEST_DATA_DIR);
    const QString file = QDir(dir).filePath(QString::fromLatin1(c.file));
    const PluginLoader::Result result = PluginLoader::load(file);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.factory, nullptr);
    EXPECT_TRUE(result.message.startsWith(file)) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(QString::fromLatin1(c.reasonFragment)))
        << result.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Loader, BrokenPluginTest,
    ::testing::Values(
        BrokenCase{"broken_badpattern.so", Error::NotAPlugin, "not a plug-in"},
        BrokenCase{"broken_badversion.so", Error::WrongVersion, "wrong version"},
        BrokenCase{"broken_newerversion.so", Error::WrongVersion, "4.9.1"},
        BrokenCase{"broken_baddebug.so", Error::WrongDebugMode, "debug=true"},
        BrokenCase{"broken_badbuildkey.so", Error::WrongBuildKey, "sparc solaris"},
        BrokenCase{"broken_noentrypoints.so", Error::NotAPlugin, "holds no verification record"},
        BrokenCase{"broken_unresolved.so", Error::NotALibrary, "tolmara_function_nobody_defines"},
        // Refused by its record, read from the file: its constructor would abort this test.
        BrokenCase{"broken_aborting.so", Error::WrongBuildKey, "sparc solaris"},
        BrokenCase{"broken_notafactory.so", Error::NotAFilterFactory, "not a filter factory"},
        BrokenCase{"notalibrary.so", Error::NotALibrary, "not a shared library (no ELF header)"},
        BrokenCase{"nosuchfile.so", Error::NotFound, "not found"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) {
        return TestNames::fromLabel(info.param.file);
    });

TEST(PluginLoaderTest, loadFolderLoadsEveryLibraryInNameOrderAndSaysWhyItSkipsOne)
{
    // Made beside the plug-in folder, so that the copied plug-in finds the host
    // libraries as it does from its own folder.
    const QDir plugins = QFileInfo(QStringLiteral(PLUGIN_FILE)).dir();
    QTemporaryDir folder(plugins.absoluteFilePath(QStringLiteral("../mixed-XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    ASSERT_TRUE(QFile::copy(
        QDir(QStringLiteral(BROKEN_PLUGIN_DIR)).filePath(QStringLiteral("broken_badversion.so")),
        dir.filePath(QStringLiteral("a_broken.so"))));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PLUGIN_FILE), dir.filePath(QStringLiteral("b_good.so"))));
    ASSERT_TRUE(
        QFile::copy(QDir(QStringLiteral(TEST_DATA_DIR)).filePath(QStringLiteral("notalibrary.so")),
                    dir.filePath(QStringLiteral("c_text.so"))));
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    const QVector<PluginLoader::Result> results = PluginLoader::loadFolder(dir.path());
    ASSERT_EQ(results.size(), 3); // notes.txt is no library
    EXPECT_EQ(results[0].fileName, dir.filePath(QStringLiteral("a_broken.so")));
    EXPECT_EQ(results[0].error, Error::WrongVersion);
    EXPECT_TRUE(
        results[0].message.startsWith(results[0].fileName + QStringLiteral(": wrong version")))
        << results[0].message.toStdString();
    EXPECT_EQ(results[1].fileName, dir.filePath(QStringLiteral("b_good.so")));
    ASSERT_TRUE(results[1].ok()) << results[1].message.toStdString();
    EXPECT_EQ(results[1].factory->tagname(), QStringLiteral("rangevariable"));
    EXPECT_TRUE(results[1].message.isEmpty());
    EXPECT_EQ(results[2].fileName, dir.filePath(QStringLiteral("c_text.so")));
    EXPECT_EQ(results[2].error, Error::NotALibrary);
    EXPECT_TRUE(results[2].message.startsWith(results[2].fileName +
                                              QStringLiteral(": not a shared library")))
        << results[2].message.toStdString();
}

TEST(PluginLoaderTest, aFolderOfBrokenPluginsLeavesTheProcessRunning)
{
    // Among them one whose constructor aborts and one that needs a symbol nobody has.
    const QVector<PluginLoader::Result> results =
        PluginLoader::loadFolder(QStringLiteral(BROKEN_PLUGIN_DIR));
    EXPECT_GE(results.size(), 9);
    for (const PluginLoader::Result& result : results)
        EXPECT_FALSE(result.ok()) << result.fileName.toStdString();
}

TEST(PluginLoaderTest, checksEachLineOfTheRecord)
{
    const QByteArray key = "buildkey=" + PluginLoader::hostBuildKey().toLatin1();
    struct Row
    {
        QByteArray record;
        Error error;
    } rows[] = {
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6.0\ndebug=false\n" + key, Error::None},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.8.0\ndebug=false\n" + key, Error::None},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.8.1\ndebug=false\n" + key,
         Error::WrongVersion},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=3.3.0\ndebug=false\n" + key,
         Error::WrongVersion},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6\ndebug=false\n" + key,
         Error::WrongVersion},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6.0\ndebug=true\n" + key,
         Error::WrongDebugMode},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6.0\ndebug=false\nbuildkey=",
         Error::WrongBuildKey},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6.0\ndebug=false\n" + key + "\n",
         Error::NotAPlugin},
        {"", Error::NotAPlugin},
    };
    for (const Row& row : rows) {
        QString reason;
        EXPECT_EQ(PluginLoader::checkVerificationRecord(row.record, &reason), row.error)
            << row.record.toStdString() << " -> " << reason.toStdString();
    }
}

} // namespace

namespace {

// The record is found by reading the file in blocks: a record that a block's end cuts
// is still found, and a file above the limit is skipped without a byte read.
TEST(PluginLoaderTest, theRecordIsFoundAcrossBlocksAndHugeFilesAreSkippedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray fitting = "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6.0\ndebug=false\n"
                               "buildkey=" +
                               PluginLoader::hostBuildKey().toLatin1() + '\0';
    const QByteArray wrong = "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6.0\ndebug=true\n"
                             "buildkey=x" +
                             QByteArray(1, '\0');
    const qint64 block = qint64(1) << 20;
    const struct
    {
        const char* what;
        qint64 at; // where the fitting record starts
        bool wrongFirst;
    } cases[] = {
        {"cut by the first block's end", block - 20, false},
        {"its pattern cut", block - 10, false},
        {"in the third block after a record that does not fit", 2 * block + 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ELF header of this very program (so for this processor) and nothing a
        // linker could load: a found record shows as the linker's refusal, a missed one
        // as "holds no verification record".
        QFile self(QCoreApplication::applicationFilePath());
        ASSERT_TRUE(self.open(QIODevice::ReadOnly));
        constexpr qsizetype elfHeader = 64;
        QByteArray bytes = self.read(elfHeader) + QByteArray(qsizetype(c.at) - elfHeader, 'x');
        if (c.wrongFirst)
            bytes.replace(100, wrong.size(), wrong);
        bytes += fitting + QByteArray(64, 'y');
        QFile file(dir.filePath(QStringLiteral("cut.so")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        const PluginLoader::Result result = PluginLoader::load(file.fileName());
        EXPECT_EQ(result.error, Error::NotALibrary) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QStringLiteral("not a shared library (")))
            << result.message.toStdString();
    }

    // A sparse file of 300 MiB: refused by its size, in the folder's list like the others.
    QFile huge(dir.filePath(QStringLiteral("huge.so")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(300) << 20));
    huge.close();
    QFile::remove(dir.filePath(QStringLiteral("cut.so")));
    const QVector<PluginLoader::Result> results = PluginLoader::loadFolder(dir.path());
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].error, Error::TooLarge);
    EXPECT_EQ(results[0].message,
              huge.fileName() + QStringLiteral(": not read: 314572800 bytes, larger than 256 MiB, "
                                               "the limit of a plug-in"));
}

} // namespace
