// Applying the filter with the data-averaging source: slices, counts, the weighted
// single value, NaN, empty axes, failures that leave the variable table alone, and
// agreement with the reference walk of referenceaveraging.h.

#include "datagrid.h"
#include "evaluationcounter.h"
#include "filterform.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "referenceaveraging.h"
#include "testgrids.h"
#include "variable.h"
#include "variablemap.h"
#include "variableprinting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QVector>
#include <QWidget>

#include <gtest/gtest.h>
#include <muParser.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

using Inspector = RangeVariableFilterInspector;

constexpr int OverX = RangeVariableFilter::AveragedOverX;
constexpr int OverY = RangeVariableFilter::AveragedOverY;
constexpr int Single = RangeVariableFilter::SingleValue;

const double NaN = std::numeric_limits<double>::quiet_NaN();

constexpr auto setUp = &EvaluationCounter::setUp;

// Applies the filter to an empty table and returns what it stored under its name.
Variable applied(RangeVariableFilter& filter, const DataGrid& grid)
{
    VariableMap variables;
    filter.apply(grid, variables);
    EXPECT_EQ(variables.size(), 1);
    EXPECT_TRUE(variables.contains(Inspector::variableName(filter)));
    return variables.value(Inspector::variableName(filter));
}

// x 1, 2; y 10, 20; z 1 at (1, 10), 2 at (2, 10), 3 at (1, 20), 4 at (2, 20).
struct TypeCase
{
    int type;
    Variable expected;
};

TEST(AveragingTest, everyPointSelectedGivesTheSliceMeans)
{
    const TypeCase cases[] = {
        {OverX, Variable::row({1.5, 3.5})},
        {OverY, Variable::col({2, 3})},
        {Single, Variable::simpleValue(2.5)},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        RangeVariableFilter filter;
        setUp(filter, "1", "z", c.type);
        EXPECT_EQ(applied(filter, TestGrids::small()), c.expected);
    }
}

TEST(AveragingTest, singleValueWeightsEachRowMeanByItsCount)
{
    // Row y = 1 selects one point (10), row y = 2 three points (mean 2): (10 + 6) / 4.
    RangeVariableFilter filter;
    setUp(filter, "(y > 1) + (x < 2)", "z", Single);
    const DataGrid grid({1, 2, 3}, {1, 2}, {10, 50, 60, 1, 2, 3});
    EXPECT_EQ(applied(filter, grid), Variable::simpleValue(4));
    Inspector::variableType(filter) = OverX;
    EXPECT_EQ(applied(filter, grid), Variable::row({10, 2}));

    // The rounded row mean is multiplied back by its count, which here differs in the
    // last bit from the plain mean over the four points.
    const double first = 0.1;
    const double second = 1.1;
    const double third = 0.3;
    const double alone = 0.1;
    const double weighted = (3 * ((first + second + third) / 3) + alone) / 4;
    ASSERT_NE(weighted, (first + second + third + alone) / 4);
    setUp(filter, "(y < 2) + (x < 2)", "z", Single);
    const DataGrid rounding({1, 2, 3}, {1, 2}, {first, second, third, alone, 99, 99});
    EXPECT_EQ(applied(filter, rounding), Variable::simpleValue(weighted));
}

