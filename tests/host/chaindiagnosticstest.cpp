// The host's checks of a chain against a grid: which warnings each trap gives (and a
// clean chain none), the variables unchanged by the checks, the syntax check that
// runs before anything is applied, and the pieces the checks are made of.

#include "chaindiagnostics.h"

#include "baselinefilterfactory.h"
#include "chainrun.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "datagrid.h"
#include "diagnostic.h"
#include "expressionnames.h"
#include "expressiontext.h"
#include "filterchain.h"
#include "filterdescription.h"
#include "filterrecord.h"
#include "gridfile.h"
#include "measurefilterfactory.h"
#include "pastedtextcheck.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "testgrids.h"
#include "transformfilterfactory.h"
#include "variableprinting.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtNumeric>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <utility>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Kind = Diagnostic::Kind;

struct Expected
{
    Kind kind;
    int filter;
};

// A grid over the default band: x {640, 655, 660, 675, 690}, y {0, 1.5, 3}.
DataGrid bandGrid()
{
    return TestGrids::band([](double x, double y) { return x / 100 - y * 0.75; });
}

DataGrid bandGridWithNan()
{
    return TestGrids::band([](double x, double y) { return x == 660 && y == 3 ? qQNaN() : x; });
}

DataGrid exampleGrid()
{
    return GridFile::read(QStringLiteral(EXAMPLES_DIR "/spectra.txt"), GridFile::Layout::Matrix)
        .grid;
}

