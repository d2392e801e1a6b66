// The expression language of the range and value expressions, on every kind of parser the
// system makes: one set up by ExpressionLanguage::configure(), the two parsers of a real
// filter, and a copy that outlives its source.

#include "expressionlanguage.h"

#include "blockkernel.h"
#include "filterform.h"
#include "parsercopy.h"
#include "parserwidget.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "testfilters.h"

#include <QWidget>

#include <gtest/gtest.h>
#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Inspector = RangeVariableFilterInspector;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

enum class Source
{
    Configured,
    FilterRange,
    FilterValue,
    Copy
};

std::string sourceName(const ::testing::TestParamInfo<Source>& info)
{
    switch (info.param) {
    case Source::Configured:
        return "configured";
    case Source::FilterRange:
        return "filterRange";
    case Source::FilterValue:
        return "filterValue";
    case Source::Copy:
        return "copy";
    }
    return "unknown";
}

void bindXyz(mu::Parser& parser, double* x, double* y, double* z)
{
    parser.DefineVar("x", x);
    parser.DefineVar("y", y);
    parser.DefineVar("z", z);
}

// The parser that the editor of the row labelled @p label in @p form works on: the way
// to a filter's own parsers.
mu::Parser& formParser(const std::unique_ptr<QWidget>& form, const char* label)
{
    auto* editor = TestFilters::formField<ParserWidget>(form.get(), QString::fromLatin1(label));
    if (!editor || !editor->parser())
        throw std::logic_error(std::string("the form has no editor over a parser in the row ") +
                               label);
    return *editor->parser();
}

// The filter's scratch doubles show nowhere but in the filter.
void bindToScratch(mu::Parser& parser, RangeVariableFilter& filter)
{
    bindXyz(parser, &Inspector::currentX(filter), &Inspector::currentY(filter),
            &Inspector::currentZ(filter));
}

// A parser of the language with x, y and z bound, made one of the ways the system makes
// them. For a filter the variables are the filter's own doubles, bound as an averaging
// run binds them.
class LanguageParser
{
public:
    explicit LanguageParser(Source source)
    {
        switch (source) {
        case Source::Configured:
            ExpressionLanguage::configure(own);
            bindXyz(own, &ownX, &ownY, &ownZ);
            active = &own;
            x = &ownX;
            y = &ownY;
            z = &ownZ;
            break;
        case Source::FilterRange:
        case Source::FilterValue:
            form.reset(FilterForm::open(filter));
            active = &formParser(form, source == Source::FilterRange ? "Range definition"
                                                                     : "Value to average");
            bindToScratch(*active, filter);
            x = &Inspector::currentX(filter);
            y = &Inspector::currentY(filter);
            z = &Inspector::currentZ(filter);
            break;
        case Source::Copy: {
            auto original = std::make_unique<mu::Parser>();
            ExpressionLanguage::configure(*original);
            bindXyz(*original, &ownX, &ownY, &ownZ);
            copy = std::make_unique<mu::Parser>();
            ParserCopy::assign(*copy, *original);
            original.reset(); // the copy must not lean on its source
            active = copy.get();
            x = &ownX;
            y = &ownY;
            z = &ownZ;
            break;
        }
        }
    }

    mu::Parser& parser() { return *active; }
    double& xValue() { return *x; }
    double& yValue() { return *y; }
    double& zValue() { return *z; }

private:
    RangeVariableFilter filter;
    // After the filter, so destroyed before it: its editors work on the filter's parsers.
    std::unique_ptr<QWidget> form;
    mu::Parser own;
    std::unique_ptr<mu::Parser> copy;
    double ownX = 0, ownY = 0, ownZ = 0;
    mu::Parser* active = nullptr;
    double* x = nullptr;
    double* y = nullptr;
    double* z = nullptr;
};

bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// The parsed expression of @p p on the block kernel, as the averaging run uses it (x, y
// and z its inputs; x and z arrays, y one value for the row) and as the transform does
// (a table variable besides; every input an array, as across rows), at a few points at
// once; an expression that assigns point by point, each point from the same values.
// Each result must be @p expected to the bit.
void expectKernelGives(LanguageParser& p, double x, double y, double z, double expected)
{
    using Operand = BlockKernel::Operand;
    constexpr int points = 3;
    double table = 0.5;
    for (const bool transformUse : {false, true}) {
        SCOPED_TRACE(transformUse ? "transform use" : "averaging use");
        std::vector<double*> inputs{&p.xValue(), &p.yValue(), &p.zValue()};
        if (transformUse)
            inputs.push_back(&table);
        BlockKernel kernel;
        ASSERT_TRUE(kernel.compile(p.parser(), inputs));
        if (kernel.expression().assigns()) {
            for (int k = 0; k < points; ++k) {
                p.xValue() = x;
                p.yValue() = y;
                p.zValue() = z;
                const double result = kernel.evaluatePoint();
                EXPECT_TRUE(sameDouble(result, expected)) << "point " << k << " got " << result;
            }
            continue;
        }
        const std::vector<double> xs(points, x), ys(points, y), zs(points, z), ts(points, table);
        std::vector<Operand> operands{Operand::of(xs.data()), Operand::all(y),
                                      Operand::of(zs.data())};
        if (transformUse)
            operands = {Operand::of(xs.data()), Operand::of(ys.data()), Operand::of(zs.data()),
                        Operand::of(ts.data())};
        const Operand results = kernel.evaluate(operands.data(), points);
        for (int k = 0; k < points; ++k)
            EXPECT_TRUE(sameDouble(results.at(k), expected))
                << "point " << k << " got " << results.at(k);
    }
}

struct Result
{
    const char* expression;
    double x; // bound to x before the evaluation
    double expected;
};