TEST(AveragingTest, aSumThatOverflowsOverFiniteValuesStillGivesTheirMean)
{
    // Row y = 1: two of the largest doubles and their negatives in one slice; row y = 2:
    // ordinary values, whose mean keeps the plain sum's last bit; row y = 3: an infinite
    // value, which the mean rightly keeps.
    const double big = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const DataGrid grid({1, 2, 3, 4}, {1, 2, 3},
                        {big, big, big, -big, 0.1, 0.2, 0.3, 0.4, big, big, inf, 1});
    const double second = (((0.1 + 0.2) + 0.3) + 0.4) / 4;
    for (const char* value : {"z", "z + 0"}) { // read from the grid, and evaluated
        SCOPED_TRACE(value);
        RangeVariableFilter filter;
        setUp(filter, "1", value, OverX);
        const Variable rows = applied(filter, grid);
        ASSERT_EQ(rows.values().size(), 3);
        EXPECT_DOUBLE_EQ(rows.values()[0], big / 2); // to the rounding of the scaled sum
        EXPECT_EQ(rows.values()[1], second);
        EXPECT_EQ(rows.values()[2], inf);

        setUp(filter, "x < 3", value, OverX);
        EXPECT_EQ(applied(filter, grid), Variable::row({big, (0.1 + 0.2) / 2, big}));
        // Two slices of two points at the largest double: 4 × max / 4.
        setUp(filter, "x < 3 and y != 2", value, Single);
        EXPECT_EQ(applied(filter, grid), Variable::simpleValue(big));
        // Per x: the first two columns overflow, the last does not and stays bit-exact.
        setUp(filter, "1", value, OverY);
        const Variable columns = applied(filter, grid);
        ASSERT_EQ(columns.values().size(), 4);
        EXPECT_NEAR(columns.values()[0] / big, 2.0 / 3, 1e-15);
        EXPECT_NEAR(columns.values()[1] / big, 2.0 / 3, 1e-15);
        EXPECT_EQ(columns.values()[2], inf);
        EXPECT_EQ(columns.values()[3], ((-big + 0.4) + 1) / 3);
    }
    // The bound doubles hold the last point, as after any run.
    RangeVariableFilter filter;
    setUp(filter, "1", "z", OverX);
    applied(filter, grid);
    EXPECT_EQ(Inspector::currentX(filter), 4);
    EXPECT_EQ(Inspector::currentY(filter), 3);
    EXPECT_EQ(Inspector::currentZ(filter), 1);
}

TEST(AveragingTest, noSelectedPointGivesZerosAndNeverEvaluatesTheValue)
{
    // The value expression is malformed: evaluating it even once would throw.
    const TypeCase cases[] = {
        {OverX, Variable::row({0, 0})},
        {OverY, Variable::col({0, 0, 0})},
        {Single, Variable::simpleValue(0)},
    };
    const DataGrid grid({1, 2, 3}, {10, 20}, {1, 2, 3, 4, 5, 6});
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        RangeVariableFilter filter;
        setUp(filter, "x > 100", "z +", c.type);
        EXPECT_EQ(applied(filter, grid), c.expected);
    }
}

