// The averaging run that evaluates each expression only as often as its result can
// change: the same variables and the same errors as the plain per-point walk, on random
// grids and a table of expressions; evaluation counts; assignments in the plain order.

#include "averagingrun.h"

#include "datagrid.h"
#include "evaluationcounter.h"
#include "expressionlanguage.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "referenceaveraging.h"
#include "slicesums.h"
#include "variable.h"
#include "variablemap.h"
#include "variableprinting.h"

#include <QString>
#include <QVector>

#include <gtest/gtest.h>
#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace {

using Inspector = RangeVariableFilterInspector;

constexpr int OverX = RangeVariableFilter::AveragedOverX;
constexpr int OverY = RangeVariableFilter::AveragedOverY;
constexpr int Single = RangeVariableFilter::SingleValue;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

constexpr auto setUp = &EvaluationCounter::setUp;

// What a run gives: the variable, or the parser error it raised.
struct Outcome
{
    std::optional<Variable> variable;
    int code = -1;
    std::string message;
    std::string token;
    int position = -1;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    if (outcome.variable)
        PrintTo(*outcome.variable, out);
    else
        *out << "error " << outcome.code << " \"" << outcome.message << "\" at "
             << outcome.position;
}

// The same kind and the same bits in every value, except that any NaN equals any NaN:
// where two NaNs of different bits meet in one addition or multiplication (a NaN of z
// and the one that inf - inf makes), C++ leaves open which of them the result carries,
// and the compiler picks differently for different code, for this walk and that one.
bool sameBits(const std::optional<Variable>& a, const std::optional<Variable>& b)
{
    if (!a || !b)
        return !a && !b;
    if (a->kind() != b->kind() || a->values().size() != b->values().size())
        return false;
    for (qsizetype i = 0; i < a->values().size(); ++i) {
        const double u = a->values()[i];
        const double v = b->values()[i];
        if (u != u && v != v)
            continue;
        if (std::memcmp(&u, &v, sizeof u) != 0)
            return false;
    }
    return true;
}

bool operator==(const Outcome& a, const Outcome& b)
{
    return sameBits(a.variable, b.variable) && a.code == b.code && a.message == b.message &&
           a.token == b.token && a.position == b.position;
}

template <typename Run> Outcome outcomeOf(Run run)
{
    Outcome outcome;
    try {
        outcome.variable = run();
    } catch (const mu::ParserError& error) {
        outcome.code = error.GetCode();
        outcome.message = error.GetMsg();
        outcome.token = error.GetToken();
        outcome.position = error.GetPos();
    }
    return outcome;
}

Outcome filterOutcome(RangeVariableFilter& filter, const DataGrid& grid)
{
    return outcomeOf([&] {
        VariableMap variables;
        filter.apply(grid, variables);
        return variables.value(Inspector::variableName(filter));
    });
}

// z mostly in [0, 1) with NaN, -0 and infinities.
QVector<double> randomZ(std::mt19937& random, int count)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> special(0, 19);
    QVector<double> z;
    for (int k = 0; k < count; ++k) {
        switch (special(random)) {
        case 0:
            z.append(NaN);
            break;
        case 1:
            z.append(-0.0);
            break;
        case 2:
            z.append(-Inf);
            break;
        case 3:
            z.append(Inf);
            break;
        default:
            z.append(unit(random));
        }
    }
    return z;
}