const Result results[] = {
    // Word operators: bitwise on int32-truncated operands, below the comparisons.
    {"2 and 1", 0, 0},
    {"3 and 5", 0, 1},
    {"2 or 1", 0, 3},
    {"1 xor 1", 0, 0},
    {"6 xor 3", 0, 5},
    {"-1.5 and 1", 0, 1},
    {"0.5 or 0", 0, 0},
    {"-1 and 3", 0, 3},
    {"1 or 2 and 4", 0, 0}, // (1 or 2) and 4: equal priority, from the left
    {"1 and 2 or 4", 0, 4}, // (1 and 2) or 4
    {"1 xor 1 or 1", 0, 1}, // (1 xor 1) or 1
    {"1 < 2 and 3", 0, 1},  // (1 < 2) and 3: comparisons bind tighter
    {"2147483647.9 or 0", 0, 2147483647},
    {"-2147483648.9 or 0", 0, -2147483648.0},
    {"2147483648 or 0", 0, -2147483648.0}, // out of range
    {"-3e9 or 0", 0, -2147483648.0},
    {"x or 0", nan, -2147483648.0},
    {"x and 1", nan, 0},
    // Powers, unary minus, association.
    {"2^3^2", 0, 64},
    {"-2^2", 0, -4},
    {"-2*3", 0, -6},
    {"2*-3", 0, -6},
    {"2^-1", 0, 0.5},
    {"1 - -1", 0, 2},
    {"-(-1)", 0, 1},
    {"- _pi", 0, -3.141592653589793},
    {"-(_pi)", 0, -3.141592653589793},
    {"-x^2", 3, -9},
    {"3.288957^2", 0, 3.288957 * 3.288957}, // pow() gives 10.817238147848999
    {"x^2", -inf, inf},
    {"x^0.5", -inf, inf},
    {"x^2", nan, nan},
    {"8/2/2", 0, 2},
    {"10-4-3", 0, 3},
    {"1+2*3", 0, 7},
    {"2*3^2", 0, 18},
    {"x>650", 651, 1}, // no blanks needed around operators
    // Comparisons, chained from the left; NaN compares false except "!=".
    {"1 < 2 < 3", 0, 1},
    {"3 > 2 > 1", 0, 0},
    {"2 <= 2", 0, 1},
    {"2 >= 3", 0, 0},
    {"2 == 2", 0, 1},
    {"2 != 2", 0, 0},
    {"x < 1", nan, 0},
    {"x > 1", nan, 0},
    {"x <= 1", nan, 0},
    {"x >= 1", nan, 0},
    {"x == x", nan, 0},
    {"x != x", nan, 1},
    // The default range expression.
    {"x > 650 and x < 680", 650, 0},
    {"x > 650 and x < 680", 660, 1},
    {"x > 650 and x < 680", 680, 0},
    {"x > 650 and x < 680", 700, 0},
    // Truth: NaN is true, 0 and -0 are false.
    {"if(0, 1, 2)", 0, 2},
    {"if(-0.5, 1, 2)", 0, 1},
    {"if(x, 1, 2)", nan, 1},
    {"if(x, 1, 2)", -0.0, 2},
    {"if(1, 2, sqrt(-1))", 0, 2},
    // Functions.
    {"rint(2.5)", 0, 3},
    {"rint(-2.5)", 0, -2},
    {"rint(1.5)", 0, 2},
    {"rint(-0.5)", 0, 0},
    {"rint(0.49999999999999994)", 0, 0},             // not floor(x + 0.5) = 1
    {"rint(4503599627370497)", 0, 4503599627370497}, // odd integer above 2^52 stays
    {"rint(x)", nan, nan},
    {"rint(x)", -0.0, 0}, // never -0
    {"rint(-0.4)", 0, 0},
    {"rint(x)", inf, inf},
    {"rint(x)", -inf, -inf},
    {"sign(-3)", 0, -1},
    {"sign(2.5)", 0, 1},
    {"sign(0)", 0, 0},
    {"sign(x)", -0.0, 0},
    {"sign(x)", nan, 0},
    {"log(100)", 0, 2},
    {"log(1000)", 0, 3},
    {"log10(1000)", 0, 3},
    {"ln(_e)", 0, 1},
    {"ln(1)", 0, 0},
    {"log2(8)", 0, 3},
    {"log2(536870912)", 0, 29},
    {"exp(0)", 0, 1},
    {"sqrt(16)", 0, 4},
    {"abs(-2.5)", 0, 2.5},
    {"sin(0.5)", 0, std::sin(0.5)},
    {"cos(0.5)", 0, std::cos(0.5)},
    {"tan(0.5)", 0, std::tan(0.5)},
    {"asin(0.5)", 0, std::asin(0.5)},
    {"acos(0.5)", 0, std::acos(0.5)},
    {"atan(0.5)", 0, std::atan(0.5)},
    {"sinh(0.5)", 0, std::sinh(0.5)},
    {"cosh(0.5)", 0, std::cosh(0.5)},
    {"tanh(0.5)", 0, std::tanh(0.5)},
    {"asinh(0)", 0, 0},
    {"asinh(-1e10)", 0, -23.7189981105004},
    {"acosh(1)", 0, 0},
    {"acosh(0.5)", 0, nan},
    {"atanh(1e-20)", 0, 1e-20},
    {"atanh(1)", 0, inf},
    {"gauss(1, 2, 1, 1)", 0, 2},
    {"gauss(2, 1, 1, 0)", 0, 0.1353352832366127},
    {"gauss(1, 2, 0, 0)", 0, 0},   // s = 0 away from m
    {"gauss(1, 2, 0, 1)", 0, nan}, // s = 0 at m
    {"sum(4)", 0, 4},
    {"sum(1, 2, 3.5)", 0, 6.5},
    {"avg(1, 2, 6)", 0, 3},
    {"max(1, 5, 3)", 0, 5},
    {"min(4)", 0, 4},
    {"min(3, -1, 2)", 0, -1},
    {"sin( 0 )", 0, 0},
    // Constants, the nearest doubles.
    {"_pi", 0, 3.141592653589793},
    {"_e", 0, 2.718281828459045},
    // Numbers in the "C" notation.
    {"650", 0, 650},
    {"0.5", 0, 0.5},
    {"1e-3", 0, 0.001},
    {"2.5E+2", 0, 250},
    {"sum(1.5,2)", 0, 3.5},
    // IEEE arithmetic never raises.
    {"1/0", 0, inf},
    {"-1/0", 0, -inf},
    {"0/0", 0, nan},
    {"sqrt(-1)", 0, nan},
    {"ln(0)", 0, -inf},
    // Assignment, the lowest priority.
    {"(x = 3) + x", 0, 6},
    {"x = 1 and 3", 5, 1},
};

