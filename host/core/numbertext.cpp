#include "numbertext.h"

#include <charconv>
#include <cmath>

QByteArray NumberText::shortest(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, qsizetype(result.ptr - buffer));
}

QString NumberText::shortestText(double value)
{
    return QString::fromLatin1(shortest(value));
}
