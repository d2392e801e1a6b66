// The "Transform the data" filter through its factory, its GridTransform face, its XML
// record and its form: new grids to the bit against the same steps written in C++,
// the errors that name a variable, and the record's lossless round trip.

#include "transformfilter.h"

#include "blockkernel.h"
#include "datagrid.h"
#include "expressionlanguage.h"
#include "filterform.h"
#include "gridtransform.h"
#include "parserwidget.h"
#include "rangevariablefilter.h"
#include "transformfilterfactory.h"
#include "transformrun.h"
#include "variablemap.h"

#include <QByteArray>
#include <QFormLayout>
#include <QLabel>
#include <QVector>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>
#include <muParser.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// 4 × 3 points with a NaN and an infinity among the z values.
DataGrid grid()
{
    const QVector<double> x{1.5, 2, 3.25, 4};
    const QVector<double> y{-1, 0.1, 7};
    QVector<double> z;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            z.append(0.1 * (i + 1) + 0.7 * j * j - 0.3);
    z[5] = nan;
    z[10] = inf;
    return DataGrid(x, y, z);
}

VariableMap table()
{
    VariableMap variables;
    variables.insert(QStringLiteral("s"), Variable::simpleValue(0.3));
    variables.insert(QStringLiteral("r"), Variable::row({0.25, -1.5, 1e-17}));   // f(y)
    variables.insert(QStringLiteral("c"), Variable::col({3, 0.1, -0.2, 1e300})); // f(x)
    variables.insert(QStringLiteral("rn"), Variable::row({nan, 1, 0}));
    variables.insert(QStringLiteral("short"), Variable::row({1, 2}));
    variables.insert(QStringLiteral("wide"), Variable::col({1, 2, 3, 4, 5}));
    variables.insert(QStringLiteral("not a name"), Variable::simpleValue(1));
    return variables;
}

// The expected new z at a point, written out in C++ in the formula's order.
struct Point
{
    double x, y, z, s, r, c, rn;
};
using Expected = std::function<double(const Point&)>;

DataGrid expectedGrid(const DataGrid& in, const Expected& range, const Expected& formula)
{
    const VariableMap variables = table();
    const QVector<double> xs = in.xValues();
    const QVector<double> ys = in.yValues();
    QVector<double> z;
    for (int j = 0; j < ys.size(); ++j) {
        for (int i = 0; i < xs.size(); ++i) {
            const Point p{xs[i],
                          ys[j],
                          in.value(i, j),
                          variables[QStringLiteral("s")].values()[0],
                          variables[QStringLiteral("r")].values()[j],
                          variables[QStringLiteral("c")].values()[i],
                          variables[QStringLiteral("rn")].values()[j]};
            z.append(range(p) != 0 ? formula(p) : p.z);
        }
    }
    return DataGrid(xs, ys, z);
}

// The same double, bit for bit; NaN is any NaN (the sign of a NaN that meets another
// NaN depends on the order in which the processor takes the operands).
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

::testing::AssertionResult sameBits(const DataGrid& actual, const DataGrid& expected)
{
    if (actual.xValues() != expected.xValues() || actual.yValues() != expected.yValues())
        return ::testing::AssertionFailure() << "the axes differ";
    const QVector<double>& a = actual.zValues();
    const QVector<double>& e = expected.zValues();
    if (a.size() != e.size())
        return ::testing::AssertionFailure()
               << a.size() << " z values, " << e.size() << " expected";
    for (qsizetype k = 0; k < a.size(); ++k)
        if (!same(a[k], e[k]))
            return ::testing::AssertionFailure()
                   << "z[" << k << "] is " << a[k] << ", expected " << e[k];
    return ::testing::AssertionSuccess();
}

std::unique_ptr<TransformFilter> makeFilter(const QString& formula, const QString& range)
{
    std::unique_ptr<TransformFilter> filter(
        static_cast<TransformFilter*>(TransformFilterFactory().create()));
    filter->setFormula(formula);
    filter->setRange(range);
    return filter;
}