class ExpressionLanguageTest : public ::testing::TestWithParam<Source>
{
};

TEST_P(ExpressionLanguageTest, resultsOfTheLanguage)
{
    for (const Result& row : results) {
        SCOPED_TRACE(row.expression);
        LanguageParser p(GetParam());
        p.parser().SetExpr(row.expression);
        p.xValue() = row.x;
        const double parsed = p.parser().Eval();
        EXPECT_TRUE(sameDouble(parsed, row.expected)) << "got " << parsed;
        // The second evaluation runs the parsed form.
        p.xValue() = row.x;
        const double reused = p.parser().Eval();
        EXPECT_TRUE(sameDouble(reused, row.expected)) << "got " << reused;
        expectKernelGives(p, row.x, 0, 0, row.expected);
    }
}

// Every operation in the order written, each rounded to a double: no constant is folded
// into a neighbouring term and nothing is reordered. Each row's expected value is the same
// arithmetic written out in C++, one operation after the other, on values the compiler
// cannot see.
struct WrittenOrder
{
    const char* expression;
    double x, y, z;
    double (*expected)(double x, double y, double z);
};

volatile double zero = 0.0;

const WrittenOrder writtenOrder[] = {
    {"y + 12 - 12", 0, 0.001, 0, [](double, double y, double) { return (y + 12) - 12; }},
    {"y * 0.1 * 0.1", 0, 0.001, 0, [](double, double y, double) { return (y * 0.1) * 0.1; }},
    {"(1e308 * x) * 10", 0.1, 0, 0, [](double x, double, double) { return (1e308 * x) * 10; }},
    {"(y + 3) * (1 / 0)", 0, -2, 0, [](double, double y, double) { return (y + 3) * (1 / zero); }},
    {"1 / (-0 * y)", 0, 660, 0, [](double, double y, double) { return 1 / (-zero * y); }},
    {"y + 1e16 - 1e16", 0, 1, 0, [](double, double y, double) { return (y + 1e16) - 1e16; }},
    {"x * 3 / 3", 0.1, 0, 0, [](double x, double, double) { return (x * 3) / 3; }},
    {"1e308 * x * 10 / 10", 0.5, 0, 0,
     [](double x, double, double) { return ((1e308 * x) * 10) / 10; }},
    {"1 / (0 * -y)", 0, 2, 0, [](double, double y, double) { return 1 / (zero * -y); }},
    {"2 * 3 + z - 6", 0, 0, 1e-17, [](double, double, double z) { return ((2 * 3) + z) - 6; }},
    {"z - 0.1 - 0.2 + 0.3", 0, 0, 1,
     [](double, double, double z) { return ((z - 0.1) - 0.2) + 0.3; }},
    {"x / 10 * 10 - x", 0.3, 0, 0, [](double x, double, double) { return ((x / 10) * 10) - x; }},
    {"((y + 0.1) + 0.2) - (0.1 + 0.2)", 0, 1e-3, 0,
     [](double, double y, double) { return ((y + 0.1) + 0.2) - (0.1 + 0.2); }},
    {"(x + (y + (z + 1e16))) - 1e16", 1, 2, 3,
     [](double x, double y, double z) { return (x + (y + (z + 1e16))) - 1e16; }},
    {"sin(y + 12 - 12)", 0, 0.001, 0,
     [](double, double y, double) { return std::sin((y + 12) - 12); }},
    {"min(y * 0.1 * 0.1, 1)", 0, 0.001, 0,
     [](double, double y, double) { return std::min((y * 0.1) * 0.1, 1.0); }},
    {"sqrt(x * 3 / 3) * (z + 0.1 - 0.1)", 0.1, 0, 0.7,
     [](double x, double, double z) { return std::sqrt((x * 3) / 3) * ((z + 0.1) - 0.1); }},
    {"-x * 0.1 * 0.1", 0.001, 0, 0, [](double x, double, double) { return ((-x) * 0.1) * 0.1; }},
    {"x * y * 0.1 * 0.1 / y", 0.001, 3, 0,
     [](double x, double y, double) { return (((x * y) * 0.1) * 0.1) / y; }},
    {"1 - 1 + x", 1e-20, 0, 0, [](double x, double, double) { return (1 - 1) + x; }},
    {"0.1 * 3 * x", 1, 0, 0, [](double x, double, double) { return (0.1 * 3) * x; }},
    {"x + 0.1 + 0.2", 0.3, 0, 0, [](double x, double, double) { return (x + 0.1) + 0.2; }},
};