QByteArray exampleChain()
{
    QFile file(QStringLiteral(EXAMPLES_DIR "/spectra-chain.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray document(const QByteArray& filters)
{
    return "<?xml version=\"1.0\"?>\n<filters>\n" + filters + "</filters>\n";
}

struct ChainCase
{
    const char* name;
    QByteArray document;
    DataGrid (*grid)();
    QVector<Expected> expected;
};

std::ostream& operator<<(std::ostream& os, const ChainCase& c)
{
    return os << c.name;
}

class ChainDiagnosticsTable : public ::testing::TestWithParam<ChainCase>
{
protected:
    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory; // the example's chain holds a transform
};

TEST_P(ChainDiagnosticsTable, warnsOfEachTrapAndLeavesTheVariablesAlone)
{
    const ChainCase& c = GetParam();
    const DataGrid grid = c.grid();

    FilterChain checked;
    checked.addFactory(&factory);
    checked.addFactory(&transformFactory);
    const FilterChain::Result loaded =
        checked.loadFromData(c.document, QStringLiteral("chain.xml"));
    ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
    VariableMap variables;
    const QVector<Diagnostic> warnings = ChainDiagnostics::applyChain(
        checked, grid, variables, FilterRecord::readDocument(c.document),
        QStringLiteral("chain.xml"));

    QString all;
    for (const Diagnostic& warning : warnings)
        all += Diagnostic::kindName(warning.kind) + QStringLiteral(" | ") + warning.text() +
               QLatin1Char('\n');
    ASSERT_EQ(warnings.size(), c.expected.size()) << all.toStdString();
    for (int i = 0; i < warnings.size(); ++i) {
        EXPECT_EQ(warnings[i].kind, c.expected[i].kind) << all.toStdString();
        EXPECT_EQ(warnings[i].filter, c.expected[i].filter) << all.toStdString();
        EXPECT_EQ(warnings[i].filterName, checked.at(warnings[i].filter - 1)->name());
        EXPECT_FALSE(warnings[i].message.isEmpty());
    }

    // The same chain applied without any check defines the same variables, to the bit.
    FilterChain plain;
    plain.addFactory(&factory);
    plain.addFactory(&transformFactory);
    ASSERT_TRUE(plain.loadFromData(c.document, QStringLiteral("chain.xml")).ok());
    const VariableMap expected = ChainRun::run(plain, grid).variables;
    EXPECT_EQ(variables, expected) << VariablePrinting::describe(variables).toStdString();
    // And the checked filters still write what they read.
    EXPECT_EQ(checked.toXml(), plain.toXml());
}

const ChainCase chainCases[] = {
    {"theExampleIsClean", exampleChain(), exampleGrid, {}},
    {"cleanChainOfEveryKind",
     document("<rangevariable name=\"band\" range=\"x &gt; 650 and x &lt; 680\" type=\"0\"/>\n"
              "<rangevariable name=\"overy\" range=\"y &lt; 2\" type=\"1\"/>\n"
              "<rangevariable name=\"one\" range=\"x == 660\" type=\"2\"/>\n"
              "<rangevariable name=\"typed\" type=\"2\" definition=\"1\"><pasted>1.5 "
              "2</pasted></rangevariable>\n"
              "<transform formula=\"z - band\" range=\"x &gt; 650\"/>\n"
              "<transform formula=\"z * 2\"/>\n"),
     bandGrid,
     {}},
    // A transform whose formula keeps the values it selects still selects them.
    {"transformThatKeepsItsPointsSelectsThem",
     document("<transform formula=\"z\" range=\"x == 660\"/>\n"),
     bandGrid,
     {}},
    {"rangeSelectsNothingSingle",
     document("<rangevariable name=\"a\" range=\"x &gt; 5000\" type=\"2\"/>\n"),
     bandGrid,
     {{Kind::EmptyRange, 1}}},
    {"defaultRangeOnOtherData",
     document("<rangevariable name=\"a\"/>\n"),
     TestGrids::small,
     {{Kind::EmptyRange, 1}}},
    {"rangeSelectsNothingInSomeRows",
     document("<rangevariable name=\"a\" range=\"y &gt; 1\" type=\"0\"/>\n"),
     bandGrid,
     {{Kind::EmptySlices, 1}}},
    {"rangeSelectsNothingInSomeColumns",
     document("<rangevariable name=\"a\" range=\"x &lt; 670\" type=\"1\"/>\n"),
     bandGrid,
     {{Kind::EmptySlices, 1}}},
    {"realZeroMeansAreNoEmptySlices",
     document("<rangevariable name=\"a\" range=\"x &gt; 650\" expression=\"z - z\"/>\n"),
     bandGrid,
     {}},
    {"singleValueWithSomeEmptySlicesIsAWeightedMean",
     document("<rangevariable name=\"a\" range=\"y &gt; 1\" expression=\"0\" type=\"2\"/>\n"),
     bandGrid,
     {}},
    {"assignmentInTheRange",
     document("<rangevariable name=\"a\" range=\"x = 5\"/>\n"),
     bandGrid,
     {{Kind::Assignment, 1}}},
    {"assignmentToZInTheRange",
     document("<rangevariable name=\"a\" range=\"z = 100\" type=\"2\"/>\n"),
     bandGrid,
     {{Kind::Assignment, 1}}},
    {"assignmentInTheValue",
     document("<rangevariable name=\"a\" range=\"x &gt; 650\" expression=\"y = 1\"/>\n"),
     bandGrid,
     {{Kind::Assignment, 1}}},
    {"comparisonsAreNoAssignments",
     document("<rangevariable name=\"a\" range=\"x &gt;= 655 and x &lt;= 690 and x != 675 and "
              "y == y\"/>\n"),
     bandGrid,
     {}},
    {"listWithCommas",
     document("<rangevariable name=\"a\" type=\"0\" definition=\"1\"><pasted>1, 2, "
              "3</pasted></rangevariable>\n"),
     bandGrid,
     {{Kind::UnreadNumbers, 1}}},
    {"decimalCommas",
     document("<rangevariable name=\"a\" type=\"1\" definition=\"1\"><pasted>0,5 "
              "1,5</pasted></rangevariable>\n"),
     bandGrid,
     {{Kind::UnreadNumbers, 1}}},
    {"bracketedList",
     document("<rangevariable name=\"a\" type=\"0\" definition=\"1\"><pasted>[1, 2, "
              "3]</pasted></rangevariable>\n"),
     bandGrid,
     {{Kind::UnreadNumbers, 1}}},
    {"emptyTextForASingleValue",
     document("<rangevariable name=\"a\" type=\"2\" definition=\"1\"/>\n"),
     bandGrid,
     {{Kind::UnreadNumbers, 1}}},
    {"misspeltAttribute",
     document("<rangevariable name=\"a\" rnage=\"x &gt; 650\" type=\"0\"/>\n"),
     bandGrid,
     {{Kind::IgnoredAttribute, 1}}},
    {"unreadableType",
     document("<rangevariable name=\"a\" range=\"x &gt; 650\" type=\"col\"/>\n"),
     bandGrid,
     {{Kind::UnreadableValue, 1}}},
    {"unreadableDefinition",
     document("<rangevariable name=\"a\" range=\"x &gt; 650\" definition=\"typed\"/>\n"),
     bandGrid,
     {{Kind::UnreadableValue, 1}}},
    {"unknownChildElement",
     document("<rangevariable name=\"a\" range=\"x &gt; 650\"><pastd>1 2</pastd>"
              "</rangevariable>\n"),
     bandGrid,
     {{Kind::IgnoredAttribute, 1}}},
    {"sameVariableTwice",
     document("<rangevariable name=\"a\" range=\"x &gt; 650\"/>\n"
              "<rangevariable name=\"b\" range=\"x &gt; 660\"/>\n"
              "<rangevariable name=\"a\" range=\"x &gt; 670\"/>\n"),
     bandGrid,
     {{Kind::RedefinedVariable, 3}}},
    {"nanAveraged",
     document("<rangevariable name=\"a\" range=\"x &gt; 650 and x &lt; 680\"/>\n"),
     bandGridWithNan,
     {{Kind::NanAveraged, 1}}},
    {"nanLeftOut",
     document("<rangevariable name=\"a\" range=\"x &gt; 650 and x &lt; 680 and z == z\"/>\n"),
     bandGridWithNan,
     {}},
    // The same traps in a transform.
    {"transformMisspeltAttribute",
     document("<rangevariable name=\"baseline\" range=\"x &gt; 650\" type=\"2\"/>\n"
              "<transform fomula=\"z - baseline\"/>\n"),
     bandGrid,
     {{Kind::IgnoredAttribute, 2}}},
    {"transformUnknownChildElement",
     document("<transform formula=\"z * 2\"><range>x &gt; 1</range></transform>\n"),
     bandGrid,
     {{Kind::IgnoredAttribute, 1}}},
    {"transformAssignmentInTheRange",
     document("<transform formula=\"z * 2\" range=\"x = 655\"/>\n"),
     bandGrid,
     {{Kind::Assignment, 1}}},
    {"transformAssignmentInTheFormula",
     document("<transform formula=\"y = 2\"/>\n"),
     bandGrid,
     {{Kind::Assignment, 1}}},
    {"transformRangeSelectsNothing",
     document("<transform formula=\"z * 2\" range=\"x &gt; 5000\"/>\n"),
     bandGrid,
     {{Kind::EmptyRange, 1}}},
    // A range that selects only NaN points still selects them.
    {"transformRangeOfNanPoints",
     document("<transform formula=\"z * 2\" range=\"z != z\"/>\n"),
     bandGridWithNan,
     {}},
    {"trapsOfSeveralFilters",
     document("<rangevariable name=\"a\" range=\"x = 650\" type=\"2\"/>\n"
              "<rangevariable name=\"b\" range=\"x &gt; 5000\" typ=\"2\"/>\n"
              "<rangevariable name=\"a\" type=\"2\" definition=\"1\"><pasted>2,5</pasted>"
              "</rangevariable>\n"),
     bandGrid,
     {{Kind::Assignment, 1},
      {Kind::IgnoredAttribute, 2},
      {Kind::EmptyRange, 2},
      {Kind::RedefinedVariable, 3},
      {Kind::UnreadNumbers, 3}}},
    {"trapsOfDefineAndTransform",
     document("<rangevariable name=\"a\" range=\"x &gt; 5000\" type=\"2\"/>\n"
              "<transform formula=\"z - a\" range=\"y == 7\" colour=\"red\"/>\n"
              "<rangevariable name=\"b\" range=\"x &gt; 650\" expression=\"z = 1\"/>\n"),
     bandGrid,
     {{Kind::EmptyRange, 1},
      {Kind::IgnoredAttribute, 2},
      {Kind::EmptyRange, 2},
      {Kind::Assignment, 3}}},
};

INSTANTIATE_TEST_SUITE_P(Chains, ChainDiagnosticsTable, ::testing::ValuesIn(chainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A kind that fits each slice says how many points it needs; the check counts what its
// range selects before the apply, and warns exactly where the apply would fail.
struct FittingCase
{
    const char* name;
    QByteArray filters;
    bool onePointSpectra; // x {400} only, else x {400, 500, ..., 900}
    const char* warning;  // the whole text, or null for a chain that stays silent
};

std::ostream& operator<<(std::ostream& os, const FittingCase& c)
{
    return os << c.name;
}

// y {1, ..., 8}; z = x, NaN at x 400 for y 2 and at x 900 for y 3.
DataGrid spectraGrid(bool onePoint)
{
    QVector<double> xs{400};
    if (!onePoint)
        xs = {400, 500, 600, 700, 800, 900};
    const QVector<double> ys{1, 2, 3, 4, 5, 6, 7, 8};
    QVector<double> z;
    for (const double y : ys) {
        for (const double x : xs)
            z.append((x == 400 && y == 2) || (x == 900 && y == 3) ? qQNaN() : x);
    }
    return DataGrid(xs, ys, z);
}

const FittingCase fittingCases[] = {
    {"polyEveryRowShort",
     "<baseline method=\"poly\" degree=\"3\" range=\"x &lt; 420 or x &gt; 880\"/>\n", false,
     "filter 1 (baseline poly): chain.xml:3: the range `x < 420 or x > 880` selects fewer than 4 "
     "points in 8 of 8 spectra (y = 1, 2, 3, 4, 5 and 3 more): a polynomial of degree 3 needs 4"},
    {"polyNanLeavesTwoRowsShort",
     "<baseline method=\"poly\" degree=\"1\" range=\"x &lt; 420 or x &gt; 880\"/>\n", false,
     "filter 1 (baseline poly): chain.xml:3: the range `x < 420 or x > 880` selects fewer than 2 "
     "points in 2 of 8 spectra (y = 2, 3): a polynomial of degree 1 needs 2"},
    {"polyEnoughPoints", "<baseline method=\"poly\" degree=\"4\"/>\n", false, nullptr},
    {"rubberbandEmptyRows", "<baseline method=\"rubberband\" range=\"y &gt; 2\"/>\n", false,
     "filter 1 (baseline rubberband): chain.xml:3: the range `y > 2` selects no point in 2 of 8 "
     "spectra (y = 1, 2): a rubber band needs 1"},
    {"aslsAlongYColumns",
     "<baseline method=\"asls\" along=\"y\" range=\"x &gt; 650 and y &lt; 2\"/>\n", false,
     "filter 1 (baseline asls): chain.xml:3: the range `x > 650 and y < 2` selects fewer than 2 "
     "points in 6 of 6 spectra (x = 400, 500, 600, 700, 800 and 1 more): asymmetric least "
     "squares needs 2"},
    // The NaN point leaves its one-point spectrum nothing; the others need only theirs.
    {"aslsOnePointSpectraNeedOne", "<baseline method=\"asls\"/>\n", true,
     "filter 1 (baseline asls): chain.xml:3: the range `1` selects no point in 1 of 8 spectra "
     "(y = 2): asymmetric least squares needs 1"},
    // The range sees the variables of the filters before it, and the grid they leave.
    {"rangeWithAnEarlierVariable",
     "<rangevariable name=\"cut\" range=\"x &gt; 650 and z == z\" type=\"2\"/>\n"
     "<transform formula=\"0/0\" range=\"x &gt; 850 and y &gt; 6\"/>\n"
     "<baseline method=\"poly\" degree=\"1\" range=\"x &gt; cut\"/>\n",
     false,
     "filter 3 (baseline poly): chain.xml:5: the range `x > cut` selects fewer than 2 points in "
     "3 of 8 spectra (y = 3, 7, 8): a polynomial of degree 1 needs 2"},
};

class FittingTable : public ::testing::TestWithParam<FittingCase>
{
protected:
    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory;
    BaselineFilterFactory baselineFactory;
};

TEST_P(FittingTable, warnsBeforeTheApplyExactlyWhereTheFitFails)
{
    const FittingCase& c = GetParam();
    const QByteArray xml = document(c.filters);
    FilterChain chain;
    chain.addFactory(&factory);
    chain.addFactory(&transformFactory);
    chain.addFactory(&baselineFactory);
    const FilterChain::Result loaded = chain.loadFromData(xml, QStringLiteral("chain.xml"));
    ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();

    ChainDiagnostics diagnostics;
    diagnostics.setSources(FilterRecord::readDocument(xml), QStringLiteral("chain.xml"));
    const DataGrid grid = spectraGrid(c.onePointSpectra);
    diagnostics.beforeApply(0, *chain.at(0), grid, VariableMap());
    const ChainRun::Outcome outcome =
        ChainRun::run(chain, grid, -1,
                      [&](int index, DataFilter* filter, qint64, const DataGrid& seen,
                          const DataGrid& made, const VariableMap& table) {
                          diagnostics.afterApply(index, *filter, seen, table, &made);
                          if (index + 1 < chain.count())
                              diagnostics.beforeApply(index + 1, *chain.at(index + 1), made, table);
                      });

    QStringList texts;
    for (const Diagnostic& warning : diagnostics.warnings())
        texts << warning.text();
    if (!c.warning) {
        EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(outcome.ok());
        return;
    }
    ASSERT_EQ(texts.size(), 1) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts.first(), QString::fromUtf8(c.warning));
    EXPECT_EQ(diagnostics.warnings().first().kind, Kind::TooFewPoints);
    EXPECT_EQ(diagnostics.warnings().first().part, Diagnostic::Part::Range);
    // The warning comes first; the apply still fails with its own error.
    EXPECT_EQ(outcome.failedIndex, chain.count() - 1);
}

INSTANTIATE_TEST_SUITE_P(Fits, FittingTable, ::testing::ValuesIn(fittingCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ChainDiagnosticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chain.addFactory(&factory);
        chain.addFactory(&transformFactory);
    }

    void load(const QByteArray& filters)
    {
        const FilterChain::Result loaded =
            chain.loadFromData(document(filters), QStringLiteral("chain.xml"));
        ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
    }

    QVector<Diagnostic> apply(const DataGrid& grid)
    {
        VariableMap variables;
        const QByteArray xml = chain.toXml();
        return ChainDiagnostics::applyChain(chain, grid, variables, FilterRecord::readDocument(xml),
                                            QStringLiteral("chain.xml"));
    }

    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory;
    FilterChain chain;
};

TEST_F(ChainDiagnosticsTest, messagesSayWhatHappenedAndWhere)
{
    const QByteArray filters =
        "<rangevariable name=\"a\" range=\"y &gt; 1\" type=\"0\"/>\n"
        "<rangevariable name=\"b\" range=\"x &gt; 650\"  rnage=\"x\"/>\n"
        "<rangevariable name=\"c\" range=\"x = 5\" type=\"col\"/>\n"
        "<rangevariable name=\"d\" type=\"2\" definition=\"1\"><pasted>1, 2, 3</pasted>"
        "</rangevariable>\n";
    load(filters);
    VariableMap variables;
    const QVector<Diagnostic> warnings = ChainDiagnostics::applyChain(
        chain, bandGrid(), variables, FilterRecord::readDocument(document(filters)),
        QStringLiteral("chain.xml"));
    QStringList texts;
    for (const Diagnostic& warning : warnings)
        texts << warning.text();
    ASSERT_EQ(texts.size(), 5) << texts.join(QLatin1Char('\n')).toStdString();
    // Every warning of a document's filter names the line of its element.
    EXPECT_EQ(texts[0], QStringLiteral("filter 1 (define a): chain.xml:3: the range `y > 1` "
                                       "selects no point "
                                       "in 1 of 3 slices (y = 0); their values are 0, not a mean"));
    EXPECT_EQ(texts[1], QStringLiteral("filter 2 (define b): chain.xml:4: the filter does not take "
                                       "the attribute rnage=\"x\""));
    EXPECT_EQ(warnings[1].line, 4);
    EXPECT_EQ(texts[2], QStringLiteral("filter 3 (define c): chain.xml:5: the filter cannot read "
                                       "type=\"col\" and uses type=\"0\""));
    EXPECT_EQ(texts[3],
              QStringLiteral("filter 3 (define c): chain.xml:5: the range assigns 5 to x; did you "
                             "mean `==`?"));
    EXPECT_EQ(warnings[3].part, Diagnostic::Part::Range);
    EXPECT_EQ(warnings[3].position, 2);
    EXPECT_TRUE(texts[4].startsWith(
        QStringLiteral("filter 4 (define d): chain.xml:6: read 1 number; the list ends at `, 2, "
                       "3`, so the value is 1")))
        << texts[4].toStdString();
    EXPECT_EQ(warnings[4].position, 1);
}

TEST_F(ChainDiagnosticsTest, emptyRangeNamesTheGridAndNanNamesTheShareAndTheCure)
{
    load("<rangevariable name=\"a\" range=\"x &gt; 5000\"/>\n"
         "<rangevariable name=\"b\" range=\"x &gt; 650 and x &lt; 680\" expression=\"z\"/>\n");
    const QVector<Diagnostic> warnings = apply(bandGridWithNan());
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0].message,
              QStringLiteral("the range `x > 5000` selects no point of the grid, so all 3 values "
                             "are 0 (the grid's x values run 640 to 690, its y values 0 to 3)"));
    // Row y = 3 holds 3 selected points, one of them NaN: 1 of 9 selected points.
    EXPECT_EQ(warnings[1].message,
              QStringLiteral("1 of 3 values are NaN: the value is NaN at 11.11% of the points "
                             "the range selects, and one NaN makes a whole mean NaN; add `and "
                             "z == z` to the range to leave those points out"));
}

// A statistic that leaves NaN values out: slices where nothing is left, said as the
// define filter's empty slices are, with what those slices hold.
TEST_F(ChainDiagnosticsTest, nothingKeptNamesTheGridOrTheSlices)
{
    MeasureFilterFactory measureFactory;
    chain.addFactory(&measureFactory);
    load("<measure name=\"a\" range=\"z != z\" expression=\"z\" type=\"0\" "
         "statistic=\"mean\"/>\n"
         "<measure name=\"b\" range=\"x == 660\" expression=\"z\" type=\"0\" "
         "statistic=\"count\"/>\n"
         "<measure name=\"c\" range=\"x == 660 and y == 3\" expression=\"z\" type=\"2\" "
         "statistic=\"median\"/>\n");
    QStringList messages;
    for (const Diagnostic& warning : apply(bandGridWithNan()))
        messages << warning.message;
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("the range `z != z` selects no point of the grid whose "
                                          "value is not NaN, so all 3 values are nan (the grid's "
                                          "x values run 640 to 690, its y values 0 to 3)"),
                           QStringLiteral("the range `x == 660` selects no point whose value is "
                                          "not NaN in 1 of 3 slices (y = 3); their values are 0"),
                           QStringLiteral("the range `x == 660 and y == 3` selects no point of "
                                          "the grid whose value is not NaN, so the value is nan "
                                          "(the grid's x values run 640 to 690, its y values 0 to "
                                          "3)")}));
}

