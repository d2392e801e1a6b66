// tolmara-apply's warnings: each trap gives its line on standard error with the output
// and status unchanged, --strict turns it into status 65 with nothing on standard
// output, --quiet silences it; and expressions are checked before anything is applied.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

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

Outcome run(QStringList arguments)
{
    arguments.prepend(QStringLiteral(PLUGIN_DIR));
    arguments.prepend(QStringLiteral("--plugins"));
    QProcess process;
    process.start(QStringLiteral(TOLMARA_APPLY), arguments);
    Outcome result;
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// x {1, 2}, y {10, 20}; the second grid holds one NaN.
const QByteArray smallGrid = "xy 1 2\n10 1 2\n20 3 4\n";
const QByteArray nanGrid = "xy 1 2\n10 1 nan\n20 3 4\n";

struct Trap
{
    const char* name;
    QStringList arguments; // "DOC" stands for the case's document
    QByteArray document;
    QByteArray grid;
    QByteArray output;   // standard output as it always was
    const char* warning; // the start of the warning line, after "tolmara-apply: warning: "
};

void PrintTo(const Trap& trap, std::ostream* os)
{
    *os << trap.name;
}

QStringList args(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* a : list)
        result << QString::fromUtf8(a);
    return result;
}

const Trap traps[] = {
    {"rangeSelectsNothing", args({"--name", "a", "--range", "x > 5000", "--type", "single"}), "",
     smallGrid, "# a: single\n0\n", "filter 1 (define a): the range `x > 5000` selects no point"},
    {"rangeSelectsNothingInOneRow", args({"--name", "a", "--range", "y > 15"}), "", smallGrid,
     "# a: row (a function of y), 2 values\n# xy\ta\n10\t0\n20\t3.5\n",
     "filter 1 (define a): the range `y > 15` selects no point in 1 of 2 slices (y = 10)"},
    {"assignmentForComparison", args({"--name", "a", "--range", "z = 100", "--type", "single"}), "",
     smallGrid, "# a: single\n100\n",
     "filter 1 (define a): the range assigns 100 to z; did you mean `==`?"},
    {"listWithCommas", args({"--name", "a", "--values", "1, 2, 3", "--type", "single"}), "",
     smallGrid, "# a: single\n1\n",
     "filter 1 (define a): read 1 number; the list ends at `, 2, 3`"},
    {"decimalCommas", args({"--name", "a", "--values", "0,5 1,5"}), "", smallGrid,
     "# a: row (a function of y), 1 value; the grid has 2 y values\n# xy\ta\n10\t0\n",
     "filter 1 (define a): read 1 number; the list ends at `,5 1,5`"},
    {"bracketedList", args({"--name", "a", "--values", "[1, 2, 3]", "--type", "col"}), "",
     smallGrid, "# a: col (a function of x), 0 values; the grid has 2 x values\n# x\ta\n",
     "filter 1 (define a): read 0 numbers; the list ends at `[1, 2, 3]`"},
    {"misspeltAttribute", args({"--filters", "DOC"}),
     "<filters>\n  <rangevariable name=\"a\" range=\"x &gt; 0\" rnage=\"x &gt; 1\" "
     "type=\"2\"/>\n</filters>\n",
     smallGrid, "# a: single\n2.5\n",
     "filter 1 (define a): DOC:2: the filter does not take the attribute rnage=\"x > 1\""},
    {"unreadableType", args({"--filters", "DOC"}),
     "<filters>\n\n  <rangevariable name=\"a\" range=\"x &gt; 1\" type=\"col\"/>\n</filters>\n",
     smallGrid, "# a: row (a function of y), 2 values\n# xy\ta\n10\t2\n20\t4\n",
     "filter 1 (define a): DOC:3: the filter cannot read type=\"col\" and uses type=\"0\""},
    {"sameVariableTwice",
     args({"--name", "a", "--range", "x > 1", "--type", "single", "--name", "a", "--range", "x < 2",
           "--type", "single"}),
     "", smallGrid, "# a: single\n2\n",
     "filter 2 (define a): defines \"a\" again: its value replaces that of filter 1"},
    {"nanAveraged", args({"--name", "a", "--range", "x > 0"}), "", nanGrid,
     "# a: row (a function of y), 2 values\n# xy\ta\n10\tnan\n20\t3.5\n",
     "filter 1 (define a): 1 of 2 values are NaN: the value is NaN at 25% of the points"},
    {"assignmentInADocument", args({"--filters", "DOC"}),
     "<filters>\n  <rangevariable name=\"a\" range=\"x &gt; 0\" expression=\"y = 1\" "
     "type=\"2\"/>\n</filters>\n",
     smallGrid, "# a: single\n1\n", "filter 1 (define a): DOC:2: the value assigns 1 to y"},
    // The same traps in a transform, which every filter after it sees.
    {"transformRangeSelectsNothing",
     args({"--transform", "z * 2", "--range", "x > 5000", "--name", "a", "--range", "x > 0",
           "--type", "single"}),
     "", smallGrid, "# a: single\n2.5\n",
     "filter 1 (transform z * 2): the range `x > 5000` selects no point of the grid, so the "
     "transform leaves the grid unchanged (the grid's x values run 1 to 2, its y values 10 to 20)"},
    {"transformAssignment",
     args({"--transform", "z * 2", "--range", "x = 1", "--name", "a", "--range", "x > 0", "--type",
           "single"}),
     "", smallGrid, "# a: single\n5\n",
     "filter 1 (transform z * 2): the range assigns 1 to x; did you mean `==`?"},
    {"transformMisspeltAttribute", args({"--filters", "DOC"}),
     "<filters>\n  <rangevariable name=\"baseline\" range=\"x &gt; 1\" type=\"2\"/>\n"
     "  <transform fomula=\"z - baseline\"/>\n"
     "  <rangevariable name=\"a\" range=\"x &gt; 0\" type=\"2\"/>\n</filters>\n",
     smallGrid, "# a: single\n2.5\n\n# baseline: single\n3\n",
     "filter 2 (transform z): DOC:3: the filter does not take the attribute "
     "fomula=\"z - baseline\""},
    {"transformRangeSelectsNothingInADocument", args({"--filters", "DOC"}),
     "<filters>\n  <transform formula=\"z - 1\" range=\"y &gt; 100\"/>\n"
     "  <rangevariable name=\"a\" range=\"x &gt; 0\" type=\"2\"/>\n</filters>\n",
     smallGrid, "# a: single\n2.5\n",
     "filter 1 (transform z - 1): DOC:2: the range `y > 100` selects no point of the grid, so "
     "the transform leaves the grid unchanged"},
    {"transformAssignmentInADocument", args({"--filters", "DOC"}),
     "<filters>\n  <transform formula=\"z = 0\"/>\n"
     "  <rangevariable name=\"a\" range=\"x &gt; 0\" type=\"2\"/>\n</filters>\n",
     smallGrid, "# a: single\n0\n",
     "filter 1 (transform z = 0): DOC:2: the formula assigns 0 to z; did you mean `==`?"},
};

