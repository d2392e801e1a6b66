// The viewer's CSV export of its plot and the runner's CSV output quote a field by the
// same rule: a name holding a carriage return, a quote or edge blanks comes out of both
// programs alike.

#include "plotwidget.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The runner's CSV for one variable NAME over a 2 x 2 grid: its header, then
// "NAME,row,0,10,1.5,xy" and a second line.
QByteArray runnerCsv(const QTemporaryDir& dir, const QString& name)
{
    const QString grid = dir.filePath(QStringLiteral("grid.txt"));
    QFile file(grid);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("xy 1 2\n10 1 2\n20 3 4\n");
    file.close();
    QProcess process;
    process.start(QStringLiteral(TOLMARA_APPLY),
                  {QStringLiteral("--plugins"), QStringLiteral(PLUGIN_DIR),
                   QStringLiteral("--name"), name, QStringLiteral("--range"), QStringLiteral("1"),
                   QStringLiteral("--format"), QStringLiteral("csv"), grid});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The viewer's export of one curve NAME with one point: "position,NAME" and "10,1.5".
QByteArray viewerCsv(const QTemporaryDir& dir, const QString& name)
{
    PlotWidget plot;
    plot.setCurves(QStringLiteral("title"), QString(), name, {{name, {10}, {1.5}}});
    const QString fileName = dir.filePath(QStringLiteral("plot.csv"));
    QString error;
    EXPECT_TRUE(plot.exportTo(fileName, &error)) << error.toStdString();
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(CsvExportTest, viewerAndRunnerQuoteAFieldAlike)
{
    struct Row
    {
        QString name;
        QByteArray field;
    };
    const Row rows[] = {
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("a\rb"), "\"a\rb\""},
        {QStringLiteral("a\nb"), "\"a\nb\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral(" lead"), "\" lead\""},
        {QStringLiteral("trail "), "\"trail \""},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("inner blank"), "inner blank"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray runnerHeader = "name,kind,index,axis,value,axis_name\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field.toStdString());
        const QByteArray runner = runnerCsv(dir, row.name);
        ASSERT_TRUE(runner.startsWith(runnerHeader)) << runner.toStdString();
        const qsizetype end = runner.indexOf(",row,0,10,1.5,xy\n");
        ASSERT_GT(end, 0) << runner.toStdString();
        EXPECT_EQ(runner.mid(runnerHeader.size(), end - runnerHeader.size()), row.field);

        const QByteArray viewer = viewerCsv(dir, row.name);
        EXPECT_EQ(viewer, "position," + row.field + "\n10,1.5\n");
    }
}