// A "Define a variable" filter that counts the applies of its kind to grids of more
// than one point: the probes that cost as much as the filter itself.
class CountingFactory : public DataFilterFactory
{
public:
    QString name() const override { return QStringLiteral("Counting"); }
    QString tagname() const override { return RangeVariableRecord::tagName(); }
    QString description() const override { return QString(); }
    DataFilter* create() const override;

    static inline int gridApplies = 0;
    /** Whether the filters tell the points they selected, as the filter they wrap does. */
    static inline bool tellCounts = false;
};

class CountingFilter : public DataFilter, public FilterDescription
{
public:
    CountingFilter() : DataFilter(new CountingFactory) {}

    void serializeToXml(QXmlStreamWriter* writer, const QString& tagName) override
    {
        inner.serializeToXml(writer, tagName);
    }
    void unserializeFromXml(QXmlStreamReader* reader) override { inner.unserializeFromXml(reader); }
    QString name() const override { return inner.name(); }
    void apply(const DataGrid& grid, VariableMap& variables) override
    {
        if (grid.xCount() * grid.yCount() > 1)
            ++CountingFactory::gridApplies;
        inner.apply(grid, variables);
    }
    QWidget* createWidget() override { return nullptr; }

    // It describes itself as the filter it wraps.
    QStringList attributes() const override { return inner.attributes(); }
    QStringList elements() const override { return inner.elements(); }
    QVector<Expression> expressions() const override { return inner.expressions(); }
    QString definedVariable() const override { return inner.definedVariable(); }
    Averaging averaging() const override { return inner.averaging(); }
    QVector<qint64> selectedCounts() const override
    {
        return CountingFactory::tellCounts ? inner.selectedCounts() : QVector<qint64>();
    }
    NanCounts nanCounts() const override
    {
        return CountingFactory::tellCounts ? inner.nanCounts() : NanCounts();
    }