struct Case
{
    const char* formula;
    const char* range;
    Expected expectedRange;
    Expected expectedFormula;
};

Expected all = [](const Point&) { return 1.0; };

const Case cases[] = {
    {"z - s", "1", all, [](const Point& p) { return p.z - p.s; }},
    {"z - r", "1", all, [](const Point& p) { return p.z - p.r; }},
    {"z * c + r", "1", all, [](const Point& p) { return p.z * p.c + p.r; }},
    {"x + y * 2 - z / 3", "1", all, [](const Point& p) { return p.x + p.y * 2 - p.z / 3; }},
    {"z - rn", "1", all, [](const Point& p) { return p.z - p.rn; }},
    {"(z - r) / c", "x > 2", [](const Point& p) { return double(p.x > 2); },
     [](const Point& p) { return (p.z - p.r) / p.c; }},
    // NaN counts as true in a range, so those points change too.
    {"-z^2", "rn", [](const Point& p) { return p.rn; },
     [](const Point& p) { return -(p.z * p.z); }},
    {"if(z > 0.5, sqrt(z), s)", "y < 5", [](const Point& p) { return double(p.y < 5); },
     [](const Point& p) { return p.z > 0.5 ? std::sqrt(p.z) : p.s; }},
    {"max(z, r, c) + avg(s, x)", "1", all,
     [](const Point& p) {
         double m = p.z;
         if (p.r > m)
             m = p.r;
         if (p.c > m)
             m = p.c;
         return m + (p.s + p.x) / 2;
     }},
    {"z - s", "0", [](const Point&) { return 0.0; }, [](const Point& p) { return p.z - p.s; }},
    // An assignment is evaluated point by point; it gives the value assigned.
    {"z = z + c", "1", all, [](const Point& p) { return p.z + p.c; }},
    // The formula sees what the range assigned at the same point.
    {"z + x", "(x = 3) > 2", all, [](const Point& p) { return p.z + 3; }},
};

} // namespace

TEST(TransformFilterTest, eachFormulaGivesTheGridTheSameStepsGiveInCpp)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " where " + c.range);
        auto filter = makeFilter(QString::fromLatin1(c.formula), QString::fromLatin1(c.range));
        GridTransform* transform = GridTransform::of(filter.get());
        ASSERT_NE(transform, nullptr);
        const DataGrid in = grid();
        const VariableMap variables = table();
        EXPECT_TRUE(sameBits(transform->transformGrid(in, variables),
                             expectedGrid(in, c.expectedRange, c.expectedFormula)));
        // Running again on the result takes the new grid's z.
        const DataGrid once = transform->transformGrid(in, variables);
        EXPECT_TRUE(sameBits(transform->transformGrid(once, variables),
                             expectedGrid(once, c.expectedRange, c.expectedFormula)));
    }
}

