// The "Measure a region" filter through its factory, its XML record, its run and its
// form: the record's lossless round trip, every statistic and type to the bit against
// the statistics core fed point by point from the parser, and the refusals.

#include "measurefilter.h"

#include "datagrid.h"
#include "expressionlanguage.h"
#include "filterform.h"
#include "gridmeasure.h"
#include "measurefilterfactory.h"
#include "measurerecord.h"
#include "measurestatistic.h"
#include "slicemeasures.h"
#include "testfilters.h"
#include "variablemap.h"

#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QVector>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>
#include <muParser.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

QByteArray saved(MeasureFilter& filter)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    filter.serializeToXml(&writer, MeasureRecord::tagName());
    return bytes;
}

// Reads @p element into @p filter; the reader must end on the element's end tag.
void read(MeasureFilter& filter, const QByteArray& element)
{
    QXmlStreamReader reader(element);
    ASSERT_TRUE(reader.readNextStartElement());
    filter.unserializeFromXml(&reader);
    EXPECT_TRUE(reader.isEndElement()) << element.toStdString();
    EXPECT_EQ(reader.name(), MeasureRecord::tagName());
}

std::unique_ptr<MeasureFilter> made(const MeasureRecord::Settings& settings)
{
    auto filter = std::make_unique<MeasureFilter>();
    read(*filter, MeasureRecord::element(settings));
    return filter;
}

bool sameBits(const QVector<double>& a, const QVector<double>& b)
{
    return a.size() == b.size() && (a.isEmpty() || std::memcmp(a.constData(), b.constData(),
                                                               sizeof(double) * a.size()) == 0);
}

std::string printed(const QVector<double>& values)
{
    std::string text;
    for (double v : values)
        text += std::to_string(v) + " ";
    return text;
}

// The plain walk: the range and the value by a parser of their own at every point, row
// by row, each point handed to the statistics core alone with its flag.
QVector<double> reference(const DataGrid& grid, const std::string& range, const std::string& value,
                          MeasureStatistic::Kind statistic, int type)
{
    mu::Parser rangeParser;
    mu::Parser valueParser;
    double x = 0, y = 0, z = 0;
    for (mu::Parser* parser : {&rangeParser, &valueParser}) {
        ExpressionLanguage::configure(*parser);
        parser->DefineVar("x", &x);
        parser->DefineVar("y", &y);
        parser->DefineVar("z", &z);
    }
    rangeParser.SetExpr(range);
    valueParser.SetExpr(value);
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    SliceMeasures slices(statistic, std::size_t(type == 1 ? nx : ny));
    std::unique_ptr<GridMeasure> whole;
    if (type == 2)
        whole = std::make_unique<GridMeasure>(statistic);
    std::vector<double> rowValues(static_cast<std::size_t>(nx));
    std::vector<std::uint8_t> rowFlags(static_cast<std::size_t>(nx));
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            x = grid.xValues()[i];
            y = grid.yValues()[j];
            z = grid.value(i, j);
            const std::uint8_t selected = rangeParser.Eval() != 0;
            const double v = selected ? valueParser.Eval() : notANumber;
            rowValues[std::size_t(i)] = v;
            rowFlags[std::size_t(i)] = selected;
            if (type == 0)
                slices.add(std::size_t(j), &x, &v, &selected, 1);
        }
        if (type == 1)
            slices.addAcross(y, rowValues.data(), rowFlags.data());
        if (type == 2)
            whole->addRow(y, grid.xValues().constData(), rowValues.data(), rowFlags.data(),
                          std::size_t(nx));
    }
    if (whole)
        return {whole->finish().value};
    QVector<double> out;
    for (std::size_t s = 0; s < slices.sliceCount(); ++s)
        out.append(slices.finish(s).value);
    return out;
}

// Rows longer than a block, on an uneven x axis, with NaN values and ties.
DataGrid wideGrid()
{
    const int nx = 2 * 1024 + 37;
    const int ny = 11; // a group of eight rows side by side, and three
    QVector<double> x, y, z;
    for (int i = 0; i < nx; ++i)
        x.append(i + 0.25 * std::sin(0.1 * i));
    for (int j = 0; j < ny; ++j)
        y.append(j * j * 0.5 - 1);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const double v = std::round(100 * std::cos(0.013 * i * (j + 1))) / 100;
            z.append((i * 7 + j) % 53 == 0 ? notANumber : v);
        }
    }
    return DataGrid(x, y, z);
}

} // namespace