    RangeVariableFilter inner;
};

DataFilter* CountingFactory::create() const
{
    return new CountingFilter;
}

TEST(ChainDiagnosticsCostTest, noWarningCostsMoreThanOneApplyOfTheFilter)
{
    struct
    {
        const char* filter;
        int extraApplies;
        int extraAppliesCounted; // for a kind that tells the points its apply selected
        DataGrid (*grid)() = bandGrid;
    } cases[] = {
        // Neither a zero nor a NaN in the result: nothing is left open.
        {"<rangevariable name=\"a\" range=\"x &gt; 650\"/>", 0, 0},
        {"<rangevariable name=\"a\" range=\"x = 5\" type=\"1\"/>", 0, 0},
        {"<rangevariable name=\"a\" type=\"2\" definition=\"1\"><pasted>1, 2</pasted>"
         "</rangevariable>",
         0, 0},
        // A zero: one apply counts the points, unless the apply told them; a NaN: one
        // apply counts the NaN values, unless the apply told them per row (slices per y
        // and one number; slices per x keep the probe).
        {"<rangevariable name=\"a\" range=\"y &gt; 1\"/>", 1, 0},
        {"<rangevariable name=\"a\" range=\"x &gt; 5000\" type=\"2\"/>", 1, 0},
        {"<rangevariable name=\"a\" range=\"x &gt; 650 and y &lt; 0\" type=\"1\"/>", 1, 0},
        {"<rangevariable name=\"a\" range=\"y &gt; 1 and x &gt; 650\" expression=\"z\"/>", 2, 0,
         bandGridWithNan},
        {"<rangevariable name=\"a\" range=\"x &gt; 650\" expression=\"z * 2\" type=\"2\"/>", 1, 0,
         bandGridWithNan},
        {"<rangevariable name=\"a\" range=\"z != 5\" expression=\"z\" type=\"0\"/>", 1, 0,
         bandGridWithNan},
        {"<rangevariable name=\"a\" range=\"x &gt; 650\" expression=\"z\" type=\"1\"/>", 2, 1,
         bandGridWithNan},
    };
    CountingFactory factory;
    for (const auto& c : cases) {
        QStringList warnings[2];
        for (const bool told : {false, true}) {
            FilterChain chain;
            chain.addFactory(&factory);
            ASSERT_TRUE(chain.loadFromData(document(c.filter), QStringLiteral("chain.xml")).ok());
            CountingFactory::gridApplies = 0;
            CountingFactory::tellCounts = told;
            VariableMap variables;
            ChainDiagnostics diagnostics;
            ASSERT_FALSE(diagnostics.checkSyntax(chain).has_value());
            for (const Diagnostic& warning : ChainDiagnostics::applyChain(
                     chain, c.grid(), variables, FilterRecord::readDocument(document(c.filter))))
                warnings[told] << warning.message;
            // The chain's own apply is one of them.
            EXPECT_EQ(CountingFactory::gridApplies - 1,
                      told ? c.extraAppliesCounted : c.extraApplies)
                << c.filter << (told ? ", counts told" : "");
        }
        CountingFactory::tellCounts = false;
        // The counts the apply told give the warnings a probe gives.
        EXPECT_EQ(warnings[true], warnings[false]) << c.filter;
        if (c.extraApplies > 0) {
            EXPECT_FALSE(warnings[false].isEmpty()) << c.filter;
        }
    }
}