// Axes of a few values with repeats.
DataGrid randomGrid(std::mt19937& random)
{
    std::uniform_int_distribution<int> size(0, 9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> special(0, 19);
    auto axis = [&](int n) {
        QVector<double> values;
        for (int i = 0; i < n; ++i)
            values.append(special(random) == 0 && i > 0 ? values.last() : unit(random));
        return values;
    };
    const int nx = size(random);
    const int ny = size(random);
    return DataGrid(axis(nx), axis(ny), randomZ(random, nx * ny));
}

// Axes whose values lie alternately below and above 0.5, so that "x > 0.5" selects every
// second x (gathered from apart) and "x < 0.5 and y < 0.5" a quarter of the points.
DataGrid alternatingGrid(std::mt19937& random, int nx, int ny)
{
    std::uniform_real_distribution<double> unit(0.0, 0.5);
    auto axis = [&](int n) {
        QVector<double> values;
        for (int i = 0; i < n; ++i)
            values.append(unit(random) + (i % 2 == 0 ? 0.0 : 0.5) + 1e-9);
        return values;
    };
    const QVector<double> xs = axis(nx);
    const QVector<double> ys = axis(ny);
    return DataGrid(xs, ys, randomZ(random, nx * ny));
}

struct ExpressionCase
{
    const char* range;
    const char* value;
    const char* why;
};

// Every dependence of the range (none, x, y, z, both axes) against every dependence of
// the value, with NaN results and malformed expressions on either side.
const ExpressionCase expressionCases[] = {
    {"1", "z", "constant range, value read from the grid"},
    {"0", "z", "constant range that selects nothing"},
    {"0", "x >", "nothing selected: a malformed value raises nothing"},
    {"x > 0.3", "z", "range on x"},
    {"x > 0.2 and x < 0.7", "z", "range on x selecting a band, as the default"},
    {"y > 0.1 or z > 0.9", "z", "word operator over y and z"},
    {"y < 0.5", "z", "range on y"},
    {"z > 0.5", "z", "range on z"},
    {"x + y > 0.8", "z", "range on both axes"},
    {"sqrt(x - 0.5)", "z", "NaN range selects"},
    {"z != z", "x", "range true only where z is NaN"},
    {"z - 0.5", "x", "negative range on z selects"},
    {"sqrt(z - 0.5)", "y", "NaN range on z selects"},
    {"1", "x", "value on x"},
    {"x < 0.6", "y * 2", "value on y"},
    {"y > 0.2", "sin(x) + y", "value on both axes"},
    {"x > 0.1", "2.5", "constant value"},
    {"y > 0.3", "0.1", "constant value whose repeated sum differs from a product"},
    {"1", "0/0", "constant NaN value"},
    {"y < 0.7", "sqrt(y - 0.5)", "value NaN on some rows"},
    {"z < 0.9", "z * x - y", "value on everything"},
    {"1", "-z", "negated z is not the identity"},
    {"x >", "z", "malformed range raises on a grid with points"},
    {"", "z", "empty range"},
    {"q > 1", "z", "undefined name in the range"},
    {"x > 0.5", "x >", "malformed value raises once a point is selected"},
    {"x && 1", "z", "operator that raises at every evaluation"},
    {"y > 0.5", "2 ^ x && 1", "value operator that raises at every evaluation"},
    {"y > 0.5", "undefined + 1", "undefined name in the value"},
    {"x > 0.3", "", "empty value"},
    {"z != z or x > 0.5", "sqrt(x - 0.5) + z", "NaNs of both signs in one sum"},
    {"x > 0.5", "z * z", "value on z at every second x"},
    {"1", "z * z", "value one operation on z over whole rows, added where computed"},
    {"y < 0.5", "1 / z", "one operation on z, the number on the left, on some rows"},
    {"y > 0.2 and y < 0.9", "z - 0.25", "band of y, one operation on z with a number"},
    {"(x - 0.5) * 1e10 xor y * 5", "z + z", "word operator on operands out of 32-bit range"},
    {"(z * 4) and (x * 3)", "z", "word operator on z, NaN and infinities included"},
    {"x < 0.5 and y < 0.5", "log10(z)", "range on both axes, value a function of z"},
    {"-z > -0.5", "max(z, x, y)", "negated z; a function of any number of arguments"},
    {"1", "if(z > 0.5, x, y) + gauss(z, 1, 0.5, x)", "functions of three and four arguments"},
    {"y > 0.5", "x ^ 2 - y / 3", "power and division on both axes"},
    {"0 <= z", "z", "comparison with the number on the left, true at -0"},
    {"y != x - z", "z", "comparison of a row's y with the points"},
    {"z == z", "z", "equality, false where z is NaN"},
    {"z <= 0.5", "z", "comparison made where z is added, slices of either kind"},
    {"0.5 < z", "z", "comparison made where added, the number on the left"},
    {"z >= x - y", "z", "comparison made where added, an operand per point"},
    {"x > 0.2 and x < 0.7 and z == z", "z", "band of x and a point part, the NaN guard"},
    {"y > 0.3 and z > 0.4", "x * y", "rows of y and a point part"},
    {"1 and z > 0.5", "z", "constant left of a point part"},
    {"0 and z > 0.5", "z", "constant zero left of a point part: nothing selected"},
    {"x * 3 and z * 4", "z", "and of the bits: a left side that is not 0 may still give 0"},
    {"sqrt(x - 0.5) and z > 0.2", "z", "NaN left of a point part selects where the right does"},
};

// The run's additions for every instruction set it may use here (SSE2 everywhere, AVX2
// where the processor has it), each test going through all of them; the one in use is
// restored afterwards.
class EachInstructionSet
{
public:
    EachInstructionSet() : m_before(SliceSums::instructionSetInUse()) {}
    ~EachInstructionSet() { SliceSums::useInstructionSet(m_before); }

    template <typename Run> void run(Run body)
    {
        for (const auto set : {SliceSums::InstructionSet::Avx2, SliceSums::InstructionSet::Sse2}) {
            if (!SliceSums::useInstructionSet(set))
                continue;
            SCOPED_TRACE(testing::Message() << "instruction set " << SliceSums::instructionSet());
            body();
        }
    }

private:
    SliceSums::InstructionSet m_before;
};

// Randomised grids against the plain walk of the reference: identical variables (to
// the bit) and identical errors, for every variable type.
TEST(AveragingRunTest, sameOutcomeAsThePlainWalk)
{
    EachInstructionSet().run([&] {
        std::mt19937 random(20240611);
        for (int g = 0; g < 40; ++g) {
            const DataGrid grid = randomGrid(random);
            for (const ExpressionCase& c : expressionCases) {
                for (int type : {OverX, OverY, Single}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.why << ": range \"" << c.range << "\", value \"" << c.value
                                 << "\", type " << type << ", grid " << grid.xCount() << " x "
                                 << grid.yCount() << " (#" << g << ")");
                    RangeVariableFilter filter;
                    setUp(filter, c.range, c.value, type);
                    const Outcome expected = outcomeOf([&] {
                        return ReferenceAveraging::average(grid, type,
                                                           ReferenceAveraging::expression(c.range),
                                                           ReferenceAveraging::expression(c.value));
                    });
                    EXPECT_EQ(filterOutcome(filter, grid), expected);
                }
            }
        }
    });
}

