// tolmara-apply end to end: the built program, run with the built plug-in, on grid
// files, documents and command-line filters, in every output format and error class.

#include "testnames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>

namespace {

struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

std::ostream& operator<<(std::ostream& os, const Outcome& run)
{
    return os << "exit " << run.exitCode << "\nstdout:\n"
              << run.out.toStdString() << "\nstderr:\n"
              << run.err.toStdString();
}

class RunnerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString write(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    static QByteArray read(const QString& fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // JSON output less its "provenance" members (a record of this run: its time, its
    // command line), so that the numbers of two runs compare; the Python tests check it.
    static QByteArray withoutProvenance(QByteArray out)
    {
        const QByteArray member = ", \"provenance\": {";
        for (qsizetype at = out.indexOf(member); at >= 0; at = out.indexOf(member, at)) {
            // The record is one line of compact JSON that ends its file's object.
            qsizetype end = out.indexOf('\n', at);
            end = end < 0 ? out.size() : end;
            const qsizetype close = out.lastIndexOf("}}", end);
            if (close < at)
                break;
            out.remove(at, close + 1 - at);
        }
        return out;
    }

    // Runs the program with the built plug-in folder unless the arguments name one.
    static Outcome run(QStringList arguments, const QByteArray& input = QByteArray())
    {
        if (!arguments.contains(QStringLiteral("--plugins")))
            arguments.prepend(QStringLiteral(PLUGIN_DIR)),
                arguments.prepend(QStringLiteral("--plugins"));
        QProcess process;
        process.start(QStringLiteral(TOLMARA_APPLY), arguments);
        Outcome result;
        if (!process.waitForStarted())
            return result;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            return result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = withoutProvenance(process.readAllStandardOutput());
        result.err = process.readAllStandardError();
        return result;
    }

    // x 1 2, y 10 20, z 1 2 / 3 4.
    QString smallGrid() const
    {
        return write(QStringLiteral("grid.txt"), "y\\x 1 2\n10 1 2\n20 3 4\n");
    }

    QTemporaryDir m_dir;
};

const QStringList threeKinds = {
    QStringLiteral("--name"),  QStringLiteral("means"),  QStringLiteral("--range"),
    QStringLiteral("1"),       QStringLiteral("--name"), QStringLiteral("columns"),
    QStringLiteral("--range"), QStringLiteral("1"),      QStringLiteral("--type"),
    QStringLiteral("col"),     QStringLiteral("--name"), QStringLiteral("all"),
    QStringLiteral("--range"), QStringLiteral("1"),      QStringLiteral("--type"),
    QStringLiteral("single"),
};

TEST_F(RunnerTest, textOutputOfEachKindOnAMatrixGrid)
{
    const Outcome r = run(threeKinds + QStringList{smallGrid()});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(r.out, QByteArray("# all: single\n"
                                "2.5\n"
                                "\n"
                                "# columns: col (a function of x), 2 values\n"
                                "# x\tcolumns\n"
                                "1\t2\n"
                                "2\t3\n"
                                "\n"
                                "# means: row (a function of y), 2 values\n"
                                "# y\tmeans\n"
                                "10\t1.5\n"
                                "20\t3.5\n"));
    EXPECT_TRUE(r.err.isEmpty()) << r;
}

TEST_F(RunnerTest, columnLayoutGivesTheSameGridAsTheMatrix)
{
    // The same points as smallGrid(), shuffled: the axes are sorted, so every result
    // equals the matrix file's, to the last digit, in every format.
    const QString columns =
        write(QStringLiteral("points.csv"), "x,y,z\n2,20,4\n1,10,1\n1,20,3\n2,10,2\n");
    for (const char* format : {"text", "csv", "json"}) {
        const QStringList formatOption{QStringLiteral("--format"), QLatin1String(format)};
        const Outcome matrix = run(threeKinds + formatOption + QStringList{smallGrid()});
        ASSERT_EQ(matrix.exitCode, 0) << matrix;
        for (const char* layout : {"columns", "auto"}) {
            const Outcome points =
                run(threeKinds + formatOption +
                    QStringList{QStringLiteral("--layout"), QLatin1String(layout), columns});
            ASSERT_EQ(points.exitCode, 0) << points;
            EXPECT_EQ(points.out, matrix.out) << format << " " << layout;
        }
    }
}

TEST_F(RunnerTest, jsonKeepsEveryDigitAndSpellsOutNonFiniteNumbers)
{
    const QString grid =
        write(QStringLiteral("grid.txt"), "c 1 2\n1 nan 1\n2 inf 1\n3 -inf 1\n4 0.1 0.2\n");
    const Outcome r = run({QStringLiteral("--name"), QStringLiteral("m \"q\"\\"),
                           QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--name"),
                           QStringLiteral("typed"), QStringLiteral("--values"),
                           QStringLiteral("-0 1e300 4.9406564584124654e-324 123456789012345678"),
                           QStringLiteral("--type"), QStringLiteral("col"),
                           QStringLiteral("--format"), QStringLiteral("json"), grid});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(r.out, QByteArray("{\"variables\": [\n"
                                "  {\"name\": \"m \\\"q\\\"\\\\\", \"kind\": \"row\", \"values\": "
                                "[\"NaN\", \"Infinity\", \"-Infinity\", 0.15000000000000002], "
                                "\"axis\": [1, 2, 3, 4]},\n"
                                "  {\"name\": \"typed\", \"kind\": \"col\", \"values\": "
                                "[-0, 1e+300, 5e-324, 123456789012345680], \"axis\": [1, 2]}\n"
                                "], \"y_name\": \"c\"}\n"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(r.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject variable =
        document.object().value(QStringLiteral("variables")).toArray().at(0).toObject();
    EXPECT_EQ(variable.value(QStringLiteral("name")).toString(), QStringLiteral("m \"q\"\\"));
    const double mean = variable.value(QStringLiteral("values")).toArray().at(3).toDouble();
    EXPECT_EQ(mean, (0.1 + 0.2) / 2);
}

double parsed(const QByteArray& text)
{
    double value = std::nan("");
    const std::from_chars_result result =
        std::from_chars(text.constData(), text.constData() + text.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.constData() + text.size())
        << text.toStdString();
    return value;
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST_F(RunnerTest, everyNumberWrittenReadsBackToTheSameDouble)
{
    // Random finite doubles of every magnitude, subnormals included, as z values of a
    // grid with one y value: a column averaged over that one y value is z itself.
    std::mt19937_64 random(665);
    std::vector<double> xs;
    std::vector<double> zs;
    std::set<double> seen;
    while (xs.size() < 300) {
        double x = 0;
        double z = 0;
        const std::uint64_t xBits = random();
        const std::uint64_t zBits = random();
        std::memcpy(&x, &xBits, sizeof x);
        std::memcpy(&z, &zBits, sizeof z);
        if (!std::isfinite(x) || !std::isfinite(z) || !seen.insert(x).second)
            continue;
        xs.push_back(x);
        zs.push_back(z);
    }
    QByteArray text = "corner";
    for (const double x : xs)
        text += ' ' + QByteArray::number(x, 'g', 17);
    text += "\n0";
    for (const double z : zs)
        text += ' ' + QByteArray::number(z, 'g', 17);
    text += '\n';
    const QString grid = write(QStringLiteral("random.txt"), text);
    const QStringList filter = {QStringLiteral("--name"),  QStringLiteral("z"),
                                QStringLiteral("--range"), QStringLiteral("1"),
                                QStringLiteral("--type"),  QStringLiteral("col")};

    const Outcome asText = run(filter + QStringList{grid});
    ASSERT_EQ(asText.exitCode, 0) << asText;
    const QList<QByteArray> lines = asText.out.split('\n');
    ASSERT_EQ(lines.size(), int(xs.size()) + 3); // two comment lines, a final empty piece
    for (size_t i = 0; i < xs.size(); ++i) {
        const QList<QByteArray> fields = lines[int(i) + 2].split('\t');
        ASSERT_EQ(fields.size(), 2) << lines[int(i) + 2].toStdString();
        EXPECT_EQ(bitsOf(parsed(fields[0])), bitsOf(xs[i])) << fields[0].toStdString();
        EXPECT_EQ(bitsOf(parsed(fields[1])), bitsOf(zs[i])) << fields[1].toStdString();
    }

    const Outcome asJson =
        run(filter + QStringList{QStringLiteral("--format"), QStringLiteral("json"), grid});
    ASSERT_EQ(asJson.exitCode, 0) << asJson;
    const int open = asJson.out.indexOf("\"values\": [") + 11;
    const QList<QByteArray> values =
        asJson.out.mid(open, asJson.out.indexOf(']', open) - open).split(',');
    ASSERT_EQ(values.size(), int(zs.size()));
    for (size_t i = 0; i < zs.size(); ++i)
        EXPECT_EQ(bitsOf(parsed(values[int(i)].trimmed())), bitsOf(zs[i]))
            << values[int(i)].toStdString();
}

TEST_F(RunnerTest, jsonSingleValueIsAListOfOne)
{
    const Outcome r = run({QStringLiteral("--range"), QStringLiteral("x > 1"),
                           QStringLiteral("--type"), QStringLiteral("single"),
                           QStringLiteral("--format"), QStringLiteral("json"), smallGrid()});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(r.out,
              QByteArray("{\"variables\": [\n"
                         "  {\"name\": \"parameter0\", \"kind\": \"single\", \"values\": [3]}\n"
                         "], \"x_name\": \"x\", \"y_name\": \"y\"}\n"));
}

TEST_F(RunnerTest, csvQuotesNamesAndLeavesTheAxisEmptyWhereThereIsNone)
{
    const Outcome r = run(
        {QStringLiteral("--name"), QStringLiteral("a,b"), QStringLiteral("--values"),
         QStringLiteral("7 8\n9"), QStringLiteral("--name"), QStringLiteral("one"),
         QStringLiteral("--values"), QStringLiteral("nan"), QStringLiteral("--type"),
         QStringLiteral("single"), QStringLiteral("--format"), QStringLiteral("csv"), smallGrid()});
    ASSERT_EQ(r.exitCode, 0) << r;
    // Typed numbers need not match the grid: the third has no y value.
    EXPECT_EQ(r.out, QByteArray("name,kind,index,axis,value,axis_name\n"
                                "\"a,b\",row,0,10,7,y\n"
                                "\"a,b\",row,1,20,8,y\n"
                                "\"a,b\",row,2,,9,y\n"
                                "one,single,0,,nan,\n"));
}

TEST_F(RunnerTest, gridFileOptionsAndAxisNamesInTheOutput)
{
    // An instrument export: two metadata lines, a header, z in the first column and
    // an error column that is not used; points in any order.
    const QString csv = write(QStringLiteral("export.csv"),
                              "Instrument: UV-2600\nOperator: A. B.\n"
                              "absorbance,error,wavelength_nm,time_ps\n"
                              "0.4,0.01,500,2\n0.1,0.01,400,1\n0.3,0.01,500,1\n0.2,0.01,400,2\n");
    const QStringList picks{QStringLiteral("--skip"), QStringLiteral("2"),
                            QStringLiteral("--columns"),
                            QStringLiteral("wavelength_nm,time_ps,absorbance")};
    const Outcome text =
        run(picks + QStringList{QStringLiteral("--range"), QStringLiteral("1"), csv});
    ASSERT_EQ(text.exitCode, 0) << text;
    EXPECT_EQ(text.out, QByteArray("# parameter0: row (a function of y), 2 values\n"
                                   "# time_ps\tparameter0\n"
                                   "1\t0.2\n"
                                   "2\t0.30000000000000004\n"));
    const Outcome json =
        run(picks + QStringList{QStringLiteral("--range"), QStringLiteral("1"),
                                QStringLiteral("--type"), QStringLiteral("col"),
                                QStringLiteral("--format"), QStringLiteral("json"), csv});
    ASSERT_EQ(json.exitCode, 0) << json;
    EXPECT_EQ(json.out, QByteArray("{\"variables\": [\n"
                                   "  {\"name\": \"parameter0\", \"kind\": \"col\", \"values\": "
                                   "[0.15000000000000002, 0.35], \"axis\": [400, 500]}\n"
                                   "], \"x_name\": \"wavelength_nm\", \"y_name\": \"time_ps\"}\n"));

    const Outcome csvOut =
        run(picks + QStringList{QStringLiteral("--range"), QStringLiteral("1"),
                                QStringLiteral("--format"), QStringLiteral("csv"), csv});
    ASSERT_EQ(csvOut.exitCode, 0) << csvOut;
    EXPECT_EQ(csvOut.out, QByteArray("name,kind,index,axis,value,axis_name\n"
                                     "parameter0,row,0,1,0.2,time_ps\n"
                                     "parameter0,row,1,2,0.30000000000000004,time_ps\n"));

    // A bare matrix of z values with the axes given on the command line.
    const QString bare = write(QStringLiteral("z.txt"), "1 2 3 4\n5 6 7 9\n");
    const Outcome axes =
        run({QStringLiteral("--x-axis"), QStringLiteral("400:0.5"), QStringLiteral("--y-axis"),
             QStringLiteral("10:10"), QStringLiteral("--range"), QStringLiteral("x > 400"), bare});
    ASSERT_EQ(axes.exitCode, 0) << axes;
    EXPECT_EQ(axes.out, QByteArray("# parameter0: row (a function of y), 2 values\n"
                                   "# y\tparameter0\n"
                                   "10\t3\n"
                                   "20\t7.333333333333333\n"));

    // Bad option values are usage errors.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("--columns"), QStringLiteral("1,2")},
          QStringList{QStringLiteral("--columns"), QStringLiteral("0,1,2")},
          QStringList{QStringLiteral("--skip"), QStringLiteral("-1")},
          QStringList{QStringLiteral("--x-axis"), QStringLiteral("1:0")}}) {
        const Outcome r =
            run(bad + QStringList{QStringLiteral("--range"), QStringLiteral("1"), bare});
        EXPECT_EQ(r.exitCode, 64) << bad.join(QLatin1Char(' ')).toStdString() << r;
        EXPECT_TRUE(r.err.contains(bad[0].toUtf8())) << r;
    }
}

TEST_F(RunnerTest, standardInputReadsLikeAFile)
{
    const QByteArray text = "# piped\nxy,1,2\n10,1,2\n20,3,4\n";
    const Outcome fromFile = run(threeKinds + QStringList{write(QStringLiteral("grid.csv"), text)});
    const Outcome fromInput = run(threeKinds + QStringList{QStringLiteral("-")}, text);
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput;
    EXPECT_EQ(fromInput.out, fromFile.out);

    const Outcome bad = run(threeKinds + QStringList{QStringLiteral("-")}, "xy 1 2\n10 1\n");
    EXPECT_EQ(bad.exitCode, 65) << bad;
    EXPECT_TRUE(bad.err.contains("standard input:2: ")) << bad;
}

// The checksum's library is loaded when a file is first hashed; the digest is the file's
// SHA-256 (that of "1\n" here, as sha256sum gives it), and without --checksums there is none.
TEST_F(RunnerTest, checksumsRecordEachFilesSha256)
{
    const QString grid = write(QStringLiteral("one.txt"), "1\n");
    const QString record = path(QStringLiteral("record.json"));
    const auto input = [&](const QStringList& more) {
        QFile::remove(record);
        const Outcome outcome = run(QStringList{QStringLiteral("--range"), QStringLiteral("1"),
                                                QStringLiteral("--provenance"), record, grid} +
                                    more);
        EXPECT_EQ(outcome.exitCode, 0) << outcome;
        QFile file(record);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << outcome;
        const QJsonArray inputs = QJsonDocument::fromJson(file.readAll())
                                      .object()
                                      .value(QStringLiteral("inputs"))
                                      .toArray();
        EXPECT_EQ(inputs.size(), 1) << outcome;
        return inputs.at(0).toObject();
    };
    EXPECT_EQ(input({QStringLiteral("--checksums")}).value(QStringLiteral("sha256")).toString(),
              QStringLiteral("4355a46b19d348dc2f57c046f8ef63d4538ebb936000f3c9ee954a27460dd865"));
    EXPECT_FALSE(input({}).contains(QStringLiteral("sha256")));
}

TEST_F(RunnerTest, documentFiltersComeFirstAndSavingKeepsTheWholeChain)
{
    const QString document =
        write(QStringLiteral("chain.xml"),
              "<?xml version=\"1.0\"?>\n<filters>\n"
              "  <rangevariable name=\"fromdoc\" range=\"x &lt; 2 \" "
              "expression=\"z * 10 \" type=\"2\"/>\n"
              "  <rangevariable name=\"shared\" range=\"1 \" expression=\"z \" "
              "type=\"1\"/>\n"
              "</filters>\n");
    const QString saved = path(QStringLiteral("saved.xml"));
    // The command-line filter "shared" runs after the document's and replaces its value.
    const Outcome first = run(
        {QStringLiteral("--filters"), document, QStringLiteral("--name"), QStringLiteral("shared"),
         QStringLiteral("--values"), QStringLiteral("5 6"), QStringLiteral("--type"),
         QStringLiteral("single"), QStringLiteral("--name"), QStringLiteral("typed <&>"),
         QStringLiteral("--values"), QStringLiteral("1"), QStringLiteral("--format"),
         QStringLiteral("csv"), QStringLiteral("--save"), saved, smallGrid()});
    ASSERT_EQ(first.exitCode, 0) << first;
    EXPECT_EQ(first.out, QByteArray("name,kind,index,axis,value,axis_name\n"
                                    "fromdoc,single,0,,20,\n"
                                    "shared,single,0,,5,\n"
                                    "typed <&>,row,0,10,1,y\n"));

    const QByteArray savedText = read(saved);
    const int docFilter = savedText.indexOf("name=\"fromdoc\"");
    const int docShared = savedText.indexOf("name=\"shared\"");
    const int lineShared = savedText.indexOf("name=\"shared\"", docShared + 1);
    const int typed = savedText.indexOf("name=\"typed &lt;&amp;&gt;\"");
    EXPECT_TRUE(docFilter >= 0 && docShared > docFilter && lineShared > docShared &&
                typed > lineShared)
        << savedText.toStdString();

    // The saved chain runs alone to the same result, and saves to the same bytes.
    const QString again = path(QStringLiteral("again.xml"));
    const Outcome second =
        run({QStringLiteral("--filters"), saved, QStringLiteral("--format"), QStringLiteral("csv"),
             QStringLiteral("--save"), again, smallGrid()});
    ASSERT_EQ(second.exitCode, 0) << second;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(read(again), savedText);
}

TEST_F(RunnerTest, filesOfThePluginFolderThatAreNoPluginsAreSkippedInNameOrder)
{
    // Beside the plug-in folder, so that the copied plug-in finds the host libraries.
    QTemporaryDir folder(
        QDir(QStringLiteral(PLUGIN_DIR)).absoluteFilePath(QStringLiteral("../mixed-XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    ASSERT_TRUE(QFile::copy(QStringLiteral(BROKEN_PLUGIN_FILE),
                            dir.filePath(QStringLiteral("a_broken.so"))));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PLUGIN_FILE), dir.filePath(QStringLiteral("b_good.so"))));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(NOT_A_LIBRARY_FILE), dir.filePath(QStringLiteral("c_text.so"))));