TEST_F(ChainDiagnosticsTest, syntaxIsCheckedForEveryExpressionBeforeApplying)
{
    // The range selects nothing here, so the value is never evaluated while applying.
    load("<rangevariable name=\"a\" range=\"x &gt; 5000\" expression=\"foo(z)\"/>\n");
    ChainDiagnostics diagnostics;
    auto problem = diagnostics.checkSyntax(chain);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->filter, 1);
    EXPECT_EQ(problem->part, Diagnostic::Part::Value);
    EXPECT_EQ(problem->error.GetPos(), 0);
    EXPECT_TRUE(QString::fromStdString(problem->error.GetMsg()).contains(QStringLiteral("foo")));
    EXPECT_TRUE(problem->hint.contains(QStringLiteral("The names that exist: x, y, z, _pi, _e "
                                                      "and the functions sin,")))
        << problem->hint.toStdString();

    // Filters that take typed numbers are checked as well.
    chain.clear();
    load("<rangevariable name=\"a\" range=\"x &gt;\" definition=\"1\"><pasted>1</pasted>"
         "</rangevariable>\n");
    problem = diagnostics.checkSyntax(chain);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->part, Diagnostic::Part::Range);

    chain.clear();
    load(exampleChain().mid(exampleChain().indexOf("<rangevariable")).replace("</filters>", ""));
    EXPECT_FALSE(diagnostics.checkSyntax(chain).has_value());
}