// The same on grids whose rows and columns end just before, at and just after the
// boundaries of the run's blocks of points and of its groups of rows, one-row and
// one-column grids among them.
TEST(AveragingRunTest, sameOutcomeAsThePlainWalkAroundBlockBoundaries)
{
    EachInstructionSet().run([&] {
        constexpr int b = AveragingRun::blockSize;
        constexpr int g = AveragingRun::rowsAtOnce;
        const std::pair<int, int> sizes[] = {
            {b - 1, 3},     {b, 1},     {b + 1, g + 1},     {b + 2, 2},
            {2 * b - 2, 1}, {2 * b, g}, {2 * b + 2, g - 1}, {1, b - 1},
            {1, b},         {1, b + 1}, {3, b + 2},         {g, 2 * g + 1},
        };
        std::mt19937 random(20240612);
        for (const auto& size : sizes) {
            const DataGrid grid = alternatingGrid(random, size.first, size.second);
            for (const ExpressionCase& c : expressionCases) {
                for (int type : {OverX, OverY, Single}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.why << ": range \"" << c.range << "\", value \"" << c.value
                                 << "\", type " << type << ", grid " << grid.xCount() << " x "
                                 << grid.yCount());
                    RangeVariableFilter filter;
                    setUp(filter, c.range, c.value, type);
                    const Outcome expected = outcomeOf([&] {
                        return ReferenceAveraging::average(grid, type,
                                                           ReferenceAveraging::expression(c.range),
                                                           ReferenceAveraging::expression(c.value));
                    });
                    EXPECT_EQ(filterOutcome(filter, grid), expected);
                }
            }
        }
    });
}

