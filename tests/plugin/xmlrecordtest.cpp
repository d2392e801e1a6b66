// The filter's XML element: what is written, how each item is read back, and that
// a saved filter comes back computing the same variable.

#include "datagrid.h"
#include "filterform.h"
#include "rangevariablefilter.h"
#include "rangevariablerecord.h"
#include "recordtext.h"
#include "testfilters.h"
#include "testgrids.h"
#include "variable.h"
#include "variablemap.h"
#include "variableprinting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QTextEdit>
#include <QVector>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>
#include <muParser.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Messages read better as text than as a list of UTF-16 units.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using State = TestFilters::State;

const QChar replacement = QChar::ReplacementCharacter;

State defaults()
{
    return TestFilters::defaults();
}

State with(State s, const std::function<void(State&)>& change)
{
    change(s);
    return s;
}

State stateOf(RangeVariableFilter& f)
{
    return TestFilters::stateOf(f);
}

void setState(RangeVariableFilter& f, const State& s)
{
    TestFilters::setState(f, s);
}

QString written(RangeVariableFilter& f, const QString& tag = QStringLiteral("rangevariable"))
{
    return TestFilters::saved(f, tag);
}

// Types the name and the values into the filter's form, picks typed numbers when
// @p typedNumbers, and lets the filter take them over: the way text that no document
// can hold reaches a filter.
void typeIntoForm(RangeVariableFilter& f, const QString& name, const QString& values,
                  bool typedNumbers)
{
    std::unique_ptr<QWidget> form(FilterForm::open(f));
    auto* nameEdit = TestFilters::formField<QLineEdit>(form.get(), QStringLiteral("Variable name"));
    auto* source =
        TestFilters::formField<QComboBox>(form.get(), QStringLiteral("Assigning value(s)"));
    auto* valuesEdit = TestFilters::formField<QTextEdit>(form.get(), QStringLiteral("Values"));
    ASSERT_TRUE(nameEdit && source && valuesEdit);
    nameEdit->setText(name);
    valuesEdit->setPlainText(values);
    source->setCurrentIndex(typedNumbers ? RangeVariableFilter::PastedValues
                                         : RangeVariableFilter::AverageData);
    FilterForm::takeOverValues(f);
}

// Reads @p element into @p f from inside a document and checks that the reader is left
// on the element's end tag, with the rest of the document still ahead of it.
void readInto(RangeVariableFilter& f, const QString& element)
{
    QXmlStreamReader reader(QStringLiteral("<doc>") + element + QStringLiteral("<after/></doc>"));
    ASSERT_TRUE(reader.readNextStartElement());
    ASSERT_TRUE(reader.readNextStartElement());
    const QString tag = reader.name().toString();
    f.unserializeFromXml(&reader);
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name().toString(), tag);
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name().toString(), QStringLiteral("after"));
}

TEST(XmlRecordTest, newFilterGivesExactlyTheDocumentedElement)
{
    RangeVariableFilter filter;
    EXPECT_EQ(written(filter), QStringLiteral("<rangevariable name=\"parameter0\" range=\"x &gt; "
                                              "650 and x &lt; 680 \" expression=\"z \" "
                                              "type=\"0\"/>"));
    // Writing only reads the filter.
    EXPECT_EQ(stateOf(filter), defaults());
}

struct WriteCase
{
    const char* label;
    State state;
    QString tag;
    QString element;
};