TEST(TransformFilterTest, longRowsAndBlocksAcrossRowsGiveTheSameGridAsTheStepsInCpp)
{
    // Rows long enough to be cut into blocks row by row, and short ones, several to a
    // block; variables of each kind, constants and a range.
    for (const int nx : {1500, 7}) {
        SCOPED_TRACE(nx);
        const int ny = 301;
        QVector<double> xs, ys, zs, rs, cs;
        for (int i = 0; i < nx; ++i) {
            xs.append(600 + 0.25 * i);
            cs.append(1 + 0.001 * i);
        }
        for (int j = 0; j < ny; ++j) {
            ys.append(0.5 * j);
            rs.append(std::sin(0.1 * j));
        }
        for (int k = 0; k < nx * ny; ++k)
            zs.append(std::cos(0.001 * k));
        const DataGrid in(xs, ys, zs);
        VariableMap variables;
        variables.insert(QStringLiteral("r"), Variable::row(rs));
        variables.insert(QStringLiteral("c"), Variable::col(cs));
        variables.insert(QStringLiteral("s"), Variable::simpleValue(0.125));
        auto filter = makeFilter(
            QStringLiteral("(z - r) * c + x / (y + 1) - s * 2 + max(y, 3) - max(s + 1, z)"),
            QStringLiteral("x > 700 or y < 20"));
        const DataGrid result = filter->transformGrid(in, variables);
        QVector<double> expected;
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const double z = zs[i + nx * j];
                const bool selected = (int(xs[i] > 700) | int(ys[j] < 20)) != 0;
                expected.append(selected
                                    ? (z - rs[j]) * cs[i] + xs[i] / (ys[j] + 1) - 0.125 * 2 +
                                          (ys[j] > 3 ? ys[j] : 3) - (z > 0.125 + 1 ? z : 0.125 + 1)
                                    : z);
            }
        }
        EXPECT_TRUE(sameBits(result, DataGrid(xs, ys, expected)));
    }
}

TEST(TransformFilterTest, blocksGiveThePointByPointDoubles)
{
    // The same expressions evaluated by the parser at each point and by the block kernel.
    const char* expressions[] = {
        "z - r",
        "sin(x) * z^2 - avg(r, c, s) / 3",
        "gauss(x, z, 2, c) + (z and 3) - (x xor 2)",
        "-z^2 + rint(z) * sign(c) - abs(-y)",
        "(x > 2) + (y <= 0.1) * (z != z) - (c == 0.1) + (r >= s) - (x < y)",
        "min(z, 1, r, c, s) / max(-z, 2) + sum(x, y, z, r) + log(abs(z)) - ln(2) ^ -x",
        "atan(z) + tanh(c) + exp(-abs(z)) + asinh(r) + log2(x) + log10(y + 2)",
    };
    const DataGrid in = grid();
    const VariableMap variables = table();
    for (const char* text : expressions) {
        SCOPED_TRACE(text);
        mu::Parser parser;
        ExpressionLanguage::configure(parser);
        double x = 0, y = 0, z = 0, s = 0, r = 0, c = 0;
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.DefineVar("z", &z);
        parser.DefineVar("s", &s);
        parser.DefineVar("r", &r);
        parser.DefineVar("c", &c);
        parser.SetExpr(text);
        parser.Eval();
        BlockKernel kernel;
        ASSERT_TRUE(kernel.compile(parser, {&x, &y, &z, &s, &r, &c}));
        QVector<double> blocks[6];
        QVector<double> pointwise;
        for (int j = 0; j < in.yCount(); ++j) {
            for (int i = 0; i < in.xCount(); ++i) {
                x = in.xValues()[i];
                y = in.yValues()[j];
                z = in.value(i, j);
                s = variables[QStringLiteral("s")].values()[0];
                r = variables[QStringLiteral("r")].values()[j];
                c = variables[QStringLiteral("c")].values()[i];
                const double values[6] = {x, y, z, s, r, c};
                for (int k = 0; k < 6; ++k)
                    blocks[k].append(values[k]);
                pointwise.append(parser.Eval());
            }
        }
        // A block at a time, as many blocks as the points take.
        for (int k0 = 0; k0 < pointwise.size(); k0 += BlockKernel::blockSize) {
            const int n = std::min(BlockKernel::blockSize, int(pointwise.size()) - k0);
            BlockKernel::Operand inputs[6];
            for (int v = 0; v < 6; ++v)
                inputs[v] = BlockKernel::Operand::of(blocks[v].constData() + k0);
            const BlockKernel::Operand result = kernel.evaluate(inputs, n);
            for (int k = 0; k < n; ++k)
                EXPECT_TRUE(same(result.at(k), pointwise[k0 + k]))
                    << "point " << k0 + k << ": " << result.at(k) << " against "
                    << pointwise[k0 + k];
        }
        // Row by row, as within one row: y and the single value and function of y
        // are one value for the whole row.
        const int nx = in.xCount();
        for (int j = 0; j < in.yCount(); ++j) {
            const int k0 = j * nx;
            using Operand = BlockKernel::Operand;
            const Operand inputs[6] = {Operand::of(blocks[0].constData() + k0),
                                       Operand::all(blocks[1][k0]),
                                       Operand::of(blocks[2].constData() + k0),
                                       Operand::all(blocks[3][k0]),
                                       Operand::all(blocks[4][k0]),
                                       Operand::of(blocks[5].constData() + k0)};
            const Operand result = kernel.evaluate(inputs, nx);
            for (int k = 0; k < nx; ++k)
                EXPECT_TRUE(same(result.at(k), pointwise[k0 + k]))
                    << "row " << j << ", point " << k << ": " << result.at(k) << " against "
                    << pointwise[k0 + k];
        }
    }
}