// Slices whose sum overflows although every value is finite are averaged again with scaled
// values; the run does that from the parsed forms, a few points at first. The same means as
// the plain walk's (an assignment of z to itself makes the run take it), for slices of
// either kind, separable and point ranges, and values that are not finite ending the walk
// before, at and after the first chunks.
TEST(AveragingRunTest, overflowingSlicesAsInThePlainWalk)
{
    const double big = std::numeric_limits<double>::max() / 2;
    for (int n : {3, 16, 17, 48, 49, 200}) {
        for (int notFinite : {-1, 0, 15, 16, 47, 150}) {
            QVector<double> xs;
            QVector<double> ys;
            for (int i = 0; i < n; ++i)
                xs.append(i);
            for (int j = 0; j < 4; ++j)
                ys.append(j);
            QVector<double> z;
            for (int k = 0; k < n * 4; ++k)
                z.append(k % 7 == 3 ? -big / 3 : big);
            if (notFinite >= 0 && notFinite < n) {
                z[notFinite] = NaN;               // row 0
                z[n * notFinite % (n * 4)] = Inf; // somewhere in column 0
            }
            const DataGrid grid(xs, ys, z);
            for (const char* range : {"1", "x > 1", "z > 0 or x > 0"}) {
                for (int type : {OverX, OverY, Single}) {
                    SCOPED_TRACE(testing::Message() << n << " x 4, not finite at " << notFinite
                                                    << ", range " << range << ", type " << type);
                    RangeVariableFilter walked;
                    setUp(walked, range, "(z = z)", type);
                    RangeVariableFilter run;
                    setUp(run, range, "z * 1", type);
                    EXPECT_EQ(filterOutcome(run, grid), filterOutcome(walked, grid));
                }
            }
        }
    }
}

// The scratch doubles hold what the plain walk leaves in them, and both parsers stay
// bound to them.
TEST(AveragingRunTest, leavesTheLastPointBound)
{
    struct Case
    {
        QVector<double> xs;
        QVector<double> ys;
        int type;
        double x, y, z;
    };
    const double unset = -7;
    const Case cases[] = {
        {{1, 2}, {10, 20}, OverX, 2, 20, 4},        {{1, 2}, {10, 20}, OverY, 2, 20, 4},
        {{1, 2}, {}, OverY, 2, unset, unset}, // slices exist, points do not
        {{1, 2}, {}, OverX, unset, unset, unset},   {{}, {10, 20}, OverX, unset, 20, unset},
        {{}, {10, 20}, OverY, unset, unset, unset},
    };
    for (const Case& c : cases) {
        for (const char* range : {"x > 1.5", "z > 2"}) {
            SCOPED_TRACE(testing::Message() << range << ", type " << c.type << ", " << c.xs.size()
                                            << " x " << c.ys.size());
            const QVector<double> z =
                c.xs.size() * c.ys.size() == 4 ? QVector<double>{1, 2, 3, 4} : QVector<double>{};
            RangeVariableFilter filter;
            setUp(filter, range, "z", c.type);
            Inspector::currentX(filter) = unset;
            Inspector::currentY(filter) = unset;
            Inspector::currentZ(filter) = unset;
            VariableMap variables;
            filter.apply(DataGrid(c.xs, c.ys, z), variables);
            EXPECT_EQ(Inspector::currentX(filter), c.x);
            EXPECT_EQ(Inspector::currentY(filter), c.y);
            EXPECT_EQ(Inspector::currentZ(filter), c.z);

            Inspector::currentX(filter) = 3;
            Inspector::currentY(filter) = 5;
            Inspector::currentZ(filter) = 7;
            for (mu::Parser* parser :
                 {&Inspector::rangeParser(filter), &Inspector::valueParser(filter)}) {
                parser->SetExpr("x + 10 * y + 100 * z");
                EXPECT_EQ(parser->Eval(), 753);
            }
        }
    }
}

