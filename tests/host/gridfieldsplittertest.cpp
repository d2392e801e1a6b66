// The splitter's shortcuts give what a whole split gives: a line without fields, and a
// line's first fields.

#include "gridfieldsplitter.h"

#include <QByteArray>
#include <QVector>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Field = GridFieldSplitter::Field;

TEST(GridFieldSplitterTest, shortcutsAgreeWithTheWholeSplit)
{
    const char* const lines[] = {
        "",          "   ",      "\t \r",        "# a note", "  # 1 2",  "1 2 3",
        " 1,2;3",    ",",        "  ,x",         "\"a",      "\"a\"b 2", "\"a\"\"b\" 2",
        "1 # note",  "\"\" 4",   "1,,2",         "x\ty",     "1,2,",     "\"unclosed 1 2",
        "\"a\" \"b", "1 \"a\"b", "1.5e3 -2 +.5", "#",        " \t#x",    ";1",
    };
    for (const char* text : lines) {
        const QByteArray line(text);
        const char* begin = line.constData();
        const char* end = begin + line.size();
        for (const bool commaSeparates : {true, false}) {
            QVector<Field> whole;
            const GridFieldSplitter::Status status =
                GridFieldSplitter::split(begin, end, whole, commaSeparates);
            EXPECT_EQ(GridFieldSplitter::holdsNoField(begin, end),
                      status == GridFieldSplitter::Status::Ok && whole.isEmpty())
                << "line \"" << text << "\"";
            for (const qsizetype most : {1, 2}) {
                QVector<Field> first;
                GridFieldSplitter::split(begin, end, first, commaSeparates, most);
                const qsizetype expected = std::min(most, whole.size());
                ASSERT_EQ(first.size(), expected) << "line \"" << text << "\", " << most;
                for (qsizetype f = 0; f < expected; ++f) {
                    EXPECT_EQ(first[f].begin, whole[f].begin) << "line \"" << text << "\"";
                    EXPECT_EQ(first[f].end, whole[f].end) << "line \"" << text << "\"";
                    EXPECT_EQ(first[f].quoted, whole[f].quoted) << "line \"" << text << "\"";
                }
            }
        }
    }
}

} // namespace