TEST(TransformFilterTest, onlyPureExpressionsRunInBlocks)
{
    mu::Parser parser;
    ExpressionLanguage::configure(parser);
    double z = 0;
    parser.DefineVar("z", &z);
    BlockKernel kernel;
    parser.SetExpr("z = 3");
    parser.Eval();
    ASSERT_TRUE(kernel.compile(parser, {&z}));
    EXPECT_TRUE(kernel.expression().assigns()); // followed point by point only
    parser.SetExpr("z + 1");
    parser.Eval();
    EXPECT_TRUE(kernel.compile(parser, {&z}));
    EXPECT_FALSE(kernel.expression().assigns());
    EXPECT_FALSE(kernel.compile(parser, {})); // reads a double that is not an input
}

TEST(TransformFilterTest, aVariableOfTheWrongLengthIsAnErrorNamingItAndBothLengths)
{
    struct Wrong
    {
        const char* formula;
        const char* range;
        std::string name, length, axis;
    };
    const Wrong wrongs[] = {
        {"z - short", "1", "\"short\"", "with 2 values", "3 y values"},
        {"z", "wide > 2", "\"wide\"", "with 5 values", "4 x values"},
        // Checked even where the range selects nothing.
        {"z * wide", "0", "\"wide\"", "with 5 values", "4 x values"},
    };
    for (const Wrong& w : wrongs) {
        SCOPED_TRACE(w.formula);
        auto filter = makeFilter(QString::fromLatin1(w.formula), QString::fromLatin1(w.range));
        try {
            filter->transformGrid(grid(), table());
            ADD_FAILURE() << "no error";
        } catch (const mu::ParserError& error) {
            const std::string message = error.GetMsg();
            EXPECT_NE(message.find(w.name), std::string::npos) << message;
            EXPECT_NE(message.find(w.length), std::string::npos) << message;
            EXPECT_NE(message.find(w.axis), std::string::npos) << message;
        }
        VariableMap variables = table();
        EXPECT_THROW(filter->apply(grid(), variables), mu::ParserError);
        EXPECT_EQ(variables, table());
    }
}

TEST(TransformFilterTest, anUnknownNameIsAnErrorNamingIt)
{
    const char* formulas[][2] = {
        {"z - baseline", "1"}, {"z", "baseline > 0"},
        {"z - baseline", "0"}, // also where nothing is selected
        {"z - not", "1"},      // "not a name" is not offered under any name
        {"z - X", "1"},        // names are case-sensitive
    };
    for (const auto& f : formulas) {
        SCOPED_TRACE(f[0]);
        auto filter = makeFilter(QString::fromLatin1(f[0]), QString::fromLatin1(f[1]));
        try {
            filter->transformGrid(grid(), table());
            ADD_FAILURE() << "no error";
        } catch (const mu::ParserError& error) {
            EXPECT_EQ(error.GetCode(), mu::ecUNASSIGNABLE_TOKEN) << error.GetMsg();
            EXPECT_NE(error.GetToken(), std::string()) << error.GetMsg();
            EXPECT_NE(std::string(f[0]) + f[1], std::string()) << error.GetMsg();
            EXPECT_NE(error.GetMsg().find(error.GetToken()), std::string::npos);
        }
    }
}

