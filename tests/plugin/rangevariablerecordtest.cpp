// The filter's record as programs write it (RangeVariableRecord::element()), read and
// applied by the filter itself: what the runner's command line relies on.

#include "rangevariablerecord.h"

#include "datagrid.h"
#include "rangevariablefilter.h"
#include "recordtext.h"
#include "testgrids.h"
#include "variable.h"
#include "variablemap.h"
#include "variableprinting.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

namespace {

using Record = RangeVariableRecord;

// A new filter that has read @p element.
void readInto(RangeVariableFilter& filter, const QByteArray& element)
{
    QXmlStreamReader reader(element);
    ASSERT_TRUE(reader.readNextStartElement()) << element.toStdString();
    filter.unserializeFromXml(&reader);
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.isEndElement());
}

QString saved(RangeVariableFilter& filter)
{
    QString out;
    QXmlStreamWriter writer(&out);
    filter.serializeToXml(&writer, Record::tagName());
    return out;
}

TEST(RangeVariableRecordTest, kindNamesMapToStoredTypesAndTheKindsTheFilterMakes)
{
    using Type = Record::Type;
    const struct
    {
        const char* kindName;
        Type type;
        const char* text;
    } types[] = {{"row", Type::Row, "0"}, {"col", Type::Col, "1"}, {"single", Type::Single, "2"}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.kindName);
        EXPECT_EQ(Record::typeOfKindName(QString::fromLatin1(t.kindName)), t.type);
        EXPECT_EQ(Record::text(t.type), QString::fromLatin1(t.text));
        EXPECT_EQ(Record::typeOfNumber(Record::number(t.type)), t.type);

        Record::Settings settings;
        settings.name = QStringLiteral("v");
        settings.type = Record::number(t.type);
        settings.pastedText = QStringLiteral("4 5");
        RangeVariableFilter filter;
        readInto(filter, Record::element(settings));
        VariableMap variables;
        filter.apply(TestGrids::small(), variables);
        EXPECT_EQ(variables.value(QStringLiteral("v")).kind(), Record::kindOfType(t.type));
        EXPECT_EQ(QLatin1String(Variable::kindName(Record::kindOfType(t.type))),
                  QLatin1String(t.kindName));
        // The filter writes the number it read.
        EXPECT_TRUE(
            saved(filter).contains(QStringLiteral("type=\"%1\"").arg(QLatin1String(t.text))));
    }
    for (const char* other : {"Row", "column", "", "0"})
        EXPECT_FALSE(Record::typeOfKindName(QString::fromLatin1(other)).has_value()) << other;
    // Stored numbers out of range make one number.
    EXPECT_FALSE(Record::typeOfNumber(3).has_value());
    EXPECT_EQ(Record::kindOfType(-1), Variable::Single);
    EXPECT_EQ(Record::text(Record::Definition::Typed), QStringLiteral("1"));
}

TEST(RangeVariableRecordTest, settingsNotGivenKeepTheDefaults)
{
    RangeVariableFilter fresh;
    RangeVariableFilter filter;
    readInto(filter, Record::element(Record::Settings()));
    EXPECT_EQ(saved(filter), saved(fresh));
}

TEST(RangeVariableRecordTest, expressionsReachTheFilterAsTyped)
{
    Record::Settings settings;
    settings.range = QStringLiteral(" x > 1 ");
    settings.value = QStringLiteral("z*2");
    RangeVariableFilter filter;
    readInto(filter, Record::element(settings));
    // Saved, each expression is the parser's text: as typed, and the parser's blank.
    const QString record = saved(filter);
    EXPECT_TRUE(record.contains(QStringLiteral("range=\" x &gt; 1  \""))) << record.toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("expression=\"z*2 \""))) << record.toStdString();
    EXPECT_EQ(RecordText::typedExpression(RecordText::storedExpression(QStringLiteral(" x > 1 "))),
              QStringLiteral(" x > 1 "));

    VariableMap variables;
    filter.apply(TestGrids::small(), variables);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::row({4, 8}));
}

TEST(RangeVariableRecordTest, typedNumbersKeepTheirLineBreaks)
{
    Record::Settings settings;
    settings.pastedText = QStringLiteral("1\r\n2\r3\n");
    const QByteArray element = Record::element(settings);
    EXPECT_TRUE(element.contains("<pasted>1&#13;\n2&#13;3\n</pasted>")) << element.toStdString();
    RangeVariableFilter filter;
    readInto(filter, element);
    VariableMap variables;
    filter.apply(TestGrids::small(), variables);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::row({1, 2, 3}));
}

} // namespace
