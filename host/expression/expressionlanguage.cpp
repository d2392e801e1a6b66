#include "expressionlanguage.h"

#include <QStringList>

#include <muParser.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// How muParser 2.3.3 is bent to our language, per parser instance:
//
// - The library's built-in "^" is right-associative and cannot be redefined while the
//   built-in operators are enabled; "&&", "||" and "?:" are built in and cannot be
//   removed without also losing the assignment "=". So the operators are defined with
//   the built-ins switched off, and the built-ins are switched on again afterwards.
// - The token reader tries our binary operators first, except when the run of
//   operator characters at the current position spells a built-in operator exactly
//   ("^" alone). Making every byte but ")" and "," an operator character stretches
//   that run past the operator (the expression always ends in a blank), so the run
//   never spells one and our "^" and the traps for "&&", "||", "?" and ":" win over
//   the built-ins. ")" and "," never follow an operator in a valid expression, and
//   the reader scans the run at every token: ending it there keeps the parse of long
//   expressions with calls and parentheses from growing with the square of the length.
// - Unary plus, the library's constants and its function table are replaced whole.

namespace {

// Squares are the commonest power; base * base is their correctly rounded value, which
// pow() misses by one unit in the last place for about one base in a thousand.
double power(double base, double exponent)
{
    if (exponent == 2.0)
        return base * base;
    return std::pow(base, exponent);
}

// The library's own operators that are not ours. They parse like any binary operator,
// so an expression that uses one fails when it is evaluated; the library then knows the
// operator but not its place.
[[noreturn]] void rejectOperator(const char* op)
{
    throw mu::ParserError(mu::ecUNEXPECTED_OPERATOR, op);
}

double rejectAndAnd(double, double)
{
    rejectOperator("&&");
}

double rejectOrOr(double, double)
{
    rejectOperator("||");
}

double rejectQuestion(double, double)
{
    rejectOperator("?");
}

double rejectColon(double, double)
{
    rejectOperator(":");
}

double negate(double value)
{
    return -value;
}

double sine(double v)
{
    return std::sin(v);
}

double cosine(double v)
{
    return std::cos(v);
}

double tangent(double v)
{
    return std::tan(v);
}

double arcSine(double v)
{
    return std::asin(v);
}

double arcCosine(double v)
{
    return std::acos(v);
}

double arcTangent(double v)
{
    return std::atan(v);
}

double hyperbolicSine(double v)
{
    return std::sinh(v);
}

double hyperbolicCosine(double v)
{
    return std::cosh(v);
}

double hyperbolicTangent(double v)
{
    return std::tanh(v);
}

// The inverse hyperbolic functions and log2 come from the C library rather than from
// their closed forms: ln(x + sqrt(x*x + 1)) cancels to ln(0) for large negative x,
// overflows for large x, and 0.5*ln((1+x)/(1-x)) loses small x entirely.
double areaSine(double v)
{
    return std::asinh(v);
}

double areaCosine(double v)
{
    return std::acosh(v);
}

double areaTangent(double v)
{
    return std::atanh(v);
}

double logarithm2(double v)
{
    return std::log2(v);
}

double logarithm10(double v)
{
    return std::log10(v);
}

double naturalLogarithm(double v)
{
    return std::log(v);
}

double exponential(double v)
{
    return std::exp(v);
}

double squareRoot(double v)
{
    return std::sqrt(v);
}

double signum(double v)
{
    if (v < 0)
        return -1.0;
    if (v > 0)
        return 1.0;
    return 0.0; // 0, -0 and NaN
}

// Halves round up. Written without floor(v + 0.5), whose sum rounds the largest double
// below one half up to 1 and odd integers above 2^52 up to the next even one.
double roundHalfUp(double v)
{
    const double down = std::floor(v);
    return v - down >= 0.5 ? down + 1.0 : down + 0.0; // + 0.0 turns -0 into 0
}

double absolute(double v)
{
    return std::fabs(v);
}

// All three arguments are computed before the choice; NaN counts as true.
double choose(double condition, double whenTrue, double whenFalse)
{
    return condition != 0 ? whenTrue : whenFalse;
}

double gauss(double x, double a, double s, double m)
{
    const double d = x - m;
    return a * std::exp(-(d * d) / (s * (s + s)));
}

// The functions of any number of arguments. The library rejects a call without any
// argument before it gets here, so count is at least one.
double sum(const double* values, int count)
{
    double total = 0;
    for (int i = 0; i < count; ++i)
        total += values[i];
    return total;
}

double average(const double* values, int count)
{
    return sum(values, count) / count;
}

double minimum(const double* values, int count)
{
    double least = values[0];
    for (int i = 1; i < count; ++i)
        if (values[i] < least)
            least = values[i];
    return least;
}

double maximum(const double* values, int count)
{
    double greatest = values[0];
    for (int i = 1; i < count; ++i)
        if (values[i] > greatest)
            greatest = values[i];
    return greatest;
}

std::string operatorBytes()
{
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        if (c != ')' && c != ',')
            bytes.push_back(static_cast<char>(c));
    return bytes;
}

} // namespace