TEST(TransformFilterTest, aNameOnceInTheTableIsUnknownOnceItIsGone)
{
    auto filter = makeFilter(QStringLiteral("z - s"), QStringLiteral("1"));
    filter->transformGrid(grid(), table());
    EXPECT_THROW(filter->transformGrid(grid(), VariableMap()), mu::ParserError);
}

TEST(TransformFilterTest, theGridsOwnVariablesWinOverTableEntriesOfTheirName)
{
    VariableMap variables;
    variables.insert(QStringLiteral("z"), Variable::simpleValue(100));
    auto filter = makeFilter(QStringLiteral("z + 1"), QStringLiteral("1"));
    EXPECT_TRUE(sameBits(filter->transformGrid(grid(), variables),
                         expectedGrid(grid(), all, [](const Point& p) { return p.z + 1; })));
}

TEST(TransformFilterTest, theAxesKeepTheirNames)
{
    DataGrid named = grid();
    named.setAxisNames(QStringLiteral("wavelength (nm)"), QStringLiteral("t/min"));
    auto filter = makeFilter(QStringLiteral("z * 2"), QStringLiteral("x > 1"));
    const DataGrid result = filter->transformGrid(named, VariableMap());
    EXPECT_EQ(result.xName(), QStringLiteral("wavelength (nm)"));
    EXPECT_EQ(result.yName(), QStringLiteral("t/min"));
}

TEST(TransformFilterTest, anEmptyGridStaysEmptyButItsExpressionsAreChecked)
{
    const DataGrid empty(QVector<double>{1, 2}, QVector<double>{}, QVector<double>{});
    auto filter = makeFilter(QStringLiteral("z * 2"), QStringLiteral("1"));
    const DataGrid result = filter->transformGrid(empty, VariableMap());
    EXPECT_EQ(result.xCount(), 2);
    EXPECT_EQ(result.yCount(), 0);
    filter->setFormula(QStringLiteral("z *"));
    EXPECT_THROW(filter->transformGrid(empty, VariableMap()), mu::ParserError);
}

TEST(TransformFilterTest, factoryAndDisplayName)
{
    TransformFilterFactory factory;
    EXPECT_EQ(factory.name(), QStringLiteral("Transform the data"));
    EXPECT_EQ(factory.tagname(), QStringLiteral("transform"));
    EXPECT_EQ(factory.qt_metacast("tolmara.DataFilterFactory/0.1"),
              static_cast<void*>(static_cast<DataFilterFactory*>(&factory)));
    std::unique_ptr<DataFilter> filter(factory.create());
    EXPECT_EQ(filter->name(), QStringLiteral("transform z"));
    EXPECT_EQ(filter->tagname(), QStringLiteral("transform"));
    EXPECT_NE(GridTransform::of(filter.get()), nullptr);
    RangeVariableFilter define;
    EXPECT_EQ(GridTransform::of(&define), nullptr);
}

namespace {

QByteArray save(TransformFilter& filter)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    filter.serializeToXml(&writer, QStringLiteral("transform"));
    return bytes;
}

void load(TransformFilter& filter, const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    ASSERT_TRUE(reader.readNextStartElement());
    filter.unserializeFromXml(&reader);
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name(), QStringLiteral("transform"));
}