    const Outcome r = run({QStringLiteral("--plugins"), dir.path(), QStringLiteral("--range"),
                           QStringLiteral("1"), smallGrid()});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(r.out, run({QStringLiteral("--range"), QStringLiteral("1"), smallGrid()}).out);
    const QList<QByteArray> lines = r.err.split('\n');
    ASSERT_EQ(lines.size(), 3) << r; // two messages and the empty piece after the last
    EXPECT_TRUE(lines[0].startsWith("tolmara-apply: skipped " +
                                    dir.filePath(QStringLiteral("a_broken.so")).toUtf8() +
                                    ": wrong version"))
        << r;
    EXPECT_TRUE(lines[1].startsWith("tolmara-apply: skipped " +
                                    dir.filePath(QStringLiteral("c_text.so")).toUtf8() +
                                    ": not a shared library"))
        << r;
}

TEST_F(RunnerTest, expressionsKeepTheirTrailingBlanksWhenSaved)
{
    // A blank typed at the end of an expression belongs to it. The document holds each
    // expression as the parser reports it, with the one blank the parser appends.
    const QString saved = path(QStringLiteral("saved.xml"));
    const Outcome first =
        run({QStringLiteral("--name"), QStringLiteral("blank"), QStringLiteral("--range"),
             QStringLiteral("x > 1 "), QStringLiteral("--value"), QStringLiteral("z  "),
             QStringLiteral("--save"), saved, smallGrid()});
    ASSERT_EQ(first.exitCode, 0) << first;
    const QByteArray savedText = read(saved);
    EXPECT_TRUE(savedText.contains("range=\"x &gt; 1  \"")) << savedText.toStdString();
    EXPECT_TRUE(savedText.contains("expression=\"z   \"")) << savedText.toStdString();

    // Read back, the filter holds the expressions as typed: it saves the same bytes.
    const QString again = path(QStringLiteral("again.xml"));
    const Outcome second =
        run({QStringLiteral("--filters"), saved, QStringLiteral("--save"), again, smallGrid()});
    ASSERT_EQ(second.exitCode, 0) << second;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(read(again), savedText);
}

