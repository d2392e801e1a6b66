#include "testfilters.h"

#include "datagrid.h"
#include "variable.h"
#include "variablemap.h"

#include <QFormLayout>
#include <QLabel>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <ostream>
#include <stdexcept>

void TestFilters::read(RangeVariableFilter& filter, const RangeVariableRecord::Settings& settings)
{
    QXmlStreamReader reader(RangeVariableRecord::element(settings));
    reader.readNextStartElement();
    filter.unserializeFromXml(&reader);
    if (reader.hasError() || !reader.isEndElement())
        throw std::logic_error("the filter did not read its element to the end");
}

std::unique_ptr<RangeVariableFilter>
TestFilters::make(const RangeVariableRecord::Settings& settings)
{
    auto filter = std::make_unique<RangeVariableFilter>();
    read(*filter, settings);
    return filter;
}

QWidget* TestFilters::formField(QWidget* form, const QString& label)
{
    auto* layout = form ? qobject_cast<QFormLayout*>(form->layout()) : nullptr;
    if (!layout)
        return nullptr;
    for (int row = 0; row < layout->rowCount(); ++row) {
        QLayoutItem* labelItem = layout->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* fieldItem = layout->itemAt(row, QFormLayout::FieldRole);
        auto* rowLabel = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        if (rowLabel && rowLabel->text() == label && fieldItem)
            return fieldItem->widget();
    }
    return nullptr;
}

QString TestFilters::saved(RangeVariableFilter& filter, const QString& tag)
{
    QString out;
    QXmlStreamWriter writer(&out);
    filter.serializeToXml(&writer, tag);
    return out;
}

TestFilters::State TestFilters::recordOf(RangeVariableFilter& filter)
{
    using Record = RangeVariableRecord;
    QXmlStreamReader reader(TestFilters::saved(filter));
    if (!reader.readNextStartElement())
        throw std::logic_error("the filter wrote no element");
    const QXmlStreamAttributes attributes = reader.attributes();
    const auto number = [&](const QString& name, int missing) {
        if (!attributes.hasAttribute(name))
            return missing;
        bool ok = false;
        const int value = attributes.value(name).toInt(&ok);
        if (!ok)
            throw std::logic_error("the filter wrote a type or definition that is no number");
        return value;
    };
    TestFilters::State state;
    state.name = attributes.value(Record::nameAttribute()).toString();
    state.range = attributes.value(Record::rangeAttribute()).toString().toStdString();
    state.value = attributes.value(Record::expressionAttribute()).toString().toStdString();
    state.type = number(Record::typeAttribute(), -1000);
    state.definition = number(Record::definitionAttribute(), RangeVariableFilter::AverageData);
    while (reader.readNextStartElement()) {
        if (reader.name() == Record::pastedElement())
            state.text = reader.readElementText();
        else
            reader.skipCurrentElement();
    }
    if (reader.hasError())
        throw std::logic_error("the filter wrote an element that cannot be read back");
    return state;
}

QVector<double> TestFilters::typedNumbers(RangeVariableFilter& filter)
{
    const State record = recordOf(filter);
    if (record.type < RangeVariableFilter::AveragedOverX ||
        record.type > RangeVariableFilter::SingleValue)
        throw std::logic_error("a type out of range cannot be given back through the record");

    RangeVariableRecord::Settings asRow;
    asRow.type = RangeVariableFilter::AveragedOverX;
    asRow.definition = RangeVariableFilter::PastedValues;
    read(filter, asRow);
    VariableMap variables;
    filter.apply(DataGrid(), variables);
    // Stored under the name the display name ends in, which the record may have had to
    // make storable.
    const Variable applied = variables.value(filter.name().mid(QStringLiteral("define ").size()));

    RangeVariableRecord::Settings before;
    before.type = record.type;
    before.definition = record.definition;
    read(filter, before);
    if (variables.size() != 1 || applied.kind() != Variable::Row)
        throw std::logic_error("applying typed numbers as a row gave no row");
    return applied.values();
}

bool TestFilters::State::operator==(const State& o) const
{
    return name == o.name && range == o.range && value == o.value && type == o.type &&
           definition == o.definition && text == o.text && values == o.values;
}

TestFilters::State TestFilters::defaults()
{
    return {QStringLiteral("parameter0"), "x > 650 and x < 680 ", "z ", 0, 0, QString(), {}};
}

TestFilters::State TestFilters::stateOf(RangeVariableFilter& filter)
{
    State state = recordOf(filter);
    state.values = typedNumbers(filter);
    return state;
}

void TestFilters::setState(RangeVariableFilter& filter, const State& state)
{
    // The parser appends the blank that a state's expressions end in.
    const auto typed = [](const std::string& expression) {
        if (expression.empty() || expression.back() != ' ')
            throw std::logic_error("a state's expressions end in the parser's blank");
        return QString::fromStdString(expression.substr(0, expression.size() - 1));
    };
    RangeVariableRecord::Settings settings;
    settings.name = state.name;
    settings.range = typed(state.range);
    settings.value = typed(state.value);
    settings.type = state.type;
    settings.definition = state.definition;
    settings.pastedText = state.text;
    read(filter, settings);
}

void PrintTo(const TestFilters::State& s, std::ostream* os)
{
    *os << "{name \"" << s.name.toStdString() << "\", range \"" << s.range << "\", value \""
        << s.value << "\", type " << s.type << ", definition " << s.definition << ", text \""
        << s.text.toStdString() << "\", values [";
    for (double v : s.values)
        *os << ' ' << v;
    *os << " ]}";
}