TEST(TransformFilterTest, theFormLearnsTheTablesNamesWithoutAnApply)
{
    auto filter = makeFilter(QStringLiteral("z - s"), QStringLiteral("r > 0"));
    std::unique_ptr<QWidget> form(FilterForm::open(*filter));
    const auto editors = form->findChildren<ParserWidget*>();
    ASSERT_EQ(editors.size(), 2);
    for (ParserWidget* editor : editors) {
        editor->check();
        EXPECT_FALSE(editor->isValid());
    }
    FilterForm::offerVariables(*filter, grid(), table());
    for (ParserWidget* editor : editors)
        EXPECT_TRUE(editor->isValid()) << editor->errorMessage().toStdString();
    EXPECT_TRUE(filter->offeredVariables().contains(QStringLiteral("s: single value")));
    // Taking over the form's values keeps what was offered.
    const QStringList offered = filter->offeredVariables();
    FilterForm::takeOverValues(*filter);
    EXPECT_EQ(filter->offeredVariables(), offered);
    for (ParserWidget* editor : editors)
        EXPECT_TRUE(editor->isValid());
}

} // namespace

TEST(TransformFilterTest, recordHoldsFormulaAndRangeWithTheParsersBlank)
{
    auto filter = makeFilter(QStringLiteral("z - baseline"), QStringLiteral("1"));
    const QByteArray record = save(*filter);
    EXPECT_EQ(record, QByteArray("<transform formula=\"z - baseline \" range=\"1 \"/>"));
    TransformFilter again;
    load(again, record);
    EXPECT_EQ(again.formula(), QStringLiteral("z - baseline"));
    EXPECT_EQ(save(again), record);
}

TEST(TransformFilterTest, recordKeepsTrailingBlanksAndReplacesWhatXmlCannotHold)
{
    // A blank the user typed stays; characters XML cannot hold become storable ones
    // once, and then the record is stable.
    auto filter = makeFilter(QStringLiteral("z - 1 "), QStringLiteral("x > 2\x01"));
    const QByteArray first = save(*filter);
    TransformFilter again;
    load(again, first);
    EXPECT_EQ(again.formula(), QStringLiteral("z - 1 "));
    EXPECT_EQ(again.range(), QStringLiteral("x > 2") + QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(save(again), first);
    TransformFilter third;
    load(third, save(again));
    EXPECT_EQ(save(third), first);
}

TEST(TransformFilterTest, readingKeepsWhatIsMissingAndWalksPastChildren)
{
    auto filter = makeFilter(QStringLiteral("z / 2"), QStringLiteral("x > 1"));
    load(*filter, QByteArray("<transform range=\"y &lt; 0 \"><pasted>1</pasted><a><b/></a>"
                             "</transform>"));
    EXPECT_EQ(filter->formula(), QStringLiteral("z / 2"));
    EXPECT_EQ(filter->range(), QStringLiteral("y < 0"));
}

TEST(TransformFilterTest, formEditsTheParsersAndListsTheVariables)
{
    auto filter = makeFilter(QStringLiteral("z - s"), QStringLiteral("1"));
    std::unique_ptr<QWidget> form(filter->createWidget());
    const auto editors = form->findChildren<ParserWidget*>();
    ASSERT_EQ(editors.size(), 2);
    EXPECT_EQ(editors[0]->parser()->GetExpr(), std::string("z - s "));
    EXPECT_EQ(editors[1]->parser()->GetExpr(), std::string("1 "));
    QLabel* list = nullptr;
    auto* layout = qobject_cast<QFormLayout*>(form->layout());
    ASSERT_NE(layout, nullptr);
    for (QLabel* label : form->findChildren<QLabel*>())
        if (layout->labelForField(label))
            list = label;
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->text().contains(QStringLiteral("r: f(y), 3 values")));
    filter->transformGrid(grid(), table());
    EXPECT_TRUE(list->text().contains(QStringLiteral("r: f(y), 3 values")));
    EXPECT_TRUE(list->text().contains(QStringLiteral("c: f(x), 4 values")));
    EXPECT_TRUE(list->text().contains(QStringLiteral("s: single value")));
    EXPECT_FALSE(list->text().contains(QStringLiteral("not a name")));
    form.reset();
    filter->transformGrid(grid(), table()); // the form is gone; nothing points into it
}