TEST(MeasureFilterTest, factoryAndNames)
{
    MeasureFilterFactory factory;
    EXPECT_EQ(factory.name(), QStringLiteral("Measure a region"));
    EXPECT_EQ(factory.tagname(), QStringLiteral("measure"));
    std::unique_ptr<DataFilter> filter(factory.create());
    EXPECT_EQ(filter->tagname(), QStringLiteral("measure"));
    EXPECT_EQ(filter->name(), QStringLiteral("measure measure0"));
    MeasureRecord::Settings settings;
    settings.name = QStringLiteral("peak");
    EXPECT_EQ(made(settings)->name(), QStringLiteral("measure peak"));
}

TEST(MeasureFilterTest, aNewFilterSavesItsDefaultsAndEveryAttributeItDescribes)
{
    MeasureFilter filter;
    const QByteArray element = saved(filter);
    EXPECT_EQ(element, "<measure name=\"measure0\" range=\"x &gt; 650 and x &lt; 680 \" "
                       "expression=\"z \" type=\"0\" statistic=\"mean\"/>");
    QXmlStreamReader reader(element);
    reader.readNextStartElement();
    QStringList written;
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        written << attribute.name().toString();
    EXPECT_EQ(written, filter.attributes());
}

TEST(MeasureFilterTest, saveLoadSaveKeepsEveryByte)
{
    const QByteArray elements[] = {
        "<measure name=\"measure0\" range=\"x &gt; 650 and x &lt; 680 \" expression=\"z \" "
        "type=\"0\" statistic=\"mean\"/>",
        "<measure name=\"a &amp; &quot;b&quot;\" range=\"  y &lt; 3   \" expression=\"z * 2  \" "
        "type=\"2\" statistic=\"integral_above_line\"/>",
        // A statistic that is none of ours is kept as written, to be refused when applied.
        "<measure name=\"n\" range=\"1 \" expression=\"z \" type=\"1\" statistic=\"avg\"/>",
        "<measure name=\"\" range=\"x&#10;&gt; 2 \" expression=\" \" type=\"1\" statistic=\"\"/>",
    };
    for (const QByteArray& element : elements) {
        SCOPED_TRACE(element.toStdString());
        MeasureFilter first;
        read(first, element);
        EXPECT_EQ(saved(first), element);
        MeasureFilter second;
        read(second, saved(first));
        EXPECT_EQ(saved(second), element);
    }
}

TEST(MeasureFilterTest, readingTakesWhatIsThereAndSkipsChildren)
{
    struct Row
    {
        QByteArray element;
        int type;
        QString statistic;
    };
    // Starting from type 1 and "median": a missing or unreadable type is 0, one out of
    // range leaves it; a missing statistic leaves it.
    const Row rows[] = {
        {"<measure type=\"2\"/>", 2, QStringLiteral("median")},
        {"<measure type=\"7\"/>", 1, QStringLiteral("median")},
        {"<measure type=\"-1\"/>", 1, QStringLiteral("median")},
        {"<measure type=\"x\"/>", 0, QStringLiteral("median")},
        {"<measure/>", 0, QStringLiteral("median")},
        {"<measure statistic=\"std\"><pasted>1</pasted><measure statistic=\"sum\"/></measure>", 0,
         QStringLiteral("std")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element.toStdString());
        MeasureRecord::Settings start;
        start.type = 1;
        start.statistic = QStringLiteral("median");
        std::unique_ptr<MeasureFilter> filter = made(start);
        read(*filter, row.element);
        EXPECT_EQ(filter->type(), row.type);
        EXPECT_EQ(filter->statistic(), row.statistic);
        EXPECT_EQ(filter->range(), QStringLiteral("x > 650 and x < 680"));
    }
}

struct Case
{
    const char* range;
    const char* value;
};