TEST(XmlRecordTest, writtenElementHoldsDefinitionAndPastedTextOnlyWhenNeeded)
{
    const QString head = QStringLiteral(
        "name=\"parameter0\" range=\"x &gt; 650 and x &lt; 680 \" expression=\"z \" ");
    const WriteCase cases[] = {
        {"typed numbers without text: definition only",
         with(defaults(), [](State& s) { s.definition = 1; }), QStringLiteral("rangevariable"),
         QStringLiteral("<rangevariable ") + head +
             QStringLiteral("type=\"0\" definition=\"1\"/>")},
        {"averaging with text left in the box: pasted child only",
         with(defaults(), [](State& s) { s.text = QStringLiteral("1 2"); }),
         QStringLiteral("rangevariable"),
         QStringLiteral("<rangevariable ") + head +
             QStringLiteral("type=\"0\"><pasted>1 2</pasted></rangevariable>")},
        {"typed numbers as a single value: both, definition after type",
         with(defaults(),
              [](State& s) {
                  s.type = 2;
                  s.definition = 1;
                  s.text = QStringLiteral("4.5\n6");
              }),
         QStringLiteral("rangevariable"),
         QStringLiteral("<rangevariable ") + head +
             QStringLiteral("type=\"2\" definition=\"1\"><pasted>4.5\n6</pasted></rangevariable>")},
        {"the tag is the caller's", defaults(), QStringLiteral("other"),
         QStringLiteral("<other ") + head + QStringLiteral("type=\"0\"/>")},
        {"markup and white space in attributes are escaped",
         with(defaults(),
              [](State& s) {
                  s.name = QStringLiteral("a\"b&c\td\ne\rf");
                  s.range = "x < 3 & y ";
              }),
         QStringLiteral("rangevariable"),
         QStringLiteral("<rangevariable name=\"a&quot;b&amp;c&#9;d&#10;e&#13;f\" range=\"x &lt; "
                        "3 &amp; y \" expression=\"z \" type=\"0\"/>")},
        {"carriage returns in pasted text become references",
         with(defaults(), [](State& s) { s.text = QStringLiteral("\r1\r\n2\r"); }),
         QStringLiteral("rangevariable"),
         QStringLiteral("<rangevariable ") + head +
             QStringLiteral("type=\"0\"><pasted>&#13;1&#13;\n2&#13;</pasted></rangevariable>")},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        RangeVariableFilter filter;
        setState(filter, c.state);
        const State before = stateOf(filter);
        EXPECT_EQ(written(filter, c.tag), c.element);
        EXPECT_EQ(stateOf(filter), before);
    }
}

TEST(XmlRecordTest, writtenElementReplacesWhatXmlCannotHoldAndTakesTypesAsHeld)
{
    // Only the form can give a filter such text, or a type out of range: no document
    // holds them.
    RangeVariableFilter filter;
    typeIntoForm(filter, QStringLiteral("n") + QChar(0xd800),
                 QStringLiteral("1\v2\f3") + QChar(1) + QStringLiteral("4"), false);
    const QString element =
        QStringLiteral("<rangevariable name=\"n") + replacement +
        QStringLiteral("\" range=\"x &gt; 650 and x &lt; 680 \" expression=\"z \" "
                       "type=\"0\"><pasted>1 2 3") +
        replacement + QStringLiteral("4</pasted></rangevariable>");
    EXPECT_EQ(written(filter), element);
    EXPECT_EQ(written(filter), element);

    RangeVariableFilter noType;
    {
        std::unique_ptr<QWidget> form(FilterForm::open(noType));
        auto* type = TestFilters::formField<QComboBox>(form.get(), QStringLiteral("Variable type"));
        ASSERT_NE(type, nullptr);
        type->setCurrentIndex(-1);
        FilterForm::takeOverValues(noType);
    }
    const QString head = QStringLiteral("<rangevariable name=\"parameter0\" range=\"x &gt; 650 and "
                                        "x &lt; 680 \" expression=\"z \" ");
    EXPECT_EQ(written(noType), head + QStringLiteral("type=\"-1\"/>"));
    EXPECT_EQ(written(noType), head + QStringLiteral("type=\"-1\"/>"));
}

struct ReadCase
{
    const char* label;
    QString element;
    State before;
    State after;
};