TEST_P(ExpressionLanguageTest, everyOperationInTheWrittenOrder)
{
    for (const WrittenOrder& row : writtenOrder) {
        SCOPED_TRACE(row.expression);
        const double expected = row.expected(row.x, row.y, row.z);
        LanguageParser p(GetParam());
        p.parser().SetExpr(row.expression);
        p.xValue() = row.x;
        p.yValue() = row.y;
        p.zValue() = row.z;
        const double parsed = p.parser().Eval();
        EXPECT_TRUE(sameDouble(parsed, expected))
            << std::setprecision(17) << "got " << parsed << ", expected " << expected;
        const double reused = p.parser().Eval();
        EXPECT_TRUE(sameDouble(reused, expected))
            << std::setprecision(17) << "got " << reused << ", expected " << expected;
        // A copy of a parser that has parsed its expression keeps the written order too.
        mu::Parser copy;
        ParserCopy::assign(copy, p.parser());
        const double copied = copy.Eval();
        EXPECT_TRUE(sameDouble(copied, expected))
            << std::setprecision(17) << "copy got " << copied << ", expected " << expected;
        expectKernelGives(p, row.x, row.y, row.z, expected);
    }
}

struct Failure
{
    const char* expression;
    int code;
    const char* token;
    int position; // -1: the library knows no position
};

const Failure failures[] = {
    {"+1", mu::ecUNEXPECTED_OPERATOR, "+", 0},
    {"--1", mu::ecUNEXPECTED_OPERATOR, "-", 2},
    {"- -1", mu::ecUNEXPECTED_OPERATOR, "-", 3},
    {"2*+3", mu::ecUNEXPECTED_OPERATOR, "+", 2},
    {"X", mu::ecUNASSIGNABLE_TOKEN, "X", 0},
    {"X > 1", mu::ecUNASSIGNABLE_TOKEN, "X", 0},
    {"foo(1)", mu::ecUNASSIGNABLE_TOKEN, "foo", 0},
    {"SIN(1)", mu::ecUNASSIGNABLE_TOKEN, "SIN", 0},
    {"atan2(1, 1)", mu::ecUNASSIGNABLE_TOKEN, "atan2", 0},
    {"1 AND 1", mu::ecUNASSIGNABLE_TOKEN, "AND", 2},
    {"sum()", mu::ecTOO_FEW_PARAMS, "sum", 5},
    {"if(1, 2)", mu::ecTOO_FEW_PARAMS, "if", 7},
    {"gauss(1, 2, 3)", mu::ecTOO_FEW_PARAMS, "gauss", 13},
    {"sin(1, 2)", mu::ecTOO_MANY_PARAMS, "sin", 8},
    {"", mu::ecEMPTY_EXPRESSION, "", -1},
    {"   ", mu::ecEMPTY_EXPRESSION, "", -1},
    {"x >", mu::ecUNEXPECTED_EOF, "", 4},
    {"1 and", mu::ecUNEXPECTED_EOF, "", 6},
    {"2x", mu::ecUNEXPECTED_VAR, "x", 1},
    {"(1", mu::ecMISSING_PARENS, ")", 3},
    {"1)", mu::ecUNEXPECTED_PARENS, ")", 1},
    {"3 = x", mu::ecUNEXPECTED_OPERATOR, "=", 2},
    {"1 && 1", mu::ecUNEXPECTED_OPERATOR, "&&", -1},
    {"1 || 0", mu::ecUNEXPECTED_OPERATOR, "||", -1},
    {"1 ? 2 : 3", mu::ecUNEXPECTED_OPERATOR, "?", -1},
    {"if(1, 2, 1 && 0)", mu::ecUNEXPECTED_OPERATOR, "&&", -1}, // "if" computes all three
    {"%", mu::ecUNASSIGNABLE_TOKEN, "% ", 0},
    {"!", mu::ecUNASSIGNABLE_TOKEN, "! ", 0},
    {"1 % 2", mu::ecUNASSIGNABLE_TOKEN, "% 2 ", 2},
    {"!1", mu::ecUNASSIGNABLE_TOKEN, "!1 ", 0},
};

