#include "drawnrange.h"

#include "numbertext.h"

#include <QRegularExpression>

#include <cmath>

namespace {

QString between(const char* axis, double low, double high)
{
    return QStringLiteral("%1 >= %2 and %1 <= %3")
        .arg(QLatin1String(axis), NumberText::shortestText(low), NumberText::shortestText(high));
}

} // namespace

bool DrawnRange::operator==(const DrawnRange& other) const
{
    return shape == other.shape && (!hasX() || (x0 == other.x0 && x1 == other.x1)) &&
           (!hasY() || (y0 == other.y0 && y1 == other.y1));
}

QString DrawnRange::expression() const
{
    switch (shape) {
    case Shape::BandX:
        return between("x", x0, x1);
    case Shape::BandY:
        return between("y", y0, y1);
    case Shape::Rectangle:
        return between("x", x0, x1) + QStringLiteral(" and ") + between("y", y0, y1);
    case Shape::None:
        break;
    }
    return QString();
}

DrawnRange DrawnRange::fromExpression(const QString& expression)
{
    // "x >= A and x <= B", the names and the numbers as expression() writes them, blanks
    // as typed; the same name twice (\1, \4: the groups of the names).
    static const QString value =
        QStringLiteral(R"(\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*)");
    static const QString band = QStringLiteral(R"(\s*(x|y)\s*>=%1and\s+\%2\s*<=%1)");
    static const QRegularExpression one(
        QStringLiteral("^%1$").arg(band.arg(value, QStringLiteral("1"))));
    static const QRegularExpression two(
        QStringLiteral("^%1and%2$")
            .arg(band.arg(value, QStringLiteral("1")), band.arg(value, QStringLiteral("4"))));
    DrawnRange range;
    const auto take = [](const QRegularExpressionMatch& match, int at, double* low, double* high) {
        bool lowOk = false, highOk = false;
        *low = match.captured(at + 1).toDouble(&lowOk);
        *high = match.captured(at + 2).toDouble(&highOk);
        return lowOk && highOk && *low <= *high;
    };
    const QRegularExpressionMatch single = one.match(expression);
    if (single.hasMatch()) {
        const bool isX = single.captured(1) == QLatin1String("x");
        if (take(single, 1, isX ? &range.x0 : &range.y0, isX ? &range.x1 : &range.y1))
            range.shape = isX ? Shape::BandX : Shape::BandY;
        return range;
    }
    const QRegularExpressionMatch both = two.match(expression);
    if (both.hasMatch() && both.captured(1) == QLatin1String("x") &&
        both.captured(4) == QLatin1String("y") && take(both, 1, &range.x0, &range.x1) &&
        take(both, 4, &range.y0, &range.y1))
        range.shape = Shape::Rectangle;
    return range;
}

double DrawnRange::rounded(double value, double resolution)
{
    if (!(resolution > 0) || !std::isfinite(resolution) || !std::isfinite(value))
        return value;
    const int decimals = -int(std::floor(std::log10(resolution)));
    if (decimals >= 0 && decimals <= 17)
        return QString::number(value, 'f', decimals).toDouble();
    if (decimals < 0 && decimals > -300) {
        const double step = std::pow(10.0, -decimals);
        const double steps = std::round(value / step);
        return std::isfinite(steps * step) ? steps * step : value;
    }
    return value;
}