// The threads of this process, counted where the expressions are evaluated: a run that
// evaluated over several threads (as the parser's own bulk mode does) would show more
// there than before the run.
int threadCount()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// One filter applied again and again, its expressions and its parsers' functions changed
// between the runs: every run as the plain walk of what the filter holds then, also after
// an error, though the parsers keep their parsed forms from run to run.
double selectAll(double)
{
    return 1;
}

double selectNone(double)
{
    return 0;
}

TEST(AveragingRunTest, reappliedFilterFollowsEveryChange)
{
    std::mt19937 random(20261224);
    const DataGrid grid = alternatingGrid(random, 5, 4);
    const std::pair<const char*, const char*> steps[] = {
        {"x > 0.5", "z"},     {"x > 0.5", "z"},   {"y < 0.5", "z * z"}, {"x >", "z"},
        {"y < 0.5", "z * z"}, {"y < 0.5", "x >"}, {"y < 0.5", "x"},     {"1", "x"},
    };
    for (int type : {OverX, OverY, Single}) {
        RangeVariableFilter filter;
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << "range \"" << step.first << "\", value \""
                                            << step.second << "\", type " << type);
            setUp(filter, step.first, step.second, type);
            const Outcome expected = outcomeOf([&] {
                return ReferenceAveraging::average(grid, type,
                                                   ReferenceAveraging::expression(step.first),
                                                   ReferenceAveraging::expression(step.second));
            });
            EXPECT_EQ(filterOutcome(filter, grid), expected);
            EXPECT_EQ(filterOutcome(filter, grid), expected) << "applied again";
        }
        // A function defined anew between two runs is the one called.
        setUp(filter, "pick(x) > 0", "z", type);
        Inspector::rangeParser(filter).DefineFun("pick", selectAll);
        const Outcome all = filterOutcome(filter, grid);
        Inspector::rangeParser(filter).DefineFun("pick", selectNone);
        const Outcome none = filterOutcome(filter, grid);
        setUp(filter, "1", "z", type);
        EXPECT_EQ(all, filterOutcome(filter, grid));
        setUp(filter, "0", "z", type);
        EXPECT_EQ(none, filterOutcome(filter, grid));
    }
}

int mostThreadsSeen = 0;

double noteThreads(double v)
{
    mostThreadsSeen = std::max(mostThreadsSeen, threadCount());
    return v;
}

TEST(AveragingRunTest, startsNoThread)
{
    const int before = threadCount();
    QVector<double> xs;
    QVector<double> ys;
    for (int i = 0; i < 100; ++i)
        xs.append(i);
    for (int j = 0; j < 20; ++j)
        ys.append(j);
    QVector<double> z(xs.size() * ys.size(), 0.5);
    const DataGrid grid(xs, ys, z);
    for (const char* range : {"noteThreads(z) > 0", "noteThreads(x) > 10"}) {
        for (int type : {OverX, OverY}) {
            RangeVariableFilter filter;
            Inspector::rangeParser(filter).DefineFun("noteThreads", noteThreads);
            Inspector::valueParser(filter).DefineFun("noteThreads", noteThreads);
            setUp(filter, range, "noteThreads(z) * x", type);
            mostThreadsSeen = 0;
            VariableMap variables;
            filter.apply(grid, variables);
            EXPECT_EQ(mostThreadsSeen, before) << range << ", type " << type;
        }
    }
}

