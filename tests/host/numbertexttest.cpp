// NumberText: the shortest text that reads back to the same double.

#include "numbertext.h"

#include <QtNumeric>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(NumberTextTest, shortestTextReadsBackToTheSameBits)
{
    const struct
    {
        double value;
        const char* text;
    } rows[] = {
        {0.1, "0.1"},
        {-0.0, "-0"},
        {1e22, "1e+22"},
        {123456789012.0, "123456789012"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {1.0 / 3.0, "0.3333333333333333"},
        {qQNaN(), "nan"},
        {qInf(), "inf"},
        {-qInf(), "-inf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const QByteArray text = NumberText::shortest(row.value);
        EXPECT_EQ(text, QByteArray(row.text));
        if (!std::isfinite(row.value))
            continue;
        double back = 0;
        std::from_chars(text.constData(), text.constData() + text.size(), back);
        EXPECT_EQ(std::memcmp(&back, &row.value, sizeof back), 0);
    }
}

} // namespace