TEST(XmlRecordTest, readingRules)
{
    const State busy = {QStringLiteral("kept"), "y < 2 ", "z*2 ", 2, 1,
                        QStringLiteral("5 6"),  {5, 6}};
    const auto type = [](State s, int t) {
        s.type = t;
        return s;
    };
    const ReadCase cases[] = {
        {"empty element into a new filter keeps the defaults", QStringLiteral("<rangevariable/>"),
         defaults(), defaults()},
        {"empty element only resets the type", QStringLiteral("<rangevariable/>"), busy,
         type(busy, 0)},
        {"documented example: name, type, two pasted children",
         QStringLiteral("<rangevariable name=\"width\" type=\"2\"><pasted>1 2</pasted>"
                        "<pasted>7 8.5\n-1e3</pasted></rangevariable>"),
         defaults(),
         with(defaults(),
              [](State& s) {
                  s.name = QStringLiteral("width");
                  s.type = 2;
                  s.text = QStringLiteral("7 8.5\n-1e3");
                  s.values = {7, 8.5, -1000};
              })},
        {"type 2", QStringLiteral("<rangevariable type=\"2\"/>"), defaults(), type(defaults(), 2)},
        {"type 4 is ignored", QStringLiteral("<rangevariable type=\"4\"/>"), type(busy, 1),
         type(busy, 1)},
        {"type -1 is ignored", QStringLiteral("<rangevariable type=\"-1\"/>"), type(busy, 1),
         type(busy, 1)},
        {"type 3 is ignored like the others out of range",
         QStringLiteral("<rangevariable type=\"3\"/>"), type(busy, 1), type(busy, 1)},
        {"type that is a word", QStringLiteral("<rangevariable type=\"x\"/>"), busy, type(busy, 0)},
        {"empty type", QStringLiteral("<rangevariable type=\"\"/>"), busy, type(busy, 0)},
        {"fractional type", QStringLiteral("<rangevariable type=\"1.5\"/>"), busy, type(busy, 0)},
        {"type beyond 32 bits", QStringLiteral("<rangevariable type=\"4294967297\"/>"), busy,
         type(busy, 0)},
        {"empty name is a name", QStringLiteral("<rangevariable name=\"\" type=\"2\"/>"), busy,
         with(busy, [](State& s) { s.name.clear(); })},
        {"one stored trailing blank is dropped, the parser adds its own",
         QStringLiteral("<rangevariable range=\"x &lt; 3 \" expression=\"z*2\" type=\"2\"/>"), busy,
         with(busy,
              [](State& s) {
                  s.range = "x < 3 ";
                  s.value = "z*2 ";
              })},
        {"only one blank is dropped",
         QStringLiteral("<rangevariable range=\"x  \" expression=\"\" type=\"2\"/>"), busy,
         with(busy,
              [](State& s) {
                  s.range = "x  ";
                  s.value = " ";
              })},
        {"attributes by qualified name, in any order",
         QStringLiteral("<rangevariable xmlns:p=\"urn:p\" p:name=\"other\" type=\"1\" "
                        "expression=\"y \" p:range=\"0\" name=\"n\"/>"),
         defaults(),
         with(defaults(),
              [](State& s) {
                  s.name = QStringLiteral("n");
                  s.value = "y ";
                  s.type = 1;
              })},
        {"definition 1", QStringLiteral("<rangevariable definition=\"1\"/>"), defaults(),
         with(defaults(), [](State& s) { s.definition = 1; })},
        {"definition 0", QStringLiteral("<rangevariable type=\"2\" definition=\"0\"/>"), busy,
         with(busy, [](State& s) { s.definition = 0; })},
        {"definition out of range is ignored",
         QStringLiteral("<rangevariable type=\"2\" definition=\"2\"/>"),
         with(busy, [](State& s) { s.definition = 0; }),
         with(busy, [](State& s) { s.definition = 0; })},
        {"definition that is not a number is ignored",
         QStringLiteral("<rangevariable type=\"2\" definition=\"x\"/>"), busy, busy},
        {"empty pasted child empties text and numbers",
         QStringLiteral("<rangevariable type=\"2\"><pasted/></rangevariable>"), busy,
         with(busy,
              [](State& s) {
                  s.text.clear();
                  s.values.clear();
              })},
        {"only direct pasted children count, other children are passed over",
         QStringLiteral("<rangevariable type=\"2\"><group><pasted>9</pasted></group>"
                        "<note>a<pasted>8</pasted>b</note><Pasted>7</Pasted>"
                        "<pasted>1 2</pasted><tail><deep><pasted>3</pasted></deep></tail>"
                        "</rangevariable>"),
         busy,
         with(busy,
              [](State& s) {
                  s.text = QStringLiteral("1 2");
                  s.values = {1, 2};
              })},
        {"comments are left out of pasted text, references and sections kept",
         QStringLiteral("<rangevariable type=\"2\"><pasted>&#13;1 <!-- c -->2<?pi x?>"
                        "<![CDATA[ 3 <4>]]></pasted></rangevariable>"),
         busy,
         with(busy,
              [](State& s) {
                  s.text = QStringLiteral("\r1 2 3 <4>");
                  s.values = {1, 2, 3};
              })},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        RangeVariableFilter filter;
        setState(filter, c.before);
        readInto(filter, c.element);
        EXPECT_EQ(stateOf(filter), c.after);
    }
}