// How often each expression is evaluated on a 5 x 3 grid whose range selects x 3, 4, 5
// (9 points), whatever the variable type. The counting functions are pure in value and
// declared optimisable, so the run may keep their results.
TEST(AveragingRunTest, evaluatesOnlyAsOftenAsTheResultCanChange)
{
    struct Case
    {
        const char* range;
        const char* value;
        int rangeCalls;
        int valueCalls;
    };
    const Case cases[] = {
        {"countRange(x) > 2", "countValue(z)", 5, 9},       // range once per x value
        {"countRange(y) > 0", "countValue(x)", 3, 5},       // range once per y, value per x
        {"countRange(z) > 2", "countValue(y)", 15, 3},      // range per point, value per y
        {"countRange(x + y) > 3", "countValue(z)", 15, 12}, // both axes: per point
        {"countRange(x) > 2", "countValue(x * y)", 5, 9},   // value per selected point
        {"countRange(x) > 9", "countValue(z)", 5, 0},       // nothing selected
        // A point part after "and" only where the band selects: x 3 and 4 in 3 rows, and
        // the parser's evaluation at the first point.
        {"x > 2 and x < 5 and countRange(z) > 0", "countValue(z)", 7, 6},
    };
    // z = x, so "z > 2" selects the same points as "x > 2".
    const DataGrid grid({1, 2, 3, 4, 5}, {1, 2, 3}, {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5});
    for (const Case& c : cases) {
        for (int type : {OverX, OverY, Single}) {
            SCOPED_TRACE(testing::Message() << c.range << ", " << c.value << ", type " << type);
            RangeVariableFilter filter;
            EvaluationCounter::install(filter, true);
            setUp(filter, c.range, c.value, type);
            VariableMap variables;
            filter.apply(grid, variables);
            EXPECT_EQ(EvaluationCounter::rangeCalls, c.rangeCalls);
            EXPECT_EQ(EvaluationCounter::valueCalls, c.valueCalls);
        }
    }
}

// An assignment writes the doubles that later evaluations read: the outer variable
// keeps an assigned value to the end of its slice, the inner one and z are set anew
// at each point. Worked by hand on x 1, 2; y 10, 20; z 1, 2, 3, 4.
TEST(AveragingRunTest, assignmentsActInThePlainOrder)
{
    struct Case
    {
        const char* range;
        const char* value;
        int type;
        Variable expected;
    };
    const Case cases[] = {
        // Slices per y: y counts up within each slice (11, 12 and 21, 22).
        {"1", "y = y + 1", OverX, Variable::row({11.5, 21.5})},
        // Slices per x: the range multiplies x at each point, the value reads it.
        {"(x = x * 10) > 0", "x", OverY, Variable::col({55, 110})},
        // The value lowers y, so the range still selects the second point of the first
        // slice: 0 and -10.
        {"y < 15", "y = y - 10", Single, Variable::simpleValue(-5)},
        // z is set anew at every point, so the value sees the range's doubling of the
        // same point only: nothing in the first slice, 6 and 8 in the second.
        {"(z = z * 2) > 4", "z", OverX, Variable::row({0, 7})},
    };
    const DataGrid grid({1, 2}, {10, 20}, {1, 2, 3, 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << ", " << c.value);
        RangeVariableFilter filter;
        setUp(filter, c.range, c.value, c.type);
        VariableMap variables;
        filter.apply(grid, variables);
        EXPECT_EQ(variables.value(Inspector::variableName(filter)), c.expected);
    }
}

