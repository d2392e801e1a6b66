// Typed or pasted numbers: how the text is read, and the variable they make.

#include "datagrid.h"
#include "filterform.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "rangevariablerecord.h"
#include "testfilters.h"
#include "variable.h"
#include "variablemap.h"
#include "variableprinting.h"

#include <QComboBox>
#include <QLocale>
#include <QMetaObject>
#include <QString>
#include <QTextEdit>
#include <QVector>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

namespace {

using Inspector = RangeVariableFilterInspector;

constexpr int OverX = RangeVariableFilter::AveragedOverX;
constexpr int OverY = RangeVariableFilter::AveragedOverY;
constexpr int Single = RangeVariableFilter::SingleValue;

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

QVector<double> parsed(const QString& text)
{
    RangeVariableRecord::Settings settings;
    settings.pastedText = QStringLiteral("-99"); // must be cleared
    const auto filter = TestFilters::make(settings);
    settings.pastedText = text;
    TestFilters::read(*filter, settings);
    return TestFilters::typedNumbers(*filter);
}

// Equal numbers, NaN matching NaN.
bool sameNumbers(const QVector<double>& a, const QVector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    }
    return true;
}

QString shown(const QVector<double>& values)
{
    QString text;
    for (double v : values)
        text += QString::number(v, 'g', 17) + QLatin1Char(' ');
    return text;
}

struct TextCase
{
    const char* what;
    QString text;
    QVector<double> expected;
};

void expectReadings(const TextCase* begin, const TextCase* end)
{
    for (const TextCase* c = begin; c != end; ++c) {
        const QVector<double> values = parsed(c->text);
        EXPECT_TRUE(sameNumbers(values, c->expected))
            << c->what << ": read " << shown(values).toStdString() << "expected "
            << shown(c->expected).toStdString();
    }
}

TEST(PastedValuesTest, readingTheText)
{
    const TextCase cases[] = {
        {"lines, a blank line, a final break", QStringLiteral("1\n2\n\n3\n"), {1, 2, 3}},
        {"tabs and CR LF", QStringLiteral("1\t2\r\n3\r\n"), {1, 2, 3}},
        {"no-break space", QStringLiteral("1\u00a02"), {1, 2}},
        {"white space around", QStringLiteral("  \n 4 \t "), {4}},
        {"sign, point, exponent",
         QStringLiteral("-2.5 1e3 2.5E+2 +5 .5"),
         {-2.5, 1000, 250, 5, 0.5}},
        {"empty", QString(), {}},
        {"white space only", QStringLiteral(" \t\n \r\n"), {}},
        {"starts with a word", QStringLiteral("abc 1 2"), {}},
        {"a word ends the list", QStringLiteral("1 2 abc 3"), {1, 2}},
        {"comma-separated list", QStringLiteral("1,2,3"), {1}},
        {"decimal comma", QStringLiteral("2,5"), {2}},
        {"semicolons", QStringLiteral("7;8"), {7}},
        {"digits run into a word", QStringLiteral("12abc 5"), {12}},
        {"largest double", QStringLiteral("1.7976931348623157e308"), {1.7976931348623157e308}},
        {"smallest subnormal", QStringLiteral("4.9e-324"), {4.9e-324}},
        {"long decimals round once", QStringLiteral("0.1000000000000000055511151231257827"), {0.1}},
        {"inf and nan are numbers",
         QStringLiteral("inf -inf +nan INF 7"),
         {Inf, -Inf, NaN, Inf, 7}},
        // A number needs no white space after it: the next one may follow at once.
        {"a sign starts the next number", QStringLiteral("1-2"), {1, -2}},
        {"a second point starts the next number", QStringLiteral("1.2.3"), {1.2, 0.3}},
        {"an exponent ends at a point", QStringLiteral("1e5.5"), {1e5, 0.5}},
        {"a point before the exponent", QStringLiteral("4.e7 5."), {4e7, 5}},
        {"hexadecimal is not read", QStringLiteral("0x10 4"), {0}},
        {"exponent mark without digits", QStringLiteral("1ex 7"), {}},
        {"two exponent signs", QStringLiteral("3 1e+-5"), {3}},
        {"two minus signs", QStringLiteral("--5"), {}},
    };
    expectReadings(std::begin(cases), std::end(cases));
}