TEST(AveragingTest, emptyAxesEvaluateNothing)
{
    struct Case
    {
        const char* what;
        DataGrid grid;
        int type;
        Variable expected;
    };
    const DataGrid noY({1, 2, 3}, {}, {});
    const DataGrid noX({}, {10, 20}, {});
    const DataGrid none;
    const Case cases[] = {
        {"no y, over x", noY, OverX, Variable::row({})},
        {"no y, over y", noY, OverY, Variable::col({0, 0, 0})},
        {"no y, single", noY, Single, Variable::simpleValue(0)},
        {"no x, over x", noX, OverX, Variable::row({0, 0})},
        {"no x, over y", noX, OverY, Variable::col({})},
        {"no x, single", noX, Single, Variable::simpleValue(0)},
        {"empty, over x", none, OverX, Variable::row({})},
        {"empty, over y", none, OverY, Variable::col({})},
        {"empty, single", none, Single, Variable::simpleValue(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RangeVariableFilter filter;
        setUp(filter, "x >", "z +", c.type); // both malformed: neither may be evaluated
        EXPECT_EQ(applied(filter, c.grid), c.expected);
    }
}

TEST(AveragingTest, nanRangeSelectsAndNanValuePropagates)
{
    RangeVariableFilter filter;
    // Range "z": NaN and 5 select their points, 0 and -0 do not; the value is x.
    setUp(filter, "z", "x", OverX);
    const DataGrid selecting({1, 2, 3, 4}, {0}, {NaN, 0.0, -0.0, 5});
    EXPECT_EQ(applied(filter, selecting), Variable::row({2.5}));

    setUp(filter, "1", "z", OverX);
    const DataGrid withNaN({1, 2}, {10, 20}, {1, NaN, 3, 4});
    const Variable row = applied(filter, withNaN);
    ASSERT_EQ(row.values().size(), 2);
    EXPECT_TRUE(std::isnan(row.values()[0]));
    EXPECT_EQ(row.values()[1], 3.5);

    Inspector::variableType(filter) = Single;
    const Variable single = applied(filter, withNaN);
    EXPECT_EQ(single.kind(), Variable::Single);
    EXPECT_TRUE(std::isnan(single.values()[0]));
}

TEST(AveragingTest, parserErrorLeavesTheTableAsItWas)
{
    struct Case
    {
        const char* range;
        const char* value;
    };
    const Case cases[] = {
        {"x >", "z"},   // malformed range, found at the first point
        {"1", "z +"},   // malformed value, found at the first selected point
        {"X > 1", "z"}, // undefined name
        {"", "z"},      // empty expression
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        SCOPED_TRACE(c.value);
        RangeVariableFilter filter;
        setUp(filter, c.range, c.value, OverX);
        VariableMap variables;
        variables.insert(QStringLiteral("parameter0"), Variable::simpleValue(7));
        variables.insert(QStringLiteral("other"), Variable::row({1, 2}));
        const VariableMap before = variables;
        EXPECT_THROW(filter.apply(TestGrids::small(), variables), mu::ParserError);
        EXPECT_EQ(variables, before);
    }
}

// muParser would take "a, b" as two results and keep the last; an expression is one
// value, so a comma outside a function call is refused like a syntax error.
TEST(AveragingTest, commaOutsideAFunctionCallIsRefused)
{
    struct Case
    {
        const char* range;
        const char* value;
        int type;
        int position;
    };
    const Case cases[] = {
        {"x > 1, x < 3", "z", OverX, 5},      // would select by "x < 3" alone
        {"1", "z, 2", OverY, 1},              // would average 2
        {"y > 5", "sum(1, 2), z", Single, 9}, // commas inside a call are arguments
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        SCOPED_TRACE(c.value);
        RangeVariableFilter filter;
        setUp(filter, c.range, c.value, c.type);
        VariableMap variables;
        try {
            filter.apply(TestGrids::small(), variables);
            ADD_FAILURE() << "no error";
        } catch (const mu::ParserError& error) {
            EXPECT_EQ(error.GetCode(), mu::ecUNEXPECTED_ARG_SEP);
            EXPECT_EQ(error.GetPos(), c.position);
            EXPECT_EQ(error.GetToken(), ",");
        }
        EXPECT_TRUE(variables.isEmpty());
    }

    // Nothing selected: the value expression is never evaluated, so nothing is raised.
    RangeVariableFilter filter;
    setUp(filter, "0", "z, 2", OverX);
    VariableMap variables;
    EXPECT_NO_THROW(filter.apply(TestGrids::small(), variables));
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::row({0, 0}));
}

TEST(AveragingTest, replacesItsOwnNameOnlyAndTakesTheNameAsItIs)
{
    RangeVariableFilter filter;
    setUp(filter, "1", "z", Single);
    VariableMap variables;
    variables.insert(QStringLiteral("parameter0"), Variable::row({9, 9, 9}));
    variables.insert(QStringLiteral("other"), Variable::col({1, 2}));
    filter.apply(TestGrids::small(), variables);
    ASSERT_EQ(variables.size(), 2);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::simpleValue(2.5));
    EXPECT_EQ(variables.value(QStringLiteral("other")), Variable::col({1, 2}));

    Inspector::variableName(filter) = QString();
    filter.apply(TestGrids::small(), variables);
    ASSERT_EQ(variables.size(), 3);
    EXPECT_EQ(variables.value(QString()), Variable::simpleValue(2.5));
}

TEST(AveragingTest, defaultRangeSelectsStrictlyBetween650And680)
{
    RangeVariableFilter filter;
    Inspector::variableType(filter) = OverY;
    const DataGrid grid({640, 650, 660, 670, 680, 690}, {1, 2},
                        {1, 2, 3, 4, 5, 6, //
                         7, 8, 9, 10, 11, 12});
    EXPECT_EQ(applied(filter, grid), Variable::col({0, 0, 6, 7, 0, 0}));
}

TEST(AveragingTest, rangeOncePerPointValueOncePerSelectedPoint)
{
    const DataGrid grid({1, 2, 3, 4, 5}, {1, 2, 3}, QVector<double>(15, 1.0));
    for (int type : {OverX, OverY, Single}) {
        SCOPED_TRACE(type);
        RangeVariableFilter filter;
        EvaluationCounter::install(filter, false);
        setUp(filter, "countRange(x > 2)", "countValue(z)", type);
        applied(filter, grid);
        EXPECT_EQ(EvaluationCounter::rangeCalls, 15);
        EXPECT_EQ(EvaluationCounter::valueCalls, 9);
    }
}

