// The host's data grid and variable values.

#include "datagrid.h"

#include "variable.h"
#include "variablemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// x = {1, 2, 3}, y = {10, 20}; z(i, j) = 100 * j + i, stored x fastest.
DataGrid smallGrid()
{
    return DataGrid({1, 2, 3}, {10, 20}, {0, 1, 2, 100, 101, 102});
}

TEST(DataGridTest, valueClampsEachIndexIntoItsAxis)
{
    const DataGrid grid = smallGrid();
    struct Row
    {
        int x, y;
        double expected;
    } rows[] = {
        {0, 0, 0},   {2, 0, 2},   {1, 1, 101},
        {-1, 0, 0},  {3, 0, 2},   {-5, 7, 100},
        {99, -3, 2}, {2, 1, 102}, {INT32_MIN, INT32_MAX, 100},
    };
    for (const Row& r : rows)
        EXPECT_EQ(grid.value(r.x, r.y), r.expected) << "value(" << r.x << ", " << r.y << ")";
    EXPECT_EQ(grid.xValues(), QVector<double>({1, 2, 3}));
    EXPECT_EQ(grid.yValues(), QVector<double>({10, 20}));
}

TEST(DataGridTest, refusesZOfTheWrongSize)
{
    try {
        DataGrid({1, 2, 3}, {10, 20}, {1, 2, 3, 4, 5});
        FAIL() << "a grid with 5 z values for 3 x 2 points was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(),
                     "data grid: 5 z values given for 3 x values by 2 y values (expected 6)");
    }
    EXPECT_NO_THROW(DataGrid({}, {1, 2}, {}));
    EXPECT_THROW(DataGrid({}, {1, 2}, {0}), std::invalid_argument);
}

TEST(DataGridTest, viewReadsOutsideMemoryWithoutCopyingIt)
{
    std::vector<double> z = {0, 1, 2, 100, 101, 102};
    const DataGrid grid = DataGrid::view({1, 2, 3}, {10, 20}, z.data());
    EXPECT_EQ(grid.zData(), z.data());
    const DataGrid copy = grid; // copies view the same memory
    EXPECT_EQ(copy.zData(), z.data());
    EXPECT_EQ(grid.value(2, 1), 102);
    z[5] = 7; // the grid reads the memory as it is now
    EXPECT_EQ(copy.value(2, 1), 7);
    EXPECT_EQ(grid.zValues().size(), 6);

    EXPECT_NO_THROW(DataGrid::view({}, {1, 2}, nullptr));
    EXPECT_THROW(DataGrid::view({1}, {1, 2}, nullptr), std::invalid_argument);
}

TEST(DataGridTest, emptyAxesGiveNoValue)
{
    const DataGrid grid({}, {1, 2}, {});
    EXPECT_EQ(grid.xCount(), 0);
    EXPECT_EQ(grid.yCount(), 2);
    EXPECT_TRUE(std::isnan(grid.value(0, 0)));
}

TEST(VariableTest, kindsValuesAndEquality)
{
    const Variable single = Variable::simpleValue(2.5);
    EXPECT_EQ(single.kind(), Variable::Single);
    EXPECT_EQ(single.values(), QVector<double>({2.5}));
    EXPECT_EQ(Variable::row({1, 2}).kind(), Variable::Row);
    EXPECT_EQ(Variable::col({1, 2}).kind(), Variable::Col);
    EXPECT_NE(Variable::row({1, 2}), Variable::col({1, 2}));
    EXPECT_NE(Variable::simpleValue(0.0), Variable::simpleValue(-0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Variable::simpleValue(nan), Variable::simpleValue(nan));
    EXPECT_EQ(Variable::row({}), Variable::row({}));
}

TEST(VariableTest, insertingAnEqualNameReplacesTheValue)
{
    VariableMap table;
    table.insert(QStringLiteral("a"), Variable::simpleValue(1));
    table.insert(QStringLiteral("b"), Variable::row({1, 2}));
    table.insert(QStringLiteral("a"), Variable::col({3}));
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.value(QStringLiteral("a")), Variable::col({3}));
    EXPECT_EQ(table.value(QStringLiteral("b")), Variable::row({1, 2}));
}

} // namespace
