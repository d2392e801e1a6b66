#include "niceticks.h"

#include <cmath>

QVector<double> NiceTicks::ticks(double low, double high, int parts)
{
    QVector<double> result;
    if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high) || parts < 1)
        return result;
    if (low == high) {
        result.append(low);
        return result;
    }
    // Halved first: the range from -1.7e308 to 1.7e308 is wider than the largest double.
    const double raw = (high / 2 - low / 2) / parts * 2;
    if (!(raw > 0) || !std::isfinite(raw)) {
        // Bounds closer than the smallest step a double can take: the bounds are the ticks.
        result.append(low);
        result.append(high);
        return result;
    }
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double scaled = raw / power;
    const double factor = scaled < 1.5 ? 1 : scaled < 3.5 ? 2 : scaled < 7.5 ? 5 : 10;
    const double step = factor * power;
    if (!std::isfinite(step) || step <= 0)
        return result;
    // Counted rather than summed: where the step is below the resolution of the numbers
    // (values that differ in their last bits), adding it would leave the tick in place.
    const double first = std::ceil(low / step);
    for (int i = 0; i < 100; ++i) {
        double t = (first + i) * step;
        if (t > high + step * 1e-9)
            break;
        if (std::abs(t) < step * 1e-9)
            t = 0.0;
        if (result.isEmpty() || t > result.last())
            result.append(t);
    }
    return result;
}

double NiceTicks::fraction(double value, double low, double high)
{
    if (!(high > low))
        return 0.5;
    const double span = high - low;
    if (std::isfinite(span))
        return (value - low) / span;
    return (value / 2 - low / 2) / (high / 2 - low / 2);
}

QString NiceTicks::text(double value)
{
    return QString::number(value, 'g', 6);
}
