// BlockKernel and CompiledExpression: a parsed expression over blocks of points and point
// by point, to the bit against the parser's own evaluation, where the expression tables
// of the language (tests/plugin) do not reach: uniform operands, "&&" and "||", the
// per-point mode of assignments, the edges of a block, and what is refused.

#include "blockkernel.h"

#include "compiledexpression.h"
#include "expressionlanguage.h"

#include <gtest/gtest.h>
#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Operand = BlockKernel::Operand;
constexpr int blockSize = BlockKernel::blockSize;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

bool same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A parser with x, y, z and a variable c bound, of the language or a plain one; the
// kernel's inputs are x, y, z and c in this order.
struct Fixture
{
    explicit Fixture(const std::string& expression, bool language = true)
    {
        if (language)
            ExpressionLanguage::configure(parser);
        else
            parser.EnableOptimizer(false);
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.DefineVar("z", &z);
        parser.DefineVar("c", &c);
        parser.SetExpr(expression);
        parser.GetUsedVar(); // parses
    }
    std::vector<double*> inputs() { return {&x, &y, &z, &c}; }

    mu::Parser parser;
    double x = 0, y = 0, z = 0, c = 0;
};

// Point k of the values a block test runs over: every kind of double, NaN and the
// infinities included, and y the same at every point (a row).
double xAt(int k)
{
    const double special[] = {0.0, -0.0, nan, inf, -inf, 1e308, -2.5, 3e-320};
    return k % 11 == 3 ? special[(k / 11) % 8] : 0.37 * k - 150;
}
double zAt(int k)
{
    return k % 13 == 5 ? nan : std::sin(0.01 * k) * 40;
}
const double rowY = 2.5;
const double columnC = -0.75;

const char* const blockExpressions[] = {
    "z",
    "x * 2 + z / 3 - y",
    "(x > 0 and z < 1) + (x xor 3) - (z or y)",
    "sin(x) + min(x, z, y, c) - sum(x, z) + gauss(x, z, y, 1)",
    "y * c + 1", // uniform at every point of a row
    "if(x > z, x, z) ^ 2",
    "x < y == (z >= c) != (x <= z)",
    "-(x) / -0 + abs(z) - rint(x)",
};

// The parser's result and the kernel's at @p count points, a block at a time as the
// runs cut a row, y and c uniform.
void expectBlocksMatchThePointWalk(Fixture& f, BlockKernel& kernel, int count)
{
    const std::size_t size = std::size_t(count);
    std::vector<double> xs(size), zs(size), expected(size);
    for (int k = 0; k < count; ++k) {
        xs[std::size_t(k)] = f.x = xAt(k);
        zs[std::size_t(k)] = f.z = zAt(k);
        f.y = rowY;
        f.c = columnC;
        expected[std::size_t(k)] = f.parser.Eval();
    }
    std::vector<double> out(blockSize);
    for (int k0 = 0; k0 < count; k0 += blockSize) {
        const int n = std::min(blockSize, count - k0);
        const Operand inputs[4] = {Operand::of(xs.data() + k0), Operand::all(rowY),
                                   Operand::of(zs.data() + k0), Operand::all(columnC)};
        // Into a buffer of the caller's, and into the kernel's own.
        for (double* target : {out.data(), static_cast<double*>(nullptr)}) {
            const Operand result = kernel.evaluate(inputs, n, target);
            for (int k = 0; k < n; ++k)
                ASSERT_TRUE(same(result.at(k), expected[std::size_t(k0 + k)]))
                    << "point " << k0 + k << " of " << count << ": " << result.at(k) << " against "
                    << expected[std::size_t(k0 + k)];
        }
    }
}

TEST(BlockKernelTest, blocksGiveTheParsersDoublesAtEveryBlockEdge)
{
    for (const char* expression : blockExpressions) {
        SCOPED_TRACE(expression);
        Fixture f(expression);
        BlockKernel kernel;
        ASSERT_TRUE(kernel.compile(f.parser, f.inputs()));
        EXPECT_FALSE(kernel.expression().assigns());
        for (int count : {1, blockSize - 1, blockSize, blockSize + 1})
            expectBlocksMatchThePointWalk(f, kernel, count);
    }
}