TEST_F(RunnerTest, aFilterThatThrowsWhileReadingIsNamedAndADataErrorInBothPaths)
{
    const QStringList plugins{QStringLiteral("--plugins"), QStringLiteral(THROWING_PLUGIN_DIR)};

    const Outcome typed =
        run(plugins + QStringList{QStringLiteral("--name"), QStringLiteral("v"), smallGrid()});
    EXPECT_EQ(typed.exitCode, 65) << typed;
    EXPECT_TRUE(typed.err.contains("tolmara-apply: filter 1 of the command line (filter 1 of "
                                   "the chain): this filter cannot read its element\n"))
        << typed;
    EXPECT_FALSE(typed.err.contains("internal error")) << typed;
    EXPECT_FALSE(typed.err.contains("Usage:")) << typed;

    const QString document =
        write(QStringLiteral("doc.xml"), "<filters><rangevariable/></filters>\n");
    const Outcome read =
        run(plugins + QStringList{QStringLiteral("--filters"), document, smallGrid()});
    EXPECT_EQ(read.exitCode, 65) << read;
    EXPECT_TRUE(read.err.contains(
        "doc.xml:1:10: filter 1 (rangevariable): this filter cannot read its element\n"))
        << read;
}

TEST_F(RunnerTest, typedNumbersKeepTheirCarriageReturnsWhenSaved)
{
    const QString saved = path(QStringLiteral("saved.xml"));
    const Outcome r =
        run({QStringLiteral("--name"), QStringLiteral("typed"), QStringLiteral("--values"),
             QStringLiteral("1\r\n2\r3"), QStringLiteral("--save"), saved, smallGrid()});
    ASSERT_EQ(r.exitCode, 0) << r;
    const QByteArray savedText = read(saved);
    EXPECT_TRUE(savedText.contains("<pasted>1&#13;\n2&#13;3</pasted>")) << savedText.toStdString();
}