TEST(PastedValuesTest, numbersCutOffOrOutOfRangeAddNothing)
{
    const TextCase cases[] = {
        // The end of the text in the middle of a number must not add a 0.
        {"lone minus at the end", QStringLiteral("1 2 -"), {1, 2}},
        {"lone minus, then a line break", QStringLiteral("1 2 -\n"), {1, 2}},
        {"lone plus at the end", QStringLiteral("1 2 +"), {1, 2}},
        {"lone point at the end", QStringLiteral("1 2 ."), {1, 2}},
        {"exponent without digits at the end", QStringLiteral("1 2 1e"), {1, 2}},
        {"only a minus", QStringLiteral("-"), {}},
        {"minus in the middle", QStringLiteral("1 - 3"), {1}},
        // Out of double range ends the list like any other piece that is not a number.
        {"overflow alone", QStringLiteral("1e400"), {}},
        {"overflow at the end", QStringLiteral("1 2 1e400"), {1, 2}},
        {"overflow in the middle", QStringLiteral("1 1e400 3"), {1}},
        {"negative overflow", QStringLiteral("-1e400 2"), {}},
        {"just past the largest double", QStringLiteral("5 1.8e308"), {5}},
        {"underflow to zero", QStringLiteral("5 1e-400 6"), {5}},
        // A word that merely begins like inf or nan is a word.
        {"word beginning with inf", QStringLiteral("information 3"), {}},
        {"word beginning with nan", QStringLiteral("4 nanometre 5"), {4}},
        {"Infinity spelled out", QStringLiteral("Infinity"), {}},
    };
    expectReadings(std::begin(cases), std::end(cases));
}

TEST(PastedValuesTest, longNumbersKeepEveryDigit)
{
    const QString ones = QString(130, QLatin1Char('1'));
    const QString zeros = QString(200, QLatin1Char('0'));
    const TextCase cases[] = {
        {"130 digits", ones + QStringLiteral(" 2"), {1.111111111111111e+129, 2}},
        {"200 zeros after the point",
         QStringLiteral("0.") + zeros + QStringLiteral("3 4"),
         {3e-201, 4}},
        {"exponent past the 124th character",
         QString(123, QLatin1Char('1')) + QStringLiteral("e5 7"),
         {1.1111111111111112e+127, 7}},
        {"200 leading zeros", zeros + QStringLiteral("2.5"), {2.5}},
        {"overflow hidden by leading zeros",
         QStringLiteral("5 ") + zeros + QStringLiteral("1e400"),
         {5}},
        {"400 digits overflow", QStringLiteral("5 ") + QString(400, QLatin1Char('9')), {5}},
    };
    expectReadings(std::begin(cases), std::end(cases));
}

TEST(PastedValuesTest, pointIsTheDecimalSeparatorWhateverTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QVector<double> point = parsed(QStringLiteral("2.5 3"));
    const QVector<double> comma = parsed(QStringLiteral("2,5 3"));
    const QVector<double> grouped = parsed(QStringLiteral("1.000,5"));
    QLocale::setDefault(saved);
    EXPECT_EQ(point, (QVector<double>{2.5, 3}));
    EXPECT_EQ(comma, (QVector<double>{2}));
    EXPECT_EQ(grouped, (QVector<double>{1}));
}