class RunnerTrapTest : public ::testing::TestWithParam<Trap>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const QString& name, const QByteArray& content) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    QTemporaryDir dir;
};

TEST_P(RunnerTrapTest, warnsAndOnlyStrictChangesTheOutcome)
{
    const Trap& trap = GetParam();
    const QString document = write(QStringLiteral("chain.xml"), trap.document);
    QStringList arguments = trap.arguments;
    arguments.replaceInStrings(QStringLiteral("DOC"), document);
    arguments << write(QStringLiteral("grid.txt"), trap.grid);

    const Outcome plain = run(arguments);
    EXPECT_EQ(plain.exitCode, 0) << plain;
    EXPECT_EQ(plain.out, trap.output) << plain;
    QString warning = QString::fromUtf8(trap.warning);
    warning.replace(QStringLiteral("DOC"), document);
    const QString expectedStart = QStringLiteral("tolmara-apply: warning: ") + warning;
    EXPECT_TRUE(QString::fromUtf8(plain.err).startsWith(expectedStart)) << plain;
    // One line per warning.
    EXPECT_EQ(plain.err.count('\n'), 1) << plain;

    const Outcome quiet = run(QStringList{QStringLiteral("--quiet")} + arguments);
    EXPECT_EQ(quiet.exitCode, 0) << quiet;
    EXPECT_EQ(quiet.out, trap.output) << quiet;
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet;

    const QString saved = dir.filePath(QStringLiteral("saved.xml"));
    const Outcome strict =
        run(QStringList{QStringLiteral("--strict"), QStringLiteral("--save"), saved} + arguments);
    EXPECT_EQ(strict.exitCode, 65) << strict;
    EXPECT_TRUE(strict.out.isEmpty()) << strict;
    EXPECT_FALSE(QFile::exists(saved));
    EXPECT_TRUE(QString::fromUtf8(strict.err).startsWith(expectedStart)) << strict;
    EXPECT_TRUE(strict.err.endsWith("tolmara-apply: 1 warning and --strict: nothing is written\n"))
        << strict;

    const Outcome both =
        run(QStringList{QStringLiteral("--strict"), QStringLiteral("--quiet")} + arguments);
    EXPECT_EQ(both.exitCode, 65) << both;
    EXPECT_TRUE(both.out.isEmpty()) << both;
    EXPECT_EQ(both.err, "tolmara-apply: 1 warning and --strict: nothing is written\n") << both;
}