TEST_F(ChainDiagnosticsTest, unknownNameHintsNameVariablesOfEarlierFiltersAndCase)
{
    struct
    {
        const char* filters;
        int filter;
        Diagnostic::Part part;
        const char* hintStart; // null: no hint at all
        const char* names;     // the names that exist, as far as the case says
    } cases[] = {
        {"<rangevariable name=\"base\" range=\"x &gt; 650\"/>\n"
         "<rangevariable name=\"b\" range=\"x &gt; 650\" expression=\"z - base\"/>\n",
         2, Diagnostic::Part::Value,
         "`base` is the variable that filter 1 defines, but range and value expressions cannot "
         "use variables. The names",
         "x, y, z, _pi, _e and the functions sin,"},
        {"<rangevariable name=\"a\" range=\"X &gt; 650\"/>\n", 1, Diagnostic::Part::Range,
         "Names are case-sensitive: did you mean `x`? The names", nullptr},
        {"<rangevariable name=\"a\" range=\"sin (x) &gt; 0\"/>\n", 1, Diagnostic::Part::Range,
         "`sin` is a function", nullptr},
        {"<rangevariable name=\"a\" range=\"xx &gt; 650\"/>\n", 1, Diagnostic::Part::Range,
         "Did you mean `x`? The names", nullptr},
        // A transform may use the variables the filters before it define.
        {"<rangevariable name=\"band\" range=\"x &gt; 650\"/>\n"
         "<transform formula=\"z - bandd\"/>\n",
         2, Diagnostic::Part::Formula, "Did you mean `band`? The names",
         "x, y, z, _pi, _e, the variables band and the functions sin, cos, tan, asin, acos, "
         "atan, sinh,"},
        {"<rangevariable name=\"band\" range=\"x &gt; 650\"/>\n"
         "<transform formula=\"z\" range=\"Band &gt; 0\"/>\n",
         2, Diagnostic::Part::Range, "Names are case-sensitive: did you mean `band`?", nullptr},
        // Nothing close: the names alone.
        {"<transform formula=\"z - wavelength\"/>\n", 1, Diagnostic::Part::Formula,
         "The names that exist: x, y, z, _pi, _e and the functions", nullptr},
        // Other errors get no hint.
        {"<rangevariable name=\"a\" range=\"x &gt; 650,\"/>\n", 1, Diagnostic::Part::Range, nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters);
        chain.clear();
        load(c.filters);
        const auto problem = ChainDiagnostics().checkSyntax(chain);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->filter, c.filter);
        EXPECT_EQ(problem->part, c.part);
        if (!c.hintStart) {
            EXPECT_TRUE(problem->hint.isEmpty()) << problem->hint.toStdString();
            continue;
        }
        EXPECT_TRUE(problem->hint.startsWith(QString::fromUtf8(c.hintStart)))
            << problem->hint.toStdString();
        if (c.names) {
            EXPECT_TRUE(problem->hint.contains(QStringLiteral("The names that exist: ") +
                                               QString::fromUtf8(c.names)))
                << problem->hint.toStdString();
        }
    }
}