// The NaN values a run counts per row, which the host's NaN check takes instead of a
// probe: on random grids, around block and row-group boundaries and on grids of whole
// groups of rows (where a comparison is made as z is added), every row's count is that
// of the reference's walk over its selected points; none for slices per x or the plain
// walk.
TEST(AveragingRunTest, countsEachRowsNanValuesAsThePlainWalk)
{
    EachInstructionSet().run([&] {
        std::mt19937 random(20240613);
        std::vector<DataGrid> grids;
        for (int g = 0; g < 20; ++g)
            grids.push_back(randomGrid(random));
        constexpr int b = AveragingRun::blockSize;
        constexpr int rows = AveragingRun::rowsAtOnce;
        for (const auto& size : {std::pair<int, int>{b + 1, rows + 1}, {2 * b, rows}, {3, b + 2}})
            grids.push_back(alternatingGrid(random, size.first, size.second));
        for (const DataGrid& grid : grids) {
            for (const ExpressionCase& c : expressionCases) {
                for (const bool perX : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.why << ": range \"" << c.range << "\", value \"" << c.value
                                 << "\", " << (perX ? "per x" : "per y") << ", grid "
                                 << grid.xCount() << " x " << grid.yCount());
                    double x = 0;
                    double y = 0;
                    double z = 0;
                    mu::Parser rangeParser;
                    mu::Parser valueParser;
                    for (mu::Parser* parser : {&rangeParser, &valueParser}) {
                        ExpressionLanguage::configure(*parser);
                        parser->DefineVar("x", &x);
                        parser->DefineVar("y", &y);
                        parser->DefineVar("z", &z);
                    }
                    rangeParser.SetExpr(c.range);
                    valueParser.SetExpr(c.value);
                    AveragingRun run(rangeParser, valueParser, x, y, z);
                    AveragingRun::Slices slices;
                    try {
                        slices = run.run(grid, perX);
                    } catch (const mu::ParserError&) {
                        continue;
                    }
                    if (perX || run.walkedEveryPoint()) {
                        EXPECT_TRUE(slices.nanCounts.isEmpty());
                        continue;
                    }
                    const auto range = ReferenceAveraging::expression(c.range);
                    const auto value = ReferenceAveraging::expression(c.value);
                    QVector<qint32> expected(grid.yCount(), 0);
                    for (int j = 0; j < grid.yCount(); ++j) {
                        for (int i = 0; i < grid.xCount(); ++i) {
                            const double xi = grid.xValues()[i];
                            const double yj = grid.yValues()[j];
                            const double zij = grid.value(i, j);
                            if (range(xi, yj, zij) != 0 && std::isnan(value(xi, yj, zij)))
                                ++expected[j];
                        }
                    }
                    EXPECT_EQ(slices.nanCounts, expected);
                }
            }
        }
    });
}

// The run's choice of walk: the cheap plan only where it cannot be told apart.
TEST(AveragingRunTest, walksEveryPointWhereOrderMatters)
{
    struct Case
    {
        const char* range;
        const char* value;
        bool everyPoint;
    };
    const Case cases[] = {
        {"x > 1", "z", false},          {"z > 1", "z * y", false}, {"(x = 1) > 0", "z", true},
        {"1", "y = 2", true},           {"x >", "z", true},        {"1", "undefined", true},
        {"volatile(x) > 0", "z", true},
    };
    const DataGrid grid({1, 2}, {10, 20}, {1, 2, 3, 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << ", " << c.value);
        double x = 0;
        double y = 0;
        double z = 0;
        mu::Parser range;
        mu::Parser value;
        range.DefineFun("volatile", EvaluationCounter::countRange, false);
        for (mu::Parser* parser : {&range, &value}) {
            parser->DefineVar("x", &x);
            parser->DefineVar("y", &y);
            parser->DefineVar("z", &z);
        }
        range.SetExpr(c.range);
        value.SetExpr(c.value);
        AveragingRun run(range, value, x, y, z);
        try {
            run.run(grid, false);
        } catch (const mu::ParserError&) {
        }
        EXPECT_EQ(run.walkedEveryPoint(), c.everyPoint);
    }
}

} // namespace