INSTANTIATE_TEST_SUITE_P(Traps, RunnerTrapTest, ::testing::ValuesIn(traps),
                         [](const auto& info) { return std::string(info.param.name); });

class RunnerWarningsTest : public RunnerTrapTest
{
};

TEST_F(RunnerWarningsTest, theBundledExampleIsFreeOfWarnings)
{
    const Outcome r = run({QStringLiteral("--strict"), QStringLiteral("--filters"),
                           QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml"),
                           QStringLiteral(EXAMPLES_DIR "/spectra.txt")});
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_TRUE(r.err.isEmpty()) << r;
    EXPECT_TRUE(r.out.startsWith("# band_absorbance: row (a function of y), 48 values\n")) << r;
}

TEST_F(RunnerWarningsTest, aFitWithTooFewPointsWarnsBeforeItsApplyFails)
{
    const QString grid = write(QStringLiteral("grid.txt"), smallGrid);
    const Outcome r = run({QStringLiteral("--baseline"), QStringLiteral("poly:degree=3"),
                           QStringLiteral("--range"), QStringLiteral("x > 1"), grid});
    EXPECT_EQ(r.exitCode, 65) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    const QStringList lines = QString::fromUtf8(r.err).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << r;
    EXPECT_EQ(lines[0], QStringLiteral("tolmara-apply: warning: filter 1 (baseline poly): the "
                                       "range `x > 1` selects fewer than 4 points in 2 of 2 "
                                       "spectra (y = 10, 20): a polynomial of degree 3 needs 4"))
        << r;
    // The apply's own error follows, as it always was.
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("tolmara-apply: filter 1 (baseline poly): the spectrum at y = 10")))
        << r;

    // A fit with enough points says nothing, even under --strict.
    const Outcome clean = run(
        {QStringLiteral("--strict"), QStringLiteral("--baseline"), QStringLiteral("poly:degree=1"),
         QStringLiteral("--name"), QStringLiteral("a"), QStringLiteral("--range"),
         QStringLiteral("x > 0"), QStringLiteral("--type"), QStringLiteral("single"), grid});
    EXPECT_EQ(clean.exitCode, 0) << clean;
    EXPECT_TRUE(clean.err.isEmpty()) << clean;
}

TEST_F(RunnerWarningsTest, aMalformedExpressionFailsEvenWhereThisGridNeverEvaluatesIt)
{
    // The range selects no point, so applying alone would never evaluate the value.
    const Outcome r = run({QStringLiteral("--name"), QStringLiteral("a"), QStringLiteral("--range"),
                           QStringLiteral("x > 5000"), QStringLiteral("--value"),
                           QStringLiteral("foo(z)"), write(QStringLiteral("grid.txt"), smallGrid)});
    EXPECT_EQ(r.exitCode, 65) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    EXPECT_TRUE(r.err.startsWith(
        "tolmara-apply: filter 1 (define a): Unexpected token \"foo\" found at position 0. (in "
        "the expression \"foo(z)\", position 0)\n    foo(z)\n    ^\n    The names that exist: x, "
        "y, z, _pi, _e and the functions sin, "))
        << r;
}

