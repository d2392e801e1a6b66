#ifndef TOLMARA_GRIDFILECHECKS_H
#define TOLMARA_GRIDFILECHECKS_H

#include <QRegularExpression>
#include <QString>
#include <QVector>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

/**
 * What the grid reader's tests check a read grid and a reader's message with. Header
 * only, so that host tests use it without linking the plug-in.
 */
class GridFileChecks
{
public:
    static std::uint64_t bits(double value)
    {
        std::uint64_t result = 0;
        std::memcpy(&result, &value, sizeof result);
        return result;
    }

    /** Bit for bit (-0 differs from 0), except that every NaN matches every other. */
    static void expectSameValues(const QVector<double>& actual, const std::vector<double>& expected,
                                 const char* what)
    {
        ASSERT_EQ(size_t(actual.size()), expected.size()) << what;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (std::isnan(expected[i]))
                EXPECT_TRUE(std::isnan(actual[qsizetype(i)])) << what << " [" << i << "]";
            else
                EXPECT_EQ(bits(actual[qsizetype(i)]), bits(expected[i]))
                    << what << " [" << i << "]: " << actual[qsizetype(i)] << " vs " << expected[i];
        }
    }

    /**
     * The field a message names after its line: "field N", or the second of "fields M
     * and N"; 0 when it names none. The note on how the layout was chosen, which may
     * name a field of another line, is left out.
     */
    static int fieldNamedBy(const QString& message)
    {
        static const QRegularExpression named(QStringLiteral(
            "^[^:]*:\\d+: (?:.*?\\bfields \\d+ and (\\d+)|(?:.*?\\b)?field (\\d+)\\b)"));
        const QRegularExpressionMatch match =
            named.match(message.left(message.indexOf(QStringLiteral(" (read as "))));
        if (!match.hasMatch())
            return 0;
        return (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)).toInt();
    }
};

#endif