TEST(BlockKernelTest, uniformOperandsGiveAUniformResultComputedOnce)
{
    Fixture f("y * c + sin(y) - max(c, 2)");
    BlockKernel kernel;
    ASSERT_TRUE(kernel.compile(f.parser, f.inputs()));
    f.y = rowY;
    f.c = columnC;
    const double expected = f.parser.Eval();
    const double xs[3] = {1, 2, 3};
    const Operand inputs[4] = {Operand::of(xs), Operand::all(rowY), Operand::of(xs),
                               Operand::all(columnC)};
    std::vector<double> out(3, 99.0);
    const Operand result = kernel.evaluate(inputs, 3, out.data());
    EXPECT_EQ(result.data, nullptr); // one value, not spread over the points
    EXPECT_TRUE(same(result.uniform, expected));
    EXPECT_EQ(out, std::vector<double>(3, 99.0));

    // One uniform operand beside an array: the array's shape wins.
    Fixture g("x + y");
    ASSERT_TRUE(kernel.compile(g.parser, g.inputs()));
    const Operand mixed = kernel.evaluate(inputs, 3);
    ASSERT_NE(mixed.data, nullptr);
    EXPECT_EQ(std::vector<double>(mixed.data, mixed.data + 3),
              (std::vector<double>{1 + rowY, 2 + rowY, 3 + rowY}));
    // The expression that is an input alone is that input's own array.
    Fixture h("x");
    ASSERT_TRUE(kernel.compile(h.parser, h.inputs()));
    EXPECT_TRUE(kernel.expression().isInput(0));
    EXPECT_EQ(kernel.evaluate(inputs, 3).data, xs);
}

TEST(BlockKernelTest, logicalAndAndOrRunInBlocks)
{
    // A plain parser's built-in "&&" and "||" (the language refuses them).
    for (const char* expression : {"x > 1 && z < 3 || y == 2", "(x || z) && (z || 0)", "x && 0"}) {
        SCOPED_TRACE(expression);
        Fixture f(expression, false);
        BlockKernel kernel;
        ASSERT_TRUE(kernel.compile(f.parser, f.inputs()));
        for (int count : {1, blockSize + 1})
            expectBlocksMatchThePointWalk(f, kernel, count);
    }
}