TEST_F(ChainDiagnosticsTest, aTransformIsCheckedWithTheVariablesOfTheFiltersBeforeIt)
{
    // Defined before it: fine, though the transform's range never selects a point.
    load("<rangevariable name=\"base\" range=\"x &gt; 650\"/>\n"
         "<transform formula=\"z - base\" range=\"x &gt; 5000\"/>\n");
    EXPECT_FALSE(ChainDiagnostics().checkSyntax(chain).has_value());
    // Defined after it: the transform would not find it.
    chain.clear();
    load("<transform formula=\"z - base\"/>\n<rangevariable name=\"base\"/>\n");
    const auto problem = ChainDiagnostics().checkSyntax(chain);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->filter, 1);
    EXPECT_EQ(QString::fromStdString(problem->error.GetToken()), QStringLiteral("base"));
}

TEST(ExpressionNamesTest, areTheFiltersOwnLanguage)
{
    RangeVariableFilter filter;
    const ExpressionNames names = ExpressionNames::of(filter, FilterRecord::of(filter));
    EXPECT_EQ(names.values, QStringList({"x", "y", "z", "_pi", "_e"}));
    for (const char* name : {"sin", "log", "ln", "rint", "if", "gauss", "sum"})
        EXPECT_TRUE(names.functions.contains(QString::fromLatin1(name))) << name;
    // muParser offers it; this language does not.
    EXPECT_FALSE(names.functions.contains(QStringLiteral("atan2")));
    EXPECT_TRUE(names.variables.isEmpty());

    // A transform's expressions also name the table's variables that they can use.
    TransformFilterFactory transforms;
    const std::unique_ptr<DataFilter> transform(transforms.create());
    VariableMap table;
    table.insert(QStringLiteral("band"), Variable::row({1, 2, 3}));
    table.insert(QStringLiteral("one"), Variable::simpleValue(1));
    table.insert(QStringLiteral("not a name"), Variable::simpleValue(1));
    const ExpressionNames transformNames =
        ExpressionNames::of(*transform, FilterRecord::of(*transform), table);
    EXPECT_EQ(transformNames.values, names.values);
    EXPECT_EQ(transformNames.variables, QStringList({"band", "one"}));
    EXPECT_EQ(transformNames.functions, names.functions);
    EXPECT_EQ(transformNames.nearest(QStringLiteral("bnad")), QStringLiteral("band"));
    EXPECT_EQ(transformNames.nearest(QStringLiteral("sqr")), QStringLiteral("sqrt"));
    EXPECT_TRUE(transformNames.nearest(QStringLiteral("wavelength")).isEmpty());
}