TEST_F(RunnerWarningsTest, anUnknownNameThatAnEarlierFilterDefinesSaysVariablesCannotBeUsed)
{
    // Checked before anything is applied: the first filter's output is not written either.
    const Outcome r =
        run({QStringLiteral("--name"), QStringLiteral("base"), QStringLiteral("--range"),
             QStringLiteral("x > 1"), QStringLiteral("--name"), QStringLiteral("b"),
             QStringLiteral("--value"), QStringLiteral("z - base"), QStringLiteral("--time"),
             write(QStringLiteral("grid.txt"), smallGrid)});
    EXPECT_EQ(r.exitCode, 65) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    const QString err = QString::fromUtf8(r.err);
    EXPECT_TRUE(err.startsWith(QStringLiteral("tolmara-apply: filter 2 (define b): Unexpected "
                                              "token \"base\" found at position 4.")))
        << r;
    EXPECT_TRUE(err.contains(QStringLiteral("\n    z - base\n        ^\n    `base` is the "
                                            "variable that filter 1 defines, but range and value "
                                            "expressions cannot use variables.")))
        << r;
    EXPECT_FALSE(err.contains(QStringLiteral("time:"))) << r;
}

TEST_F(RunnerWarningsTest, anUnknownNameGetsTheNameItIsCloseToInEveryKind)
{
    const QString document =
        write(QStringLiteral("chain.xml"),
              "<filters>\n  <rangevariable name=\"band\" range=\"x &gt; 1\"/>\n  <transform "
              "formula=\"z - bandd\"/>\n</filters>\n");
    const QString transformError = QStringLiteral(
        "tolmara-apply: filter 2 (transform z - bandd): Unexpected token \"bandd\" found at "
        "position 4. (in the expression \"z - bandd\", position 4)\n    z - bandd\n        ^\n    "
        "Did you mean `band`? The names that exist: x, y, z, _pi, _e, the variables band and the "
        "functions sin, ");
    const struct
    {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{QStringLiteral("--name"), QStringLiteral("a"), QStringLiteral("--range"),
          QStringLiteral("xx > 1")},
         QStringLiteral("tolmara-apply: filter 1 (define a): Unexpected token \"xx\" found at "
                        "position 0. (in the expression \"xx > 1\", position 0)\n    xx > 1\n  "
                        "  ^\n    Did you mean `x`? The names that exist: x, y, z, _pi, _e and "
                        "the functions sin, ")},
        {{QStringLiteral("--name"), QStringLiteral("band"), QStringLiteral("--range"),
          QStringLiteral("x > 1"), QStringLiteral("--transform"), QStringLiteral("z - bandd")},
         transformError},
        {{QStringLiteral("--filters"), document}, transformError},
    };
    for (const auto& c : cases) {
        const Outcome r =
            run(c.arguments + QStringList{write(QStringLiteral("grid.txt"), smallGrid)});
        EXPECT_EQ(r.exitCode, 65) << r;
        EXPECT_TRUE(r.out.isEmpty()) << r;
        EXPECT_TRUE(QString::fromUtf8(r.err).startsWith(c.error)) << r;
    }
}

TEST_F(RunnerWarningsTest, severalGridFilesEachGetTheirWarningsAndStrictFailsThemAll)
{
    const QString clean = write(QStringLiteral("clean.txt"), "xy 1 2\n10 1 2\n");
    const QString trap = write(QStringLiteral("trap.txt"), smallGrid);
    const QStringList filter = {QStringLiteral("--name"), QStringLiteral("a"),
                                QStringLiteral("--range"), QStringLiteral("y < 15")};
    const Outcome plain = run(filter + QStringList{clean, trap});
    EXPECT_EQ(plain.exitCode, 0) << plain;
    EXPECT_FALSE(plain.out.isEmpty()) << plain;
    // Only the second grid has a row without selected points; its name leads the line.
    EXPECT_EQ(plain.err.count('\n'), 1) << plain;
    EXPECT_TRUE(QString::fromUtf8(plain.err).startsWith(
        QStringLiteral("tolmara-apply: warning: %1: filter 1 (define a): the range `y < 15` "
                       "selects no point in 1 of 2 slices (y = 20)")
            .arg(trap)))
        << plain;

    const Outcome strict =
        run(QStringList{QStringLiteral("--strict"), QStringLiteral("--keep-going")} + filter +
            QStringList{clean, trap});
    EXPECT_EQ(strict.exitCode, 65) << strict;
    EXPECT_TRUE(strict.out.isEmpty()) << strict;
}

TEST_F(RunnerWarningsTest, helpNamesStrictAndQuiet)
{
    const Outcome r = run({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* text : {"--strict", "--quiet", "tolmara-apply: warning: filter N"})
        EXPECT_TRUE(r.out.contains(text)) << text;
}

} // namespace