// Every statistic and type of each of @p cases over @p grid, to the bit against the
// plain walk.
void expectEveryStatistic(const DataGrid& grid, const std::vector<Case>& cases)
{
    for (const std::string& name : MeasureStatistic::names()) {
        const MeasureStatistic::Kind statistic = *MeasureStatistic::fromName(name);
        for (const Case& c : cases) {
            for (int type = 0; type < 3; ++type) {
                if (type == 2 && MeasureStatistic::givesCoordinate(statistic))
                    continue;
                SCOPED_TRACE(name + " " + c.range + " / " + c.value + " type " +
                             std::to_string(type));
                MeasureRecord::Settings settings;
                settings.name = QStringLiteral("m");
                settings.range = QString::fromLatin1(c.range);
                settings.value = QString::fromLatin1(c.value);
                settings.type = type;
                settings.statistic = QString::fromStdString(name);
                std::unique_ptr<MeasureFilter> filter = made(settings);
                VariableMap variables;
                filter->apply(grid, variables);
                const Variable result = variables.value(QStringLiteral("m"));
                EXPECT_EQ(result.kind(), type == 0   ? Variable::Row
                                         : type == 1 ? Variable::Col
                                                     : Variable::Single);
                const QVector<double> expected = reference(grid, c.range, c.value, statistic, type);
                EXPECT_TRUE(sameBits(result.values(), expected))
                    << printed(result.values()) << "\nexpected " << printed(expected);
            }
        }
    }
}

TEST(MeasureFilterTest, everyStatisticAndTypeIsTheCoreFedPointByPoint)
{
    // A band across the first block boundary and one to the row's end, a point range,
    // a range of y alone, a value of z itself, of one operation, a uniform value, a
    // range that assigns (which the run follows point by point), and conjunctions whose
    // left side reads no z (in one block only, in some rows, nowhere).
    expectEveryStatistic(wideGrid(), {
                                         {"x > 1000 and x < 1100 or x > 2060", "z * 2 - 1"},
                                         {"z > 0.3", "z"},
                                         {"y > 0", "z"},
                                         {"x < 3 or x > 1023.5 and x < 1026", "1"},
                                         {"(x = x) > 500 and x < 700", "z"},
                                         {"x > 1030 and x < 1100 and z == z", "z"},
                                         {"y > 3 and z > 0", "z - 1"},
                                         {"x < -1 and z > 0", "z"},
                                     });
}

TEST(MeasureFilterTest, rowsSideBySideKeepEveryRowsOwnOrder)
{
    // 19 rows (a group of sixteen and three), 13 points a row; zeros of both signs,
    // ties and NaN inside the bands.
    const int nx = 13;
    const int ny = 19;
    QVector<double> x, y, z;
    for (int i = 0; i < nx; ++i)
        x.append(i + 0.125 * (i % 3));
    for (int j = 0; j < ny; ++j)
        y.append(0.5 * j);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const int k = i + nx * j;
            z.append(k % 17 == 5   ? notANumber
                     : k % 7 == 3  ? -0.0
                     : k % 7 == 4  ? 0.0
                     : k % 11 == 2 ? 1.0
                                   : std::round(8 * std::sin(0.37 * k)) / 8);
        }
    }
    // Bands starting and ending at every offset within a vector, a band of one point,
    // one to the row's end, a conjunction that guards the band against NaN, point
    // ranges (z against a number either way round, of z or of another value), a range
    // of y alone and slices per x of one point.
    expectEveryStatistic(DataGrid(x, y, z), {
                                                {"x >= 0 and x <= 0.5", "z"},
                                                {"x >= 1 and x <= 5.5", "z"},
                                                {"x >= 2 and x <= 7.5", "z"},
                                                {"x >= 3 and x <= 3.5", "z"},
                                                {"x > 4 and x < 13", "z"},
                                                {"x >= 5 and x <= 12 and z == z", "z"},
                                                {"x >= 1 and x <= 11 and z == z", "z - 1"},
                                                {"z > 0.2", "z"},
                                                {"0.1 >= z", "z * 2 - 1"},
                                                {"z != 0", "z"},
                                                {"z < 0.5", "z"},
                                                {"0.25 <= z", "z"},
                                                {"1 == z", "z"},
                                                {"z >= 0 and x < 9", "-z"},
                                                {"y > 2 and y < 7", "z"},
                                                {"y == 1 and x > 2", "z"},
                                            });
}