TEST(AveragingTest, definitionTypeDecidesAtEveryApply)
{
    RangeVariableFilter filter;
    setUp(filter, "1", "z", Single);
    Inspector::pastedValues(filter) = {42};
    Inspector::definitionType(filter) = RangeVariableFilter::PastedValues;
    EXPECT_EQ(applied(filter, TestGrids::small()), Variable::simpleValue(42));
    Inspector::definitionType(filter) = RangeVariableFilter::AverageData;
    EXPECT_EQ(applied(filter, TestGrids::small()), Variable::simpleValue(2.5));
    Inspector::definitionType(filter) = RangeVariableFilter::PastedValues;
    EXPECT_EQ(applied(filter, TestGrids::small()), Variable::simpleValue(42));
}

TEST(AveragingTest, takesNameAndTypesFromTheFormOnlyWhileItExists)
{
    RangeVariableFilter filter;
    setUp(filter, "1", "z", OverX);
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    Inspector::nameEdit(filter)->setText(QStringLiteral("  level  "));
    Inspector::typeSelector(filter)->setCurrentIndex(Single);

    VariableMap variables;
    filter.apply(TestGrids::small(), variables);
    EXPECT_EQ(variables.keys(), QList<QString>{QStringLiteral("level")});
    EXPECT_EQ(variables.value(QStringLiteral("level")), Variable::simpleValue(2.5));

    // Once the form is gone, the fields taken over last time stay in force.
    Inspector::typeSelector(filter)->setCurrentIndex(OverY);
    form.reset();
    variables.clear();
    filter.apply(TestGrids::small(), variables);
    EXPECT_EQ(variables.value(QStringLiteral("level")), Variable::simpleValue(2.5));
}

// Random axes (unsorted) and z values spread over six decades, so that the order of
// summation shows in the last bits.
DataGrid randomGrid(unsigned seed, int nx, int ny)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_real_distribution<double> decade(-3.0, 3.0);
    QVector<double> xs(nx);
    QVector<double> ys(ny);
    QVector<double> zs(qsizetype(nx) * ny);
    for (double& x : xs)
        x = unit(engine);
    for (double& y : ys)
        y = unit(engine);
    for (double& z : zs)
        z = mantissa(engine) * std::pow(10.0, decade(engine));
    return DataGrid(xs, ys, zs);
}

TEST(AveragingTest, agreesBitForBitWithTheReferenceWalk)
{
    struct Shape
    {
        int nx;
        int ny;
    };
    const Shape shapes[] = {{37, 23}, {1, 40}, {40, 1}, {64, 64}, {211, 157}};
    const char* ranges[] = {
        "1",
        "(x > 0.3) * (y < 0.6)",        // separable
        "x*x + y*y < 0.5",              // not separable
        "(z > 0) * (abs(x - y) < 0.4)", // depends on the data
    };
    const char* values[] = {"z", "z*x - y/3", "sin(z) + x*y"};

    unsigned seed = 1;
    for (const Shape& shape : shapes) {
        const DataGrid grid = randomGrid(seed++, shape.nx, shape.ny);
        for (const char* range : ranges) {
            for (const char* value : values) {
                for (int type : {OverX, OverY, Single}) {
                    SCOPED_TRACE(testing::Message()
                                 << shape.nx << "x" << shape.ny << " range " << range << " value "
                                 << value << " type " << type);
                    RangeVariableFilter filter;
                    setUp(filter, range, value, type);
                    const Variable expected = ReferenceAveraging::average(
                        grid, type, ReferenceAveraging::expression(range),
                        ReferenceAveraging::expression(value));
                    EXPECT_EQ(applied(filter, grid), expected);
                }
            }
        }
    }
}

TEST(AveragingTest, agreesWithPlainArithmetic)
{
    // The same comparison without any parser in the yardstick.
    const auto range = [](double x, double y, double) { return double(x > 0.3) * double(y < 0.6); };
    const auto value = [](double, double, double z) { return z; };
    for (unsigned seed : {11u, 12u}) {
        const DataGrid grid = randomGrid(seed, 90, 70);
        for (int type : {OverX, OverY, Single}) {
            SCOPED_TRACE(type);
            RangeVariableFilter filter;
            setUp(filter, "(x > 0.3) * (y < 0.6)", "z", type);
            EXPECT_EQ(applied(filter, grid), ReferenceAveraging::average(grid, type, range, value));
        }
    }
}

} // namespace