TEST(XmlRecordTest, pastedChildHoldingAnElementLeavesTheErrorInTheReader)
{
    RangeVariableFilter filter;
    QXmlStreamReader reader(QStringLiteral("<rangevariable name=\"n\"><pasted>4 5<b/>6</pasted>"
                                           "<pasted>9</pasted></rangevariable>"));
    ASSERT_TRUE(reader.readNextStartElement());
    filter.unserializeFromXml(&reader);
    EXPECT_TRUE(reader.hasError());
    EXPECT_EQ(stateOf(filter), with(defaults(), [](State& s) {
                  s.name = QStringLiteral("n");
                  s.text = QStringLiteral("4 5");
                  s.values = {4, 5};
              }));
}

TEST(XmlRecordTest, expressionTheParserRefusesStopsReadingThere)
{
    // The parser takes no expression of 20,000 characters or more.
    RangeVariableFilter filter;
    setState(filter, with(defaults(), [](State& s) { s.type = RangeVariableFilter::SingleValue; }));
    QXmlStreamReader reader(QStringLiteral("<rangevariable name=\"n\" range=\"") +
                            QString(20000, QLatin1Char('x')) +
                            QStringLiteral("\" expression=\"y\" type=\"1\"/>"));
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_THROW(filter.unserializeFromXml(&reader), mu::ParserError);
    EXPECT_EQ(stateOf(filter), with(defaults(), [](State& s) {
                  s.name = QStringLiteral("n");
                  s.type = 2;
              }));
    EXPECT_TRUE(reader.isStartElement());
}

TEST(XmlRecordTest, unserializeComponentSkipsTheWholeChild)
{
    RangeVariableFilter filter;
    QXmlStreamReader reader(QStringLiteral("<rangevariable><child a=\"1\">t<x><child/><y>u</y>"
                                           "</x><!-- c --></child><next/></rangevariable>"));
    ASSERT_TRUE(reader.readNextStartElement());
    ASSERT_TRUE(reader.readNextStartElement());
    filter.unserializeComponent(&reader);
    EXPECT_FALSE(reader.hasError());
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name().toString(), QStringLiteral("child"));
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name().toString(), QStringLiteral("next"));
    EXPECT_EQ(stateOf(filter), defaults());
}

TEST(XmlRecordTest, storableTextReplacesOnlyWhatXmlCannotHold)
{
    const QString pair = QString(QChar(0xd83d)) + QChar(0xde00);
    const struct
    {
        const char* label;
        QString text;
        QString storable;
    } cases[] = {
        {"tab, line feed and carriage return stay", QStringLiteral("a\tb\nc\rd"),
         QStringLiteral("a\tb\nc\rd")},
        {"vertical tab and form feed become blanks", QStringLiteral("1\v2\f3"),
         QStringLiteral("1 2 3")},
        {"other control characters", QString(QChar(0)) + QChar(1) + QChar(0x1f),
         QString(3, replacement)},
        {"a surrogate pair stays", pair, pair},
        {"unpaired surrogates", QString(QChar(0xde00)) + QChar(0xd83d) + QStringLiteral("a"),
         QString(2, replacement) + QStringLiteral("a")},
        {"high surrogate at the end", QStringLiteral("a") + QChar(0xd83d),
         QStringLiteral("a") + replacement},
        {"the two non-characters", QString(QChar(0xfffe)) + QChar(0xffff), QString(2, replacement)},
        {"delete and C1 controls are allowed", QString(QChar(0x7f)) + QChar(0x85),
         QString(QChar(0x7f)) + QChar(0x85)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RecordText::storable(c.text), c.storable);
        // What the runner refuses is exactly what the filter's writer replaces.
        EXPECT_EQ(RecordText::firstUnstorableCharacter(c.text) >= 0, c.text != c.storable);
    }
}

// A grid on which the range expressions below select some points and not others.
DataGrid testGrid()
{
    return TestGrids::band([](double x, double y) { return x / 100 + y * y - 0.25; });
}