// A grid of @p ny rows of 24 points, row j of the shape @p shapes[j % size]: 0 NaN,
// 1 +inf and NaN, 2 -inf, 3 zeros of both signs among positive values, 4 the same
// among negative values, 5 ties, 6 NaN inside; the first zero of a row of shape 3 or 4
// is -0.0 in even rows, +0.0 in odd ones.
DataGrid shapedRows(int ny, const std::vector<int>& shapes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const int nx = 24;
    QVector<double> x, y, z;
    for (int i = 0; i < nx; ++i)
        x.append(i);
    for (int j = 0; j < ny; ++j)
        y.append(2.0 * j);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const bool zero = i % 7 == 2 || i % 7 == 5;
            const double sign = (i % 7 == 2) == (j % 2 == 0) ? -1.0 : 1.0;
            switch (shapes[std::size_t(j) % shapes.size()]) {
            case 0:
                z.append(notANumber);
                break;
            case 1:
                z.append(i % 4 == 1 ? notANumber : inf);
                break;
            case 2:
                z.append(-inf);
                break;
            case 3:
                z.append(zero ? std::copysign(0.0, sign) : 1.5 + i);
                break;
            case 4:
                z.append(zero ? std::copysign(0.0, sign) : -1.5 - i);
                break;
            case 5:
                z.append(i % 5 == 1 ? -2.0 : i % 5 == 3 ? 2.0 : 0.5);
                break;
            default:
                z.append(i % 6 == 4 ? notANumber : std::sin(0.7 * i + j));
                break;
            }
        }
    }
    return DataGrid(x, y, z);
}

TEST(MeasureFilterTest, bandsOfWholeRowsKeepTheWalksBests)
{
    // Bands of one point to most of the row, starting and ending at every offset within
    // a vector; 21 rows (a group of sixteen and five) of every shape, and 17 rows whose
    // bests are zeros of either sign, first -0.0 or first +0.0, so that as one number
    // the grid's best is the first row's zero.
    const std::vector<Case> bands = {
        {"x >= 0 and x <= 0", "z"}, {"x >= 1 and x <= 2", "z"},   {"x >= 2 and x <= 5", "z"},
        {"x >= 3 and x <= 7", "z"}, {"x >= 1 and x <= 9", "z"},   {"x >= 5 and x <= 22", "z"},
        {"x > 0 and x < 24", "z"},  {"x >= 2 and x <= 12", "-z"},
    };
    expectEveryStatistic(shapedRows(21, {0, 1, 2, 3, 3, 4, 4, 5, 6}), bands);
    expectEveryStatistic(shapedRows(17, {3}), bands);
    expectEveryStatistic(shapedRows(17, {4}), bands);
    expectEveryStatistic(shapedRows(17, {0, 3, 3}), bands);
}

TEST(MeasureFilterTest, oneNumbersBestIsTheFirstKeptPointOfTheGrid)
{
    // min and max as one number over rows taken whole at several runs of columns (of
    // 2, 3 and 11 points, and of 1 and 3), over z against a number and over nothing, on
    // grids whose best is an infinity or a zero (first -0.0 or +0.0) or that keep no
    // point: to the bit against the plain walk.
    const DataGrid grids[] = {
        shapedRows(6, {1}),       shapedRows(6, {0}),    shapedRows(6, {2}),
        shapedRows(9, {0, 4, 3}), shapedRows(8, {3, 0}), shapedRows(9, {6, 5}),
    };
    const char* const ranges[] = {
        "x < 2 or x > 5 and x < 9 or x > 12",
        "x == 7 or x > 20",
        "z > 1",
        "z >= 0",
        "z != 0",
        "-1 > z",
        "x > 100",
    };
    for (std::size_t g = 0; g < std::size(grids); ++g) {
        for (const char* range : ranges) {
            for (const char* statistic : {"min", "max"}) {
                SCOPED_TRACE("grid " + std::to_string(g) + " " + range + " " + statistic);
                MeasureRecord::Settings settings;
                settings.name = QStringLiteral("m");
                settings.range = QString::fromLatin1(range);
                settings.type = 2;
                settings.statistic = QString::fromLatin1(statistic);
                VariableMap variables;
                made(settings)->apply(grids[g], variables);
                const QVector<double> result = variables.value(QStringLiteral("m")).values();
                const QVector<double> expected =
                    reference(grids[g], range, "z", *MeasureStatistic::fromName(statistic), 2);
                EXPECT_TRUE(sameBits(result, expected))
                    << printed(result) << "\nexpected " << printed(expected);
            }
        }
    }
}