TEST_P(ExpressionLanguageTest, failures)
{
    for (const Failure& row : failures) {
        SCOPED_TRACE(std::string("\"") + row.expression + "\"");
        LanguageParser p(GetParam());
        p.parser().SetExpr(row.expression); // accepted; parsing waits for the evaluation
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                p.parser().Eval();
                ADD_FAILURE() << "evaluated without an error";
            } catch (const mu::ParserError& e) {
                EXPECT_EQ(e.GetCode(), row.code) << e.GetMsg();
                EXPECT_EQ(e.GetToken(), row.token) << e.GetMsg();
                EXPECT_EQ(e.GetPos(), row.position) << e.GetMsg();
                // A rejected operator fails in the parsed form on later evaluations,
                // and the parsed form does not know the text.
                if (attempt == 0) {
                    EXPECT_EQ(e.GetExpr(), std::string(row.expression) + " ");
                }
            }
        }
        // An operator that raises where it is evaluated raises the same on the kernel,
        // in a block and point by point.
        if (row.position < 0 && row.code == mu::ecUNEXPECTED_OPERATOR) {
            BlockKernel kernel;
            ASSERT_TRUE(kernel.compile(p.parser(), {&p.xValue(), &p.yValue(), &p.zValue()}));
            const BlockKernel::Operand inputs[3] = {BlockKernel::Operand::all(0),
                                                    BlockKernel::Operand::all(0),
                                                    BlockKernel::Operand::all(0)};
            for (const bool block : {true, false}) {
                try {
                    block ? kernel.evaluate(inputs, 2).uniform : kernel.evaluatePoint();
                    ADD_FAILURE() << "the kernel evaluated without an error";
                } catch (const mu::ParserError& e) {
                    EXPECT_EQ(e.GetCode(), row.code) << e.GetMsg();
                    EXPECT_EQ(e.GetToken(), row.token) << e.GetMsg();
                }
            }
        }
        // The parser is not hurt: a good expression works at once.
        p.parser().SetExpr("1 + 1");
        EXPECT_EQ(p.parser().Eval(), 2);
    }
}

TEST_P(ExpressionLanguageTest, assignmentWritesTheBoundDouble)
{
    LanguageParser p(GetParam());
    p.xValue() = 0;
    p.parser().SetExpr("(x = 3) + x");
    EXPECT_EQ(p.parser().Eval(), 6);
    EXPECT_EQ(p.xValue(), 3);
}

