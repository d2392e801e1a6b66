// A chain that fits baselines and then averages, made on the runner's command line, and
// the same chain in the viewer's model with the plug-ins loaded as the viewer loads
// them: the same numbers to the bit.

#include "pluginloader.h"
#include "variablemap.h"
#include "viewersession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// The runner's CSV as name -> values.
std::map<QString, QVector<double>> csvValues(const QByteArray& csv)
{
    std::map<QString, QVector<double>> values;
    const QList<QByteArray> lines = csv.split('\n');
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QList<QByteArray> fields = lines[k].split(',');
        if (fields.size() < 5)
            continue;
        bool ok = false;
        values[QString::fromUtf8(fields[0])].append(fields[4].toDouble(&ok));
        EXPECT_TRUE(ok) << lines[k].toStdString();
    }
    return values;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(BaselineChainTest, runnerAndViewerGiveTheSameNumbers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString grid = QStringLiteral(EXAMPLES_DIR "/spectra.txt");
    const QString chain = dir.filePath(QStringLiteral("chain.xml"));
    QProcess process;
    process.start(QStringLiteral(TOLMARA_APPLY), {QStringLiteral("--plugins"),
                                                  QStringLiteral(PLUGIN_DIR),
                                                  QStringLiteral("--baseline"),
                                                  QStringLiteral("poly:degree=2"),
                                                  QStringLiteral("--range"),
                                                  QStringLiteral("x < 600 or x > 720"),
                                                  QStringLiteral("--name"),
                                                  QStringLiteral("band"),
                                                  QStringLiteral("--range"),
                                                  QStringLiteral("x > 650 and x < 680"),
                                                  QStringLiteral("--baseline"),
                                                  QStringLiteral("asls:lam=1e4,p=0.02"),
                                                  QStringLiteral("--along"),
                                                  QStringLiteral("y"),
                                                  QStringLiteral("--output"),
                                                  QStringLiteral("baseline"),
                                                  QStringLiteral("--name"),
                                                  QStringLiteral("drift"),
                                                  QStringLiteral("--range"),
                                                  QStringLiteral("1"),
                                                  QStringLiteral("--type"),
                                                  QStringLiteral("col"),
                                                  QStringLiteral("--save"),
                                                  chain,
                                                  QStringLiteral("--format"),
                                                  QStringLiteral("csv"),
                                                  grid});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const auto expected = csvValues(process.readAllStandardOutput());
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(expected.at(QStringLiteral("band")).size(), 48);
    ASSERT_EQ(expected.at(QStringLiteral("drift")).size(), 301);

    ViewerSession session;
    for (const char* plugin : {"librangevariable.so", "libbaseline.so"}) {
        const PluginLoader::Result loaded = PluginLoader::load(
            QDir(QStringLiteral(PLUGIN_DIR)).filePath(QString::fromLatin1(plugin)));
        ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
        session.addFactory(loaded.factory);
    }
    ASSERT_TRUE(session.openGrid(grid).ok());
    const ViewerSession::FileResult opened = session.openChain(chain);
    ASSERT_TRUE(opened.ok()) << opened.error.toStdString();
    ASSERT_EQ(session.chain().count(), 4);
    const QString error = session.apply();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const auto& [name, values] : expected) {
        const QVector<double> got = session.variables().value(name).values();
        ASSERT_EQ(got.size(), values.size()) << name.toStdString();
        for (qsizetype k = 0; k < got.size(); ++k)
            EXPECT_TRUE(sameBits(got[k], values[k])) << name.toStdString() << "[" << k << "]";
    }
}