namespace {

// The integral of each of @p cases over @p grid, as a function of y, of x and as one
// number, to the bit against the plain walk.
void expectIntegrals(const DataGrid& grid, const std::vector<std::string>& ranges,
                     const char* value = "z")
{
    for (const std::string& range : ranges) {
        for (const int type : {0, 1, 2}) {
            SCOPED_TRACE(range + " / " + value + " type " + std::to_string(type));
            MeasureRecord::Settings settings;
            settings.name = QStringLiteral("m");
            settings.range = QString::fromStdString(range);
            settings.value = QString::fromLatin1(value);
            settings.type = type;
            settings.statistic = QStringLiteral("integral");
            VariableMap variables;
            made(settings)->apply(grid, variables);
            const QVector<double> result = variables.value(QStringLiteral("m")).values();
            const QVector<double> expected =
                reference(grid, range, value, MeasureStatistic::Kind::Integral, type);
            EXPECT_TRUE(sameBits(result, expected))
                << printed(result) << "\nexpected " << printed(expected);
        }
    }
}

// "x > a and x < b" around the points of @p xs from index @p first to @p last.
std::string bandOf(const QVector<double>& xs, int first, int last)
{
    const double below = first == 0 ? xs[0] - 1 : (xs[first - 1] + xs[first]) / 2;
    const double above = last + 1 == xs.size() ? xs[last] + 1 : (xs[last] + xs[last + 1]) / 2;
    char text[80];
    std::snprintf(text, sizeof text, "x > %.17g and x < %.17g", below, above);
    return text;
}

} // namespace

TEST(MeasureFilterTest, integralRunsBreakWhereTheWalkBreaksThem)
{
    // 37 rows (two groups of sixteen and five) of 21 points on an uneven x axis. Rows
    // j = 4 m + 1 have a NaN at x index 3 + m % 12, so across the rows one falls at
    // every offset of a vector inside the band from 3 to 14; row 9 is all NaN, row 17
    // has +inf beside -inf (areas NaN without a NaN value), row 30 +inf alone, row 22
    // NaN at both edges of the band; zeros of both signs and ties elsewhere.
    const int nx = 21;
    const int ny = 37;
    QVector<double> x, y, z;
    for (int i = 0; i < nx; ++i)
        x.append(i + 0.05 * i * i);
    for (int j = 0; j < ny; ++j)
        y.append(j * 0.75 + 0.01 * j * j);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const int k = i + nx * j;
            double v = k % 13 == 4   ? -0.0
                       : k % 13 == 5 ? 0.0
                                     : std::round(8 * std::sin(0.29 * k)) / 8;
            if ((j % 4 == 1 && i == 3 + (j / 4) % 12) || j == 9 || (j == 22 && (i == 3 || i == 14)))
                v = notANumber;
            if (j == 17 && (i == 6 || i == 7))
                v = i == 6 ? INFINITY : -INFINITY;
            if (j == 30 && i == 8)
                v = INFINITY;
            z.append(v);
        }
    }
    const DataGrid grid(x, y, z);
    // A band, one point, two points, the whole row, one to the row's end, a band with a
    // gap in the middle; then points kept by z against a number, by a range whose
    // results are the selection, and a value other than z.
    expectIntegrals(grid, {bandOf(x, 3, 14), bandOf(x, 5, 5), bandOf(x, 6, 7), bandOf(x, 0, 20),
                           bandOf(x, 10, 20), bandOf(x, 2, 6) + " or " + bandOf(x, 9, 16),
                           "z > 0.2", "z != 0", "0.1 >= z", "z >= -0.5 and x < 30"});
    expectIntegrals(grid, {bandOf(x, 3, 14), "z > 0.2", "z != 0"}, "z * 2 - 1");
    // Runs that go on from one block of points to the next.
    expectIntegrals(wideGrid(), {"z > 0.3", "x > 1000 and x < 1100"}, "z - 1");
}