TEST_F(RunnerTest, timeReportsEachFilterOnStandardError)
{
    const Outcome r = run(threeKinds + QStringList{QStringLiteral("--time"), smallGrid()});
    ASSERT_EQ(r.exitCode, 0) << r;
    const Outcome untimed = run(threeKinds + QStringList{smallGrid()});
    EXPECT_EQ(r.out, untimed.out);
    const QStringList lines = QString::fromUtf8(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList names = {QStringLiteral("means"), QStringLiteral("columns"),
                               QStringLiteral("all")};
    ASSERT_EQ(lines.size(), names.size()) << r;
    for (int i = 0; i < names.size(); ++i) {
        const QRegularExpression line(
            QStringLiteral("^tolmara-apply: time: filter %1 \\(define %2\\): \\d+\\.\\d{3} ms$")
                .arg(i + 1)
                .arg(names[i]));
        EXPECT_TRUE(line.match(lines[i]).hasMatch()) << lines[i].toStdString();
    }
}

TEST_F(RunnerTest, helpListsEveryOptionAndTheExitStatuses)
{
    const Outcome r = run({QStringLiteral("--help")});
    ASSERT_EQ(r.exitCode, 0) << r;
    for (const char* option :
         {"--filters", "--name",   "--range", "--value ",     "--type", "--values",
          "--layout",  "--format", "--save",  "--plugins",    "--time", "--version",
          "GRID",      "64",       "--batch", "--keep-going", "jsonl",  "65",
          "66",        "69",       "70",      "73",           "74"})
        EXPECT_TRUE(r.out.contains(option)) << option;
    const Outcome version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("tolmara-apply ")) << version;
}