TEST(PastedValuesTest, variableByTypeOnAnyGrid)
{
    struct Case
    {
        QVector<double> values;
        int type;
        Variable expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, OverX, Variable::row({1, 2, 3})},
        {{1, 2, 3}, OverY, Variable::col({1, 2, 3})},
        {{1, 2, 3}, Single, Variable::simpleValue(1)},
        {{}, OverX, Variable::row({})},
        {{}, OverY, Variable::col({})},
        {{}, Single, Variable::simpleValue(0)},
    };
    // The grid plays no part: an empty one, one without y values and a full one give
    // the same variable; the malformed expressions show that nothing is evaluated.
    const DataGrid grids[] = {DataGrid(), DataGrid({1, 2}, {}, {}),
                              DataGrid({1, 2}, {3, 4}, {5, 6, 7, 8})};
    for (const Case& c : cases) {
        for (const DataGrid& grid : grids) {
            SCOPED_TRACE(testing::Message()
                         << "type " << c.type << ", " << c.values.size() << " values, grid "
                         << grid.xCount() << "x" << grid.yCount());
            RangeVariableRecord::Settings settings;
            settings.range = QStringLiteral("x >");
            settings.value = QStringLiteral("z +");
            settings.definition = RangeVariableFilter::PastedValues;
            settings.type = c.type;
            settings.pastedText = shown(c.values);
            const auto made = TestFilters::make(settings);
            RangeVariableFilter& filter = *made;
            VariableMap variables;
            variables.insert(QStringLiteral("parameter0"), Variable::simpleValue(-1));
            variables.insert(QStringLiteral("other"), Variable::row({4}));
            filter.apply(grid, variables);
            ASSERT_EQ(variables.size(), 2);
            EXPECT_EQ(variables.value(QStringLiteral("parameter0")), c.expected);
            EXPECT_EQ(variables.value(QStringLiteral("other")), Variable::row({4}));
        }
    }
}

TEST(PastedValuesTest, switchingTypesNeitherClearsNorRereadsTheValues)
{
    RangeVariableRecord::Settings settings;
    settings.pastedText = QStringLiteral("1 2 3");
    const auto filter = TestFilters::make(settings);
    // Numbers that are not what the text says show whether anything re-reads the text;
    // no public way makes them differ.
    Inspector::pastedValues(*filter) = {8, 9};
    const DataGrid grid({1}, {1}, {1});
    VariableMap variables;
    for (int type : {Single, OverY, OverX}) {
        RangeVariableRecord::Settings typeOnly;
        typeOnly.type = type;
        TestFilters::read(*filter, typeOnly);
        filter->apply(grid, variables);
    }
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::row({8, 9}));
    EXPECT_EQ(TestFilters::recordOf(*filter).text, QStringLiteral("1 2 3"));
}

TEST(PastedValuesTest, typingReadsTheNumbersAtOnceButTheTableWaitsForApply)
{
    RangeVariableFilter filter;
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    auto* box = TestFilters::formField<QTextEdit>(form.get(), QStringLiteral("Values"));
    auto* source =
        TestFilters::formField<QComboBox>(form.get(), QStringLiteral("Assigning value(s)"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(source, nullptr);
    source->setCurrentIndex(RangeVariableFilter::PastedValues);
    // The numbers the filter holds, as applying into a table of its own shows them.
    const auto held = [&] {
        VariableMap scratch;
        filter.apply(DataGrid(), scratch);
        return scratch.value(QStringLiteral("parameter0")).values();
    };

    VariableMap variables;
    box->setPlainText(QStringLiteral("1\n2\n3 -"));
    EXPECT_EQ(TestFilters::recordOf(filter).text, QStringLiteral("1\n2\n3 -"));
    EXPECT_EQ(held(), (QVector<double>{1, 2, 3}));
    EXPECT_TRUE(variables.isEmpty());

    box->setPlainText(QStringLiteral("4 5"));
    EXPECT_EQ(held(), (QVector<double>{4, 5}));

    filter.apply(DataGrid(), variables);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::row({4, 5}));

    // Discarding the form keeps the text and the numbers last typed.
    form.reset();
    EXPECT_EQ(TestFilters::recordOf(filter).text, QStringLiteral("4 5"));
    EXPECT_EQ(TestFilters::typedNumbers(filter), (QVector<double>{4, 5}));
}

TEST(PastedValuesTest, slotWithoutAFormChangesNothing)
{
    RangeVariableRecord::Settings settings;
    settings.pastedText = QStringLiteral("1 2");
    const auto filter = TestFilters::make(settings);
    ASSERT_TRUE(QMetaObject::invokeMethod(filter.get(), "textChanged", Qt::DirectConnection));
    EXPECT_EQ(TestFilters::recordOf(*filter).text, QStringLiteral("1 2"));
    EXPECT_EQ(TestFilters::typedNumbers(*filter), (QVector<double>{1, 2}));
}

} // namespace