// What applying gives: the variable, or the parser's message.
std::string applied(RangeVariableFilter& f)
{
    VariableMap variables;
    try {
        f.apply(testGrid(), variables);
    } catch (const mu::ParserError& e) {
        return "error: " + e.GetMsg();
    }
    // The variable is stored under the name the filter's display name ends in.
    const Variable v = variables.value(f.name().mid(QStringLiteral("define ").size()));
    std::string out = Variable::kindName(v.kind());
    for (double value : v.values())
        out += ' ' + QString::number(value, 'g', 17).toStdString();
    return out;
}

TEST(XmlRecordTest, roundTripKeepsTheFilterAndTheSecondSaveIsIdentical)
{
    const State averaging = {
        QStringLiteral("band"), "(x > 650) * (x < 680) ", "z*z + y ", 1, 0, QString(), {}};
    // The parser takes at most 19,999 characters; the blank it adds makes 20,000, which
    // only loads because reading drops that blank again.
    const std::string longRange = "(x > 650)" + std::string(19988, ' ') + "*y ";
    const struct
    {
        const char* label;
        State state;
    } cases[] = {
        {"a new filter", defaults()},
        {"averaging over y", averaging},
        {"averaging to a single value with a name of markup and white space",
         with(averaging,
              [](State& s) {
                  s.type = 2;
                  s.name = QStringLiteral(" <a b=\"&amp;\">\t\n ");
              })},
        {"expressions with line breaks and markup", with(averaging,
                                                         [](State& s) {
                                                             s.range = "x < 680 \n* (y <= 2) ";
                                                             s.value = "z >= 0 & 1 ";
                                                         })},
        {"an expression as long as the parser takes",
         with(averaging, [&](State& s) { s.range = longRange; })},
        {"typed numbers as a row, with carriage returns and tabs",
         with(averaging,
              [](State& s) {
                  s.type = 0;
                  s.definition = 1;
                  s.text = QStringLiteral("\t1.5\r\n-2e-3\r\r7 \n");
              })},
        {"typed numbers as a column", with(averaging,
                                           [](State& s) {
                                               s.definition = 1;
                                               s.text = QStringLiteral("3 1 4 1 5");
                                           })},
        {"typed numbers as a single value, empty text", with(averaging,
                                                             [](State& s) {
                                                                 s.type = 2;
                                                                 s.definition = 1;
                                                             })},
        {"text kept while averaging",
         with(averaging, [](State& s) { s.text = QStringLiteral("8 9"); })},
        {"an expression that fails when applied",
         with(averaging, [](State& s) { s.value = "z + "; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RangeVariableFilter original;
        setState(original, c.state);
        const QString first = written(original);

        RangeVariableFilter loaded;
        readInto(loaded, first);
        EXPECT_EQ(stateOf(loaded), stateOf(original));
        EXPECT_EQ(applied(loaded), applied(original));
        EXPECT_EQ(written(loaded), first);

        // And again: nothing grows from one cycle to the next.
        RangeVariableFilter again;
        readInto(again, written(loaded));
        EXPECT_EQ(written(again), first);
    }
}

TEST(XmlRecordTest, textXmlCannotHoldComesBackWithTheSameNumbers)
{
    RangeVariableFilter original;
    // Vertical tab separates numbers, the control character ends the list.
    typeIntoForm(original, QStringLiteral("a") + QChar(1) + QChar(0xdc00),
                 QStringLiteral("1\v2\f3") + QChar(2) + QStringLiteral(" 4"), true);
    const QVector<double> typed = TestFilters::typedNumbers(original);
    ASSERT_EQ(typed, QVector<double>({1, 2, 3}));

    const QString first = written(original);
    RangeVariableFilter loaded;
    readInto(loaded, first);
    EXPECT_EQ(loaded.name(), QStringLiteral("define a") + replacement + replacement);
    const State back = stateOf(loaded);
    EXPECT_EQ(back.text, QStringLiteral("1 2 3") + replacement + QStringLiteral(" 4"));
    EXPECT_EQ(back.values, typed);
    EXPECT_EQ(back.definition, RangeVariableFilter::PastedValues);
    EXPECT_EQ(written(loaded), first);
}

} // namespace