TEST(ExpressionTextTest, findsAssignmentsButNotComparisons)
{
    struct
    {
        const char* expression;
        int position;
        const char* variable;
        const char* value;
    } cases[] = {
        {"x = 5", 2, "x", "5"},
        {"z=100", 1, "z", "100"},
        {"(x = 3) + x", 3, "x", "3"},
        {"if(y = 1, 2, 3)", 5, "y", "1"},
        {"x > 650 and (y = 2 * x)", 15, "y", "2 * x"},
    };
    for (const auto& c : cases) {
        const auto found = ExpressionText::assignments(QString::fromLatin1(c.expression));
        ASSERT_EQ(found.size(), 1) << c.expression;
        EXPECT_EQ(found[0].position, c.position) << c.expression;
        EXPECT_EQ(found[0].variable, QString::fromLatin1(c.variable)) << c.expression;
        EXPECT_EQ(found[0].value, QString::fromLatin1(c.value)) << c.expression;
    }
    for (const char* clean : {"x == 5", "x <= 5", "x >= 5", "x != 5", "x==y==z", ""})
        EXPECT_TRUE(ExpressionText::assignments(QString::fromLatin1(clean)).isEmpty()) << clean;
}

TEST(PastedTextCheckTest, findsWhereTheFilterStopsReading)
{
    RangeVariableFilter filter;
    const FilterRecord record = FilterRecord::of(filter);
    struct
    {
        const char* text;
        int numbers;
        int stop; // -1: read to the end
    } cases[] = {
        {"1 2 3", 3, -1},  {"  1\t2\n3  ", 3, -1}, {"5 5.", 2, -1},           {"1 -", 1, 2},
        {"1, 2, 3", 1, 1}, {"0,5 1,5", 1, 1},      {"[1, 2, 3]", 0, 0},       {"12 34;56", 2, 5},
        {"5 5. x", 2, 5},  {"1e", 0, 0},           {"1 2 information", 2, 4}, {"1e400 2", 0, 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const PastedTextCheck check = PastedTextCheck::of(filter, record, text);
        EXPECT_EQ(check.numbers.size(), c.numbers) << c.text;
        EXPECT_EQ(check.stoppedEarly, c.stop >= 0) << c.text;
        if (c.stop >= 0) {
            EXPECT_EQ(check.stopPosition, c.stop) << c.text;
        }
    }
    // A long list with a decimal comma near its end costs a few dozen probes, not one
    // per character.
    QString many;
    for (int i = 0; i < 5000; ++i)
        many += QStringLiteral("%1 ").arg(i);
    const PastedTextCheck check = PastedTextCheck::of(filter, record, many + QStringLiteral("7,5"));
    EXPECT_EQ(check.numbers.size(), 5001);
    EXPECT_EQ(check.stopPosition, many.size() + 1);
}

TEST(FilterRecordTest, readsDocumentsWithLinesAndWritesElementsBack)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<filters>\n  <!-- note -->\n"
                           "  <rangevariable name=\"a\" range=\"x &gt; 1\"/>\n\n"
                           "  <rangevariable\n      name=\"b\"><pasted>1&#13;\n2</pasted>"
                           "<other><pasted>9</pasted></other></rangevariable>\n</filters>\n";
    const QVector<FilterRecord> records = FilterRecord::readDocument(xml);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].line, 4);
    EXPECT_EQ(records[0].value(QStringLiteral("range")), QStringLiteral("x > 1"));
    EXPECT_FALSE(records[0].has(QStringLiteral("type")));
    EXPECT_EQ(records[1].line, 6);
    EXPECT_EQ(records[1].childText(QStringLiteral("pasted")), QStringLiteral("1\r\n2"));
    EXPECT_TRUE(records[1].hasChild(QStringLiteral("other")));
    EXPECT_EQ(FilterRecord::fromXml(records[1].toXml()), records[1]);
    EXPECT_TRUE(FilterRecord::readDocument("<filters><a></filters>").isEmpty());
}

} // namespace