void ExpressionLanguage::configure(mu::Parser& parser)
{
    // Every operation is carried out as written, one IEEE double operation after the
    // other. The library's bytecode optimizer folds constants across neighbouring
    // operators and reorders terms ("y + 12 - 12" became "y", "(y + 3) * (1 / 0)" a
    // multiplication by a folded infinity in another order), which gives other doubles
    // than the written order. A plain copy of a parser loses this setting (the library
    // rebuilds the copy's bytecode with its defaults): copies are made by ParserCopy.
    parser.EnableOptimizer(false);

    // Binary operators, while the built-ins are off (see the top of this file). The
    // built-in comparisons, "+", "-", "*", "/" and "=" serve as they are.
    static const std::string operatorCharacters = operatorBytes();
    parser.EnableBuiltInOprt(false);
    parser.DefineOprtChars(operatorCharacters.c_str());
    parser.ClearOprt();
    parser.DefineOprt("^", power, mu::prPOW, mu::oaLEFT, true);
    // One priority below the comparisons: "x > 650 and x < 680" is (x > 650) and (x < 680).
    parser.DefineOprt("and", ExpressionLanguage::wordAnd, mu::prLOGIC, mu::oaLEFT, true);
    parser.DefineOprt("or", ExpressionLanguage::wordOr, mu::prLOGIC, mu::oaLEFT, true);
    parser.DefineOprt("xor", ExpressionLanguage::wordXor, mu::prLOGIC, mu::oaLEFT, true);
    parser.DefineOprt("&&", rejectAndAnd, mu::prLAND);
    parser.DefineOprt("||", rejectOrOr, mu::prLOR);
    parser.DefineOprt("?", rejectQuestion, mu::prLOR);
    parser.DefineOprt(":", rejectColon, mu::prLOR);
    parser.EnableBuiltInOprt(true);

    // Unary minus only, between "*" and "^" in priority: -2^2 is -4.
    parser.ClearInfixOprt();
    parser.DefineInfixOprt("-", negate, mu::prINFIX);

    parser.ClearPostfixOprt();

    parser.ClearConst();
    parser.DefineConst("_pi", 3.141592653589793);
    parser.DefineConst("_e", 2.718281828459045);

    parser.ClearFun();
    parser.DefineFun("sin", sine);
    parser.DefineFun("cos", cosine);
    parser.DefineFun("tan", tangent);
    parser.DefineFun("asin", arcSine);
    parser.DefineFun("acos", arcCosine);
    parser.DefineFun("atan", arcTangent);
    parser.DefineFun("sinh", hyperbolicSine);
    parser.DefineFun("cosh", hyperbolicCosine);
    parser.DefineFun("tanh", hyperbolicTangent);
    parser.DefineFun("asinh", areaSine);
    parser.DefineFun("acosh", areaCosine);
    parser.DefineFun("atanh", areaTangent);
    parser.DefineFun("log2", logarithm2);
    parser.DefineFun("log10", logarithm10);
    parser.DefineFun("log", logarithm10);
    parser.DefineFun("ln", naturalLogarithm);
    parser.DefineFun("exp", exponential);
    parser.DefineFun("sqrt", squareRoot);
    parser.DefineFun("sign", signum);
    parser.DefineFun("rint", roundHalfUp);
    parser.DefineFun("abs", absolute);
    parser.DefineFun("if", choose);
    parser.DefineFun("sum", sum);
    parser.DefineFun("avg", average);
    parser.DefineFun("min", minimum);
    parser.DefineFun("max", maximum);
    parser.DefineFun("gauss", gauss);
}

bool ExpressionLanguage::canBindVariable(const mu::Parser& parser, const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
        if (!letter && (i == 0 || u < '0' || u > '9'))
            return false;
    }
    static const QStringList reserved{QStringLiteral("x"),  QStringLiteral("y"),
                                      QStringLiteral("z"),  QStringLiteral("and"),
                                      QStringLiteral("or"), QStringLiteral("xor")};
    if (reserved.contains(name))
        return false;
    const std::string key = name.toStdString();
    return parser.GetConst().count(key) == 0 && parser.GetFunDef().count(key) == 0;
}