TEST_P(ExpressionLanguageTest, usedVariablesAndAssignmentsAreReported)
{
    struct Row
    {
        const char* expression;
        std::set<std::string> used;
        bool assigns;
    };
    const Row rows[] = {
        {"x > 650 and x < 680", {"x"}, false},
        {"z*y + if(x, 1, 2)", {"x", "y", "z"}, false},
        {"_pi ^ 2", {}, false},
        {"x <= 1 or y >= 2 or z == 3 or x != 4", {"x", "y", "z"}, false},
        {"(x = 3) + y", {"x", "y"}, true},
        {"sum(1, z = 2)", {"z"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        LanguageParser p(GetParam());
        p.xValue() = 7;
        p.parser().SetExpr(row.expression);
        std::set<std::string> used;
        for (const auto& entry : p.parser().GetUsedVar())
            used.insert(entry.first);
        EXPECT_EQ(used, row.used);
        p.parser().Eval();
        EXPECT_EQ(p.xValue() != 7, row.assigns && used.count("x") == 1); // nothing else wrote x
    }
}

INSTANTIATE_TEST_SUITE_P(AllParsers, ExpressionLanguageTest,
                         ::testing::Values(Source::Configured, Source::FilterRange,
                                           Source::FilterValue, Source::Copy),
                         sourceName);

// Where muParser 2.3.3 cannot follow the language; docs/expressions.md tells users what
// they see instead. Pinned so that a change of the library is noticed.
TEST(ExpressionLanguageLibraryTest, knownDifferences)
{
    mu::Parser parser;
    ExpressionLanguage::configure(parser);
    double x = 0, y = 0, z = 0;
    bindXyz(parser, &x, &y, &z);

    parser.SetExpr("-_pi"); // read as minus _pi
    EXPECT_EQ(parser.Eval(), -3.141592653589793);
    parser.SetExpr("1\n+ 2"); // a line feed is skipped like a blank
    EXPECT_EQ(parser.Eval(), 3);
    parser.SetExpr("1, 2"); // a comma outside a call separates results; the last counts
    EXPECT_EQ(parser.Eval(), 2);
    EXPECT_EQ(parser.GetNumResults(), 2);

    parser.SetExpr("sin (1)"); // no blank between a function name and "("
    try {
        parser.Eval();
        ADD_FAILURE() << "evaluated without an error";
    } catch (const mu::ParserError& e) {
        EXPECT_EQ(e.GetCode(), mu::ecUNASSIGNABLE_TOKEN);
        EXPECT_EQ(e.GetToken(), "sin");
        EXPECT_EQ(e.GetPos(), 0);
    }

    parser.SetExpr("1 +\x0e 2");
    try {
        parser.Eval();
        ADD_FAILURE() << "evaluated without an error";
    } catch (const mu::ParserError& e) {
        EXPECT_EQ(e.GetCode(), mu::ecINVALID_CHARACTERS_FOUND);
        EXPECT_EQ(e.GetPos(), 3);
    }

    // Expressions of 20,000 characters or more are refused when set, and the previous
    // one stays.
    std::string longest = "1";
    while (longest.size() < 19999)
        longest += "+1";
    parser.SetExpr(longest);
    EXPECT_EQ(parser.Eval(), 10000);
    try {
        parser.SetExpr(longest + "0");
        ADD_FAILURE() << "set without an error";
    } catch (const mu::ParserError& e) {
        EXPECT_EQ(e.GetCode(), mu::ecEXPRESSION_TOO_LONG);
    }
    EXPECT_TRUE(parser.GetExpr() == longest + " "); // EXPECT_EQ would print 20,000 characters
}

TEST(ExpressionLanguageFilterTest, freshFilterParsers)
{
    RangeVariableFilter filter;
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    mu::Parser& range = formParser(form, "Range definition");
    mu::Parser& value = formParser(form, "Value to average");
    EXPECT_EQ(range.GetExpr(), "x > 650 and x < 680 ");
    EXPECT_EQ(value.GetExpr(), "z ");
    EXPECT_TRUE(range.GetVar().empty());

    // Nothing is bound before the first averaging run.
    try {
        range.Eval();
        ADD_FAILURE() << "evaluated without an error";
    } catch (const mu::ParserError& e) {
        EXPECT_EQ(e.GetCode(), mu::ecUNASSIGNABLE_TOKEN);
        EXPECT_EQ(e.GetToken(), "x");
        EXPECT_EQ(e.GetPos(), 0);
    }

    // The default range expression itself, bound as an averaging run binds it.
    bindToScratch(range, filter);
    const std::pair<double, double> xAndSelection[] = {{650, 0}, {660, 1}, {680, 0}, {700, 0}};
    for (const auto& [x, selected] : xAndSelection) {
        Inspector::currentX(filter) = x;
        EXPECT_EQ(range.Eval(), selected) << "x = " << x;
    }
}

TEST(ExpressionLanguageFilterTest, twoFiltersAreIndependent)
{
    RangeVariableFilter first;
    RangeVariableFilter second;
    std::unique_ptr<QWidget> firstForm(FilterForm::open(first));
    std::unique_ptr<QWidget> secondForm(FilterForm::open(second));
    mu::Parser& firstValue = formParser(firstForm, "Value to average");
    mu::Parser& secondValue = formParser(secondForm, "Value to average");
    bindToScratch(firstValue, first);
    bindToScratch(secondValue, second);
    firstValue.SetExpr("z * 2");
    Inspector::currentZ(first) = 5;
    Inspector::currentZ(second) = 7;

    EXPECT_EQ(firstValue.Eval(), 10);
    EXPECT_EQ(secondValue.Eval(), 7);
    EXPECT_EQ(secondValue.GetExpr(), "z ");
    EXPECT_EQ(formParser(firstForm, "Range definition").GetExpr(), "x > 650 and x < 680 ");
}

TEST(ExpressionLanguageCopyTest, copyKeepsExpressionAndBindingsAndIsIndependent)
{
    mu::Parser source;
    ExpressionLanguage::configure(source);
    double x = 2, y = 0, z = 0;
    bindXyz(source, &x, &y, &z);
    source.SetExpr("x ^ 3 ^ 2");
    EXPECT_EQ(source.Eval(), 64); // the copy is made from a parsed parser

    mu::Parser copy(source);
    EXPECT_EQ(copy.GetExpr(), "x ^ 3 ^ 2 ");
    x = 3;
    EXPECT_EQ(copy.Eval(), 729); // reads the same bound double

    double otherX = 1;
    copy.SetExpr("x and 1");
    copy.DefineVar("x", &otherX);
    EXPECT_EQ(copy.Eval(), 1);
    EXPECT_EQ(source.GetExpr(), "x ^ 3 ^ 2 ");
    EXPECT_EQ(source.Eval(), 729);
    EXPECT_EQ(source.GetVar().at("x"), &x);

    mu::Parser assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetExpr(), "x and 1 ");
    EXPECT_EQ(assigned.Eval(), 1);
}

// A numpunct that makes "," the decimal point, as in many European locales; the machine
// may have no such locale installed.
class CommaDecimalPoint : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
};