TEST_F(RunnerTest, theBundledExampleRunsAndItsChainSavesUnchanged)
{
    const QString saved = path(QStringLiteral("example.xml"));
    const Outcome r =
        run({QStringLiteral("--filters"), QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml"),
             QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--save"), saved,
             QStringLiteral(EXAMPLES_DIR "/spectra.txt")});
    ASSERT_EQ(r.exitCode, 0) << r;
    const QJsonArray variables =
        QJsonDocument::fromJson(r.out).object().value(QStringLiteral("variables")).toArray();
    ASSERT_EQ(variables.size(), 5) << r;
    const QJsonObject band = variables.at(0).toObject();
    EXPECT_EQ(band.value(QStringLiteral("name")).toString(), QStringLiteral("band_absorbance"));
    const QJsonArray overTime = band.value(QStringLiteral("values")).toArray();
    ASSERT_EQ(overTime.size(), 48);
    // The band deepens as the culture grows.
    EXPECT_GT(overTime.last().toDouble(), 10 * overTime.first().toDouble());
    // The baseline-corrected band: the band less the baseline beside it, which the
    // chain defines from the grid before the transform.
    const QJsonObject corrected = variables.at(3).toObject();
    EXPECT_EQ(corrected.value(QStringLiteral("name")).toString(), QStringLiteral("corrected_band"));
    const QJsonArray correctedOverTime = corrected.value(QStringLiteral("values")).toArray();
    ASSERT_EQ(correctedOverTime.size(), 48);
    EXPECT_LT(correctedOverTime.last().toDouble(), overTime.last().toDouble());

    // The filters before the transform give what they gave without it.
    QByteArray withoutTransform = read(QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml"));
    const qsizetype from = withoutTransform.indexOf("    <transform");
    ASSERT_GT(from, 0);
    withoutTransform.remove(from, withoutTransform.indexOf("</filters>") - from);
    const Outcome before =
        run({QStringLiteral("--filters"), write(QStringLiteral("before.xml"), withoutTransform),
             QStringLiteral("--format"), QStringLiteral("json"),
             QStringLiteral(EXAMPLES_DIR "/spectra.txt")});
    ASSERT_EQ(before.exitCode, 0) << before;
    QJsonArray earlier =
        QJsonDocument::fromJson(before.out).object().value(QStringLiteral("variables")).toArray();
    QJsonArray kept = variables;
    kept.removeAt(3);
    EXPECT_EQ(earlier, kept);

    // The document as the writer writes it, less its comment.
    QByteArray original = read(QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml"));
    const int comment = original.indexOf("<!--");
    original.remove(comment, original.indexOf("-->\n") + 4 - comment);
    EXPECT_EQ(read(saved), original);
}

TEST_F(RunnerTest, theExampleGridIsWhatItsScriptMakes)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess script;
    script.start(python, {QStringLiteral(EXAMPLES_DIR "/make-spectra.py")});
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    EXPECT_TRUE(script.readAllStandardOutput() == read(QStringLiteral(EXAMPLES_DIR "/spectra.txt")))
        << "examples/spectra.txt differs from what examples/make-spectra.py writes";
}

struct ErrorCase
{
    const char* name;
    QStringList arguments; // "GRID", "DOC", "DIR" stand for the fixture's files
    QByteArray grid;
    QByteArray document;
    int exitCode;
    const char* fragment;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunnerErrorTest : public RunnerTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(RunnerErrorTest, failsWithItsStatusAndNoOutput)
{
    const ErrorCase& c = GetParam();
    const QString grid = write(QStringLiteral("grid.txt"), c.grid);
    const QString document = write(QStringLiteral("doc.xml"), c.document);
    QDir(m_dir.path()).mkdir(QStringLiteral("empty"));
    QStringList arguments;
    for (const QString& argument : c.arguments) {
        QString a = argument;
        a.replace(QLatin1String("GRID"), grid)
            .replace(QLatin1String("DOC"), document)
            .replace(QLatin1String("DIR"), m_dir.path());
        arguments << a;
    }
    const Outcome r = run(arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r;
    EXPECT_TRUE(r.out.isEmpty()) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.contains(c.fragment)) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.startsWith("tolmara-apply: ")) << c.name << "\n" << r;
}

const QByteArray goodGrid = "xy 1 2\n10 1 2\n20 3 4\n";
const QString gridPath = QStringLiteral("GRID");
const QStringList defaultFilter = {QStringLiteral("--range"), QStringLiteral("1")};

const ErrorCase errorCases[] = {
    {"a row with a missing z value", defaultFilter + QStringList{gridPath},
     "xy 1 2\n10 1 2\n# note\n20 3\n", "", 65, "grid.txt:4: 2 fields where 3 belong"},
    {"a z value that is not a number", defaultFilter + QStringList{gridPath}, "xy 1\n10 one\n", "",
     65, "grid.txt:2: field 2, the z value \"one\", is not a number"},
    {"a missing point in columns",
     defaultFilter + QStringList{QStringLiteral("--layout"), QStringLiteral("columns"), gridPath},
     "1 10 0\n2 10 0\n1 20 0\n", "", 65, "grid.txt: no point for x = 2"},
    {"a duplicate point in columns",
     defaultFilter + QStringList{QStringLiteral("--layout"), QStringLiteral("columns"), gridPath},
     "1 10 0\n1 10 1\n", "", 65, "grid.txt:2: a second point"},
    {"an empty grid file", defaultFilter + QStringList{gridPath}, "", "", 65, "grid.txt: no grid"},
    {"a missing grid file", defaultFilter + QStringList{QStringLiteral("DIR/none.txt")}, "", "", 66,
     "none.txt: cannot read"},
    {"a folder for a grid", defaultFilter + QStringList{QStringLiteral("DIR")}, "", "", 66,
     "a folder, not a file"},
    {"a missing document",
     QStringList{QStringLiteral("--filters"), QStringLiteral("DIR/none.xml"), gridPath}, goodGrid,
     "", 66, "none.xml: cannot open: No such file or directory"},
    {"a document with bad nesting",
     QStringList{QStringLiteral("--filters"), QStringLiteral("DOC"), gridPath}, goodGrid,
     "<filters>\n<rangevariable>\n</filters>\n", 65, "doc.xml:3:"},
    {"a document with an unknown filter kind",
     QStringList{QStringLiteral("--filters"), QStringLiteral("DOC"), gridPath}, goodGrid,
     "<filters>\n  <smooth/>\n</filters>\n", 65, "doc.xml:2:"},
    {"an empty document", QStringList{QStringLiteral("--filters"), QStringLiteral("DOC"), gridPath},
     goodGrid, "", 65, "doc.xml"},
    {"a malformed range expression",
     QStringList{QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--name"),
                 QStringLiteral("bad"), QStringLiteral("--range"), QStringLiteral("x > > 1"),
                 gridPath},
     goodGrid, "", 65, "filter 2 (define bad): "},
    {"a malformed value expression in a document",
     QStringList{QStringLiteral("--filters"), QStringLiteral("DOC"), gridPath}, goodGrid,
     "<filters><rangevariable name=\"v\" range=\"1\" expression=\"z +\"/></filters>", 65,
     "filter 1 (define v): "},
    {"an unknown option", QStringList{QStringLiteral("--colour"), gridPath}, goodGrid, "", 64,
     "Usage: tolmara-apply"},
    {"a bad variable type", QStringList{QStringLiteral("--type"), QStringLiteral("rows"), gridPath},
     goodGrid, "", 64, "use row, col or single"},
    {"a bad format",
     defaultFilter + QStringList{QStringLiteral("--format"), QStringLiteral("xml"), gridPath},
     goodGrid, "", 64, "use text, json, jsonl or csv"},
    {"a bad layout",
     defaultFilter + QStringList{QStringLiteral("--layout"), QStringLiteral("rows"), gridPath},
     goodGrid, "", 64, "use auto, matrix, columns, bare or netcdf"},
    {"an option given twice for one filter",
     QStringList{QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--range"),
                 QStringLiteral("2"), gridPath},
     goodGrid, "", 64, "filter 1: --range given twice"},
    {"a control character the document could not keep",
     QStringList{QStringLiteral("--name"),
                 QStringLiteral("a\x01"
                                "b"),
                 gridPath},
     goodGrid, "", 64, "U+0001 at position 2"},
    {"no grid", defaultFilter, goodGrid, "", 64, "no grid file given"},
    {"an empty grid file name", defaultFilter + QStringList{QString()}, goodGrid, "", 64,
     "the grid file name is empty"},
    {"standard input twice", defaultFilter + QStringList{QStringLiteral("-"), QStringLiteral("-")},
     goodGrid, "", 64, "standard input (-) can be read only once"},
    {"no filters", QStringList{gridPath}, goodGrid, "", 64, "no filter to apply"},
    {"a plug-in folder without plug-ins",
     defaultFilter +
         QStringList{QStringLiteral("--plugins"), QStringLiteral("DIR/empty"), gridPath},
     goodGrid, "", 69, "no filter plug-in found"},
    // The grid file is read while the plug-ins load; a fault of the chain still comes
    // first, and the grid's is not reported.
    {"a plug-in folder without plug-ins, and a missing grid file",
     defaultFilter + QStringList{QStringLiteral("--plugins"), QStringLiteral("DIR/empty"),
                                 QStringLiteral("DIR/none.txt")},
     "", "", 69, "no filter plug-in found"},
    {"a malformed range expression, and a missing grid file",
     QStringList{QStringLiteral("--range"), QStringLiteral("x > > 1"),
                 QStringLiteral("DIR/none.txt")},
     "", "", 65, "filter 1 (define parameter0): "},
    {"a define option after --transform",
     QStringList{QStringLiteral("--transform"), QStringLiteral("z * 2"), QStringLiteral("--value"),
                 QStringLiteral("z"), gridPath},
     goodGrid, "", 64, "--value does not apply to the transform filter"},
    {"a transform naming an unknown variable",
     QStringList{QStringLiteral("--transform"), QStringLiteral("z - baseline"), gridPath}, goodGrid,
     "", 65, "filter 1 (transform z - baseline): Unexpected token \"baseline\""},
    {"a transform over a variable of the wrong length",
     QStringList{QStringLiteral("--name"), QStringLiteral("b"), QStringLiteral("--values"),
                 QStringLiteral("1 2 3"), QStringLiteral("--transform"), QStringLiteral("z - b"),
                 gridPath},
     goodGrid, "", 65,
     "filter 2 (transform z - b): the variable \"b\" is a function of y with 3 values, but the "
     "grid has 2 y values\n"},
    {"a grid to write from several grid files",
     defaultFilter + QStringList{QStringLiteral("--write-grid"), QStringLiteral("DIR/out.txt"),
                                 gridPath, gridPath},
     goodGrid, "", 64, "--write-grid writes the grid of one file"},
    {"a grid that cannot be written",
     defaultFilter +
         QStringList{QStringLiteral("--write-grid"), QStringLiteral("DIR/none/grid.txt"), gridPath},
     goodGrid, "", 73, "grid.txt: cannot write"},
    {"a document that cannot be saved",
     defaultFilter +
         QStringList{QStringLiteral("--save"), QStringLiteral("DIR/none/chain.xml"), gridPath},
     goodGrid, "", 73, "chain.xml"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunnerErrorTest, ::testing::ValuesIn(errorCases), TestNames());

TEST_F(RunnerTest, aFailingFilterNamesItsPositionMessageAndExpressionPosition)
{
    const Outcome r =
        run({QStringLiteral("--name"), QStringLiteral("good"), QStringLiteral("--range"),
             QStringLiteral("1"), QStringLiteral("--name"), QStringLiteral("bad"),
             QStringLiteral("--range"), QStringLiteral("x > > 1"), smallGrid()});
    EXPECT_EQ(r.exitCode, 65) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    const QString err = QString::fromUtf8(r.err);
    // The library's message, then where in which expression, then a mark under it.
    EXPECT_TRUE(err.startsWith(QStringLiteral("tolmara-apply: filter 2 (define bad): "))) << r;
    EXPECT_TRUE(err.contains(QStringLiteral("(in the expression \"x > > 1\", position 4)"))) << r;
    EXPECT_TRUE(err.contains(QStringLiteral("\n    x > > 1\n        ^\n"))) << r;
}

} // namespace

namespace {

// The numbers of a text block or grid file line, every field read back as a double.
QVector<double> numbers(const QByteArray& line)
{
    QVector<double> values;
    for (const QByteArray& field : line.split('\t')) {
        bool ok = false;
        const double value = field.toDouble(&ok);
        if (ok)
            values.append(value);
    }
    return values;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

} // namespace

// A text grid the runner wrote keeps the axis names in its corner cell: read back, it
// gives the same output as the file it came from, names included.
TEST_F(RunnerTest, writtenTextGridReadsBackWithItsAxisNames)
{
    const QString example = QStringLiteral(EXAMPLES_DIR "/spectra.txt");
    const QStringList chain{QStringLiteral("--filters"),
                            QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml"),
                            QStringLiteral("--format"), QStringLiteral("json")};
    const Outcome original = run(chain + QStringList{QStringLiteral("--write-grid"),
                                                     path(QStringLiteral("named.txt")), example});
    ASSERT_EQ(original.exitCode, 0) << original;
    EXPECT_TRUE(read(path(QStringLiteral("named.txt"))).startsWith("t/min\\nm\t"));
    // The example's chain ends in a transform; run again on what it left, without it.
    const Outcome named =
        run({QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--format"),
             QStringLiteral("json"), path(QStringLiteral("named.txt"))});
    ASSERT_EQ(named.exitCode, 0) << named;
    EXPECT_TRUE(named.out.contains("\"x_name\": \"nm\", \"y_name\": \"t/min\"")) << named;
}

TEST_F(RunnerTest, defineTransformDefineOnTheCommandLineAndInADocumentGiveTheCppResult)
{
    // 3 × 2 points; a typed baseline per y, subtracted where x < 3, then averaged per y.
    const QString grid = write(QStringLiteral("grid.txt"), "xy 1 2 3\n0.5 0.1 0.7 1e-3\n"
                                                           "1.5 2.5 -0.3 1\n");
    const double xs[] = {1, 2, 3};
    const double z[2][3] = {{0.1, 0.7, 1e-3}, {2.5, -0.3, 1}};
    const double baseline[] = {0.3, 1.7};
    double expected[2][3];
    double means[2];
    for (int j = 0; j < 2; ++j) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            expected[j][i] = xs[i] < 3 ? z[j][i] - baseline[j] : z[j][i];
            sum += expected[j][i];
        }
        means[j] = sum / 3;
    }

    const QStringList commandLine = {QStringLiteral("--name"),
                                     QStringLiteral("baseline"),
                                     QStringLiteral("--values"),
                                     QStringLiteral("0.3 1.7"),
                                     QStringLiteral("--transform"),
                                     QStringLiteral("z - baseline"),
                                     QStringLiteral("--range"),
                                     QStringLiteral("x < 3"),
                                     QStringLiteral("--name"),
                                     QStringLiteral("corrected"),
                                     QStringLiteral("--range"),
                                     QStringLiteral("1"),
                                     QStringLiteral("--save"),
                                     path(QStringLiteral("chain.xml")),
                                     QStringLiteral("--write-grid"),
                                     path(QStringLiteral("out.txt")),
                                     grid};
    const Outcome direct = run(commandLine);
    ASSERT_EQ(direct.exitCode, 0) << direct;
    const QByteArray written = read(path(QStringLiteral("out.txt")));

    // The saved chain, run as a document, gives the same output and the same grid.
    const Outcome fromDocument =
        run({QStringLiteral("--filters"), path(QStringLiteral("chain.xml")),
             QStringLiteral("--write-grid"), path(QStringLiteral("again.txt")), grid});
    ASSERT_EQ(fromDocument.exitCode, 0) << fromDocument;
    EXPECT_EQ(fromDocument.out, direct.out);
    EXPECT_EQ(read(path(QStringLiteral("again.txt"))), written);
    EXPECT_TRUE(fromDocument.err.isEmpty()) << fromDocument;
    // A name ending in .nc gets NetCDF, which reads back to the same grid: written out as
    // text again it is the same file.
    const Outcome netcdf =
        run({QStringLiteral("--filters"), path(QStringLiteral("chain.xml")),
             QStringLiteral("--write-grid"), path(QStringLiteral("grid.nc")), grid});
    ASSERT_EQ(netcdf.exitCode, 0) << netcdf;
    EXPECT_TRUE(read(path(QStringLiteral("grid.nc"))).startsWith("CDF")) << netcdf;
    const Outcome fromNetcdf =
        run({QStringLiteral("--transform"), QStringLiteral("z"), QStringLiteral("--write-grid"),
             path(QStringLiteral("back.txt")), path(QStringLiteral("grid.nc"))});
    ASSERT_EQ(fromNetcdf.exitCode, 0) << fromNetcdf;
    EXPECT_EQ(read(path(QStringLiteral("back.txt"))), written);
    EXPECT_TRUE(read(path(QStringLiteral("chain.xml")))
                    .contains("<transform formula=\"z - baseline \" range=\"x &lt; 3 \"/>"));

    // The grid file: matrix layout, the corner (the file read named y "xy", x not at all)
    // and the x values, then y and z per row.
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_EQ(lines.size(), 4) << written.toStdString(); // the last line ends in a line feed
    EXPECT_TRUE(lines[0].startsWith("xy\\x\t")) << written.toStdString();
    EXPECT_EQ(numbers(lines[0]), (QVector<double>{1, 2, 3}));
    for (int j = 0; j < 2; ++j) {
        const QVector<double> row = numbers(lines[j + 1]);
        ASSERT_EQ(row.size(), 4);
        EXPECT_TRUE(sameBits(row[0], j == 0 ? 0.5 : 1.5));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(sameBits(row[i + 1], expected[j][i])) << j << " " << i;
    }

    // The define after the transform averaged the corrected grid.
    const QList<QByteArray> out = direct.out.split('\n');
    // The transform keeps the axes and their names: the corner cell "xy" names y.
    const qsizetype block = out.indexOf("# xy\tcorrected");
    ASSERT_GE(block, 0) << direct;
    for (int j = 0; j < 2; ++j) {
        const QVector<double> entry = numbers(out[block + 1 + j]);
        ASSERT_EQ(entry.size(), 2) << direct;
        EXPECT_TRUE(sameBits(entry[1], means[j])) << entry[1] << " against " << means[j];
    }
}