TEST(MeasureFilterTest, aSliceWithNothingLeftIsNaNAndCountsZero)
{
    // Row y = 10 has its one selected point NaN; row y = 20 has one point left.
    const DataGrid grid({1, 2}, {10, 20}, {notANumber, 5, 3, 4});
    for (const auto& [statistic, second] : {std::pair<const char*, double>{"mean", 3},
                                            {"count", 1},
                                            {"integral", 0},
                                            {"argmin", 1}}) {
        SCOPED_TRACE(statistic);
        MeasureRecord::Settings settings;
        settings.name = QStringLiteral("m");
        settings.range = QStringLiteral("x < 1.5");
        settings.statistic = QString::fromLatin1(statistic);
        VariableMap variables;
        made(settings)->apply(grid, variables);
        const QVector<double> values = variables.value(QStringLiteral("m")).values();
        ASSERT_EQ(values.size(), 2);
        if (std::strcmp(statistic, "count") == 0)
            EXPECT_EQ(values[0], 0);
        else
            EXPECT_TRUE(std::isnan(values[0]));
        EXPECT_EQ(values[1], second);
    }
}

TEST(MeasureFilterTest, refusalsLeaveTheTableAsItWas)
{
    const DataGrid grid({1, 2}, {10, 20}, {1, 2, 3, 4});
    struct Row
    {
        const char* range;
        const char* value;
        int type;
        const char* statistic;
        const char* message;
    };
    const Row rows[] = {
        {"1", "z", 0, "avg",
         "unknown statistic \"avg\"; the statistics are mean, sum, count, min, max, median, std, "
         "integral, integral_above_line, peak_above_line, argmax, argmin"},
        {"1", "z", 2, "argmax", "argmax"},
        {"z +", "z", 0, "mean", ""},
        // A malformed value is refused also where the range selects nothing.
        {"0", "z *", 0, "mean", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statistic);
        MeasureRecord::Settings settings;
        settings.name = QStringLiteral("m");
        settings.range = QString::fromLatin1(row.range);
        settings.value = QString::fromLatin1(row.value);
        settings.type = row.type;
        settings.statistic = QString::fromLatin1(row.statistic);
        VariableMap variables;
        variables.insert(QStringLiteral("m"), Variable::simpleValue(7));
        try {
            made(settings)->apply(grid, variables);
            ADD_FAILURE() << "not refused";
        } catch (const mu::ParserError& e) {
            EXPECT_NE(e.GetMsg().find(row.message), std::string::npos) << e.GetMsg();
        }
        EXPECT_EQ(variables.value(QStringLiteral("m")), Variable::simpleValue(7));
    }
}

TEST(MeasureFilterTest, theFormsValuesAreTakenOverAndAnUnknownStatisticStays)
{
    MeasureRecord::Settings settings;
    settings.statistic = QStringLiteral("avg");
    std::unique_ptr<MeasureFilter> filter = made(settings);
    std::unique_ptr<QWidget> form(FilterForm::open(*filter));
    auto* statistic = TestFilters::formField<QComboBox>(form.get(), QStringLiteral("Statistic"));
    auto* type = TestFilters::formField<QComboBox>(form.get(), QStringLiteral("Variable type"));
    auto* name = TestFilters::formField<QLineEdit>(form.get(), QStringLiteral("Variable name"));
    ASSERT_TRUE(statistic && type && name);
    ASSERT_NE(TestFilters::formField(form.get(), QStringLiteral("Range definition")), nullptr);
    EXPECT_EQ(statistic->currentText(), QStringLiteral("avg"));
    EXPECT_EQ(statistic->count(), int(MeasureStatistic::names().size()) + 1);

    FilterForm::takeOverValues(*filter);
    EXPECT_EQ(filter->statistic(), QStringLiteral("avg")) << "taking over loses nothing";

    statistic->setCurrentText(QStringLiteral("median"));
    type->setCurrentIndex(2);
    name->setText(QStringLiteral(" middle "));
    const DataGrid grid({1, 2, 3}, {10}, {5, 1, 4});
    MeasureRecord::Settings all;
    all.range = QStringLiteral("1");
    read(*filter, MeasureRecord::element(all));
    VariableMap variables;
    filter->apply(grid, variables);
    EXPECT_EQ(variables.value(QStringLiteral("middle")), Variable::simpleValue(4));
    EXPECT_EQ(filter->name(), QStringLiteral("measure middle"));
}