class GlobalLocale
{
public:
    explicit GlobalLocale(const std::locale& locale) : previous(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(previous); }

private:
    std::locale previous;
};

TEST(ExpressionLanguageLocaleTest, numbersUseThePointUnderAnyGlobalLocale)
{
    const GlobalLocale comma(std::locale(std::locale::classic(), new CommaDecimalPoint));
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');

    mu::Parser parser;
    ExpressionLanguage::configure(parser);
    parser.SetExpr("1.5");
    EXPECT_EQ(parser.Eval(), 1.5);
    parser.SetExpr("sum(1.5, 2,25)");
    EXPECT_EQ(parser.Eval(), 28.5);

    RangeVariableFilter filter;
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    mu::Parser& range = formParser(form, "Range definition");
    bindToScratch(range, filter);
    range.SetExpr("x > 650.5 and x < 650.75");
    Inspector::currentX(filter) = 650.6;
    EXPECT_EQ(range.Eval(), 1);
}

// Random strings of the language's pieces and some stray bytes: every one either
// evaluates or fails with a mu::ParserError, and the parser works again afterwards.
TEST(ExpressionLanguageRobustnessTest, malformedInputNeverHurtsTheParser)
{
    const std::vector<std::string> pieces = {
        "x",    "y",    "z",    "1",   "0.5",    "1e3",  "_pi", "_e", "(",    ")",
        ",",    " ",    "+",    "-",   "*",      "/",    "^",   "=",  "==",   "<",
        ">=",   "!=",   "and",  "or",  "xor",    "&&",   "||",  "?",  ":",    "!",
        "%",    "sin(", "sum(", "if(", "gauss(", "min(", "\"",  "\n", "\x01", "\x0f",
        "\xff", "#",    "$",    "_",   "'",      "~",    "{",   "}",  "xor1", "-_",
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);

    mu::Parser parser;
    ExpressionLanguage::configure(parser);
    double x = 1.5, y = -2, z = 3;
    bindXyz(parser, &x, &y, &z);
    int evaluated = 0;
    int failed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string expression;
        for (int n = length(random); n > 0; --n)
            expression += pieces[pick(random)];
        SCOPED_TRACE(expression);
        try {
            parser.SetExpr(expression);
            parser.Eval();
            ++evaluated;
        } catch (const mu::ParserError&) {
            ++failed;
        }
        x = 1.5; // an assignment may have written it
        parser.SetExpr("x * 2");
        ASSERT_EQ(parser.Eval(), 3);
    }
    // Both outcomes occurred, so the strings reached the evaluation.
    EXPECT_GT(evaluated, 0);
    EXPECT_GT(failed, 0);
}

} // namespace