TEST(BlockKernelTest, assignmentsRunPointByPointOnTheBoundDoubles)
{
    struct Row
    {
        const char* expression;
        double x, y, z;
    };
    const Row rows[] = {
        {"(x = 3) + x", 0, 0, 0},
        {"z = z * 2 + y", 1, 2, 3},
        {"(y = x + 1) * (x = y) + x", 5, 0, 0},
        {"x = 1 and 3", 5, 0, 0},
        {"c = x > y", 1, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        Fixture parsed(row.expression);
        Fixture kerneled(row.expression);
        BlockKernel kernel;
        ASSERT_TRUE(kernel.compile(kerneled.parser, kerneled.inputs()));
        EXPECT_TRUE(kernel.expression().assigns());
        // Twice: the second point sees what the first one stored.
        for (int point = 0; point < 2; ++point) {
            if (point == 0) {
                parsed.x = kerneled.x = row.x;
                parsed.y = kerneled.y = row.y;
                parsed.z = kerneled.z = row.z;
            }
            EXPECT_TRUE(same(kernel.evaluatePoint(), parsed.parser.Eval()));
            EXPECT_TRUE(same(kerneled.x, parsed.x));
            EXPECT_TRUE(same(kerneled.y, parsed.y));
            EXPECT_TRUE(same(kerneled.z, parsed.z));
            EXPECT_TRUE(same(kerneled.c, parsed.c));
        }
    }
}

TEST(BlockKernelTest, whatTheKernelCannotFollowIsRefused)
{
    BlockKernel kernel;
    {
        Fixture f("x, y"); // several results
        EXPECT_FALSE(kernel.compile(f.parser, f.inputs()));
        EXPECT_FALSE(kernel.isCompiled());
    }
    {
        Fixture f("x + z");
        EXPECT_FALSE(kernel.compile(f.parser, {&f.x, &f.y})); // z is no input
    }
    {
        // A function that may give a new value at each call.
        mu::Parser parser;
        ExpressionLanguage::configure(parser);
        double x = 0;
        parser.DefineVar("x", &x);
        parser.DefineFun(
            "tick", [](double v) { return v + 1; }, false);
        parser.SetExpr("tick(x) + x");
        parser.GetUsedVar();
        EXPECT_FALSE(kernel.compile(parser, {&x}));
        // The same function, defined as pure, is followed.
        parser.DefineFun(
            "tick", [](double v) { return v + 2; }, true);
        parser.GetUsedVar();
        EXPECT_TRUE(kernel.compile(parser, {&x}));
    }
    {
        // The bytecode optimizer's fused steps are not the parser's written order.
        Fixture f("2 * x + 1", false);
        f.parser.EnableOptimizer(true);
        f.parser.SetExpr("2 * x + 1");
        f.parser.GetUsedVar();
        EXPECT_FALSE(kernel.compile(f.parser, f.inputs()));
    }
    {
        // Nothing parsed yet, and a text the parser refuses.
        mu::Parser unparsed;
        ExpressionLanguage::configure(unparsed);
        unparsed.SetExpr("1 + 1");
        EXPECT_FALSE(kernel.compile(unparsed, {}));
        unparsed.SetExpr("1 +");
        EXPECT_THROW(unparsed.Eval(), mu::ParserError);
        EXPECT_FALSE(kernel.compile(unparsed, {}));
    }
}

TEST(BlockKernelTest, theStepsBeforeTheLastLeaveItsOperands)
{
    Fixture f("x * 2 < z + 1");
    BlockKernel kernel;
    ASSERT_TRUE(kernel.compile(f.parser, f.inputs()));
    const std::vector<CompiledExpression::Step>& steps = kernel.expression().steps();
    ASSERT_EQ(steps.back().opcode, CompiledExpression::Opcode::Less);
    EXPECT_EQ(kernel.expression().maximumDepth(), 3); // x * 2, then z and 1
    const double xs[2] = {1, -3};
    const double zs[2] = {0.5, 7};
    const Operand inputs[4] = {Operand::of(xs), Operand::all(0), Operand::of(zs), Operand::all(0)};
    double left[2];
    const Operand* operands = kernel.evaluateSteps(inputs, 2, steps.size() - 1, left);
    EXPECT_EQ(operands[0].data, left);
    EXPECT_EQ(std::vector<double>(left, left + 2), (std::vector<double>{2, -6}));
    EXPECT_EQ(operands[1].at(0), 1.5);
    EXPECT_EQ(operands[1].at(1), 8);
}

TEST(BlockKernelTest, anErrorOfTheFirstEvaluationNamesTheExpression)
{
    // The language's "&&" raises where it is evaluated; the parser names the expression
    // only while it parses, at its first evaluation, and so does the kernel.
    Fixture f("x + (1 && z)");
    BlockKernel kernel;
    ASSERT_TRUE(kernel.compile(f.parser, f.inputs()));
    const double values[1] = {1};
    const Operand inputs[4] = {Operand::of(values), Operand::all(0), Operand::of(values),
                               Operand::all(0)};
    try {
        kernel.evaluate(inputs, 1);
        ADD_FAILURE() << "evaluated";
    } catch (const mu::ParserError& error) {
        EXPECT_EQ(error.GetCode(), mu::ecUNEXPECTED_OPERATOR);
        EXPECT_EQ(error.GetToken(), "&&");
        EXPECT_EQ(error.GetExpr(), "x + (1 && z) ");
    }
    EXPECT_THROW(kernel.evaluatePoint(), mu::ParserError);
}

} // namespace
