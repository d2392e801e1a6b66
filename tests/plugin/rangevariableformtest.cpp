// The filter's settings form: its rows and their initial state, showing the rows of
// the chosen source, taking the form's values over at apply, and the form's lifetime
// against the filter's.

#include "datagrid.h"
#include "filterform.h"
#include "parserwidget.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "rangevariablerecord.h"
#include "testfilters.h"
#include "testgrids.h"
#include "variablemap.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Inspector = RangeVariableFilterInspector;

void typeInto(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const bool lineBreak = c == QLatin1Char('\n');
        QKeyEvent press(QEvent::KeyPress, lineBreak ? Qt::Key_Return : 0, Qt::NoModifier,
                        QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

QStringList entries(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QString labelOf(QFormLayout* layout, QWidget* field)
{
    auto* label = qobject_cast<QLabel*>(layout->labelForField(field));
    return label ? label->text() : QString();
}

// A row counts as shown when neither the widget nor its label is hidden.
bool rowShown(QFormLayout* layout, QWidget* field)
{
    QWidget* label = layout->labelForField(field);
    EXPECT_NE(label, nullptr);
    EXPECT_EQ(field->isHidden(), label->isHidden()) << "a row's label follows its widget";
    return !field->isHidden() && !label->isHidden();
}

class RangeVariableFormTest : public ::testing::Test
{
protected:
    // Built the way the host builds it, so that the filter's settingsWidget is set.
    void openForm() { form.reset(FilterForm::open(*filter)); }

    // The widgets of the form @p of (the fixture's own form when null), by row label.
    template <typename Widget> Widget* field(const char* label, QWidget* of)
    {
        auto* widget =
            TestFilters::formField<Widget>(of ? of : form.get(), QString::fromLatin1(label));
        EXPECT_NE(widget, nullptr) << "no row \"" << label << "\" of that kind";
        return widget;
    }
    QFormLayout* layout(QWidget* of = nullptr)
    {
        return qobject_cast<QFormLayout*>((of ? of : form.get())->layout());
    }
    QLineEdit* nameEdit(QWidget* of = nullptr) { return field<QLineEdit>("Variable name", of); }
    QComboBox* typeSelector(QWidget* of = nullptr) { return field<QComboBox>("Variable type", of); }
    QComboBox* sourceSelector(QWidget* of = nullptr)
    {
        return field<QComboBox>("Assigning value(s)", of);
    }
    ParserWidget* rangeEditor(QWidget* of = nullptr)
    {
        return field<ParserWidget>("Range definition", of);
    }
    ParserWidget* valueEditor(QWidget* of = nullptr)
    {
        return field<ParserWidget>("Value to average", of);
    }
    QTextEdit* valuesEdit(QWidget* of = nullptr) { return field<QTextEdit>("Values", of); }
    bool expressionRowsShown(QWidget* of = nullptr)
    {
        const bool range = rowShown(layout(of), rangeEditor(of));
        EXPECT_EQ(range, rowShown(layout(of), valueEditor(of)));
        return range;
    }
    bool valuesRowShown(QWidget* of = nullptr) { return rowShown(layout(of), valuesEdit(of)); }

    // The numbers the filter holds while the form @p of is its open one: the form is
    // switched to typed numbers as a row for one apply into a table of its own, then put
    // back and applied again, so that the filter ends up with the form's own settings.
    QVector<double> heldNumbers(QWidget* of = nullptr)
    {
        const int type = typeSelector(of)->currentIndex();
        const int source = sourceSelector(of)->currentIndex();
        typeSelector(of)->setCurrentIndex(RangeVariableFilter::AveragedOverX);
        sourceSelector(of)->setCurrentIndex(RangeVariableFilter::PastedValues);
        VariableMap scratch;
        filter->apply(DataGrid(), scratch);
        typeSelector(of)->setCurrentIndex(type);
        sourceSelector(of)->setCurrentIndex(source);
        VariableMap again;
        filter->apply(DataGrid(), again);
        EXPECT_EQ(scratch.size(), 1);
        return scratch.isEmpty() ? QVector<double>() : scratch.first().values();
    }

    std::unique_ptr<RangeVariableFilter> filter = std::make_unique<RangeVariableFilter>();
    // Declared after the filter, so destroyed before it: the form points into it.
    std::unique_ptr<QWidget> form;
    VariableMap variables;
};

TEST_F(RangeVariableFormTest, newFilterFormRowsTextsAndInitialState)
{
    openForm();
    auto* frame = qobject_cast<QFrame*>(form.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parent(), nullptr);
    ASSERT_NE(layout(), nullptr);
    ASSERT_EQ(layout()->rowCount(), 7);

    // Rows top to bottom: label, then field.
    QWidget* const fields[] = {nameEdit(),    typeSelector(), sourceSelector(), nullptr,
                               rangeEditor(), valueEditor(),  valuesEdit()};
    for (const int row : {0, 1, 2, 4, 5, 6})
        ASSERT_NE(fields[row], nullptr);
    const char* const labels[] = {
        "Variable name",    "Variable type", "Assigning value(s)", "", "Range definition",
        "Value to average", "Values"};
    for (int row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        if (!fields[row]) {
            // The separator spans the row and has no label.
            QLayoutItem* item = layout()->itemAt(row, QFormLayout::SpanningRole);
            ASSERT_NE(item, nullptr);
            auto* line = qobject_cast<QFrame*>(item->widget());
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->frameStyle(), 4);
            EXPECT_EQ(line->frameShape(), QFrame::HLine);
            EXPECT_FALSE(line->isHidden());
            continue;
        }
        EXPECT_EQ(layout()->itemAt(row, QFormLayout::FieldRole)->widget(), fields[row]);
        EXPECT_EQ(labelOf(layout(), fields[row]), QString::fromLatin1(labels[row]));
        EXPECT_TRUE(frame->isAncestorOf(fields[row]));
    }

    EXPECT_EQ(nameEdit()->text(), QStringLiteral("parameter0"));
    EXPECT_EQ(entries(typeSelector()),
              (QStringList{QStringLiteral("Value averaged over Xs (i.e. f(y))"),
                           QStringLiteral("Value averaged over Ys (i.e. f(x))"),
                           QStringLiteral("Single value")}));
    EXPECT_EQ(typeSelector()->currentIndex(), 0);
    EXPECT_EQ(entries(sourceSelector()), (QStringList{QStringLiteral("Average some data values"),
                                                      QStringLiteral("Type or paste values")}));
    EXPECT_EQ(sourceSelector()->currentIndex(), 0);

    ParserWidget* range = rangeEditor();
    ParserWidget* value = valueEditor();
    ASSERT_NE(range->parser(), nullptr);
    ASSERT_NE(value->parser(), nullptr);
    EXPECT_EQ(range->parser()->GetExpr(), "x > 650 and x < 680 ");
    EXPECT_EQ(value->parser()->GetExpr(), "z ");
    EXPECT_EQ(range->lineEdit()->text(), QStringLiteral("x > 650 and x < 680"));
    EXPECT_EQ(value->lineEdit()->text(), QStringLiteral("z"));

    EXPECT_FALSE(valuesEdit()->acceptRichText());
    EXPECT_EQ(valuesEdit()->minimumHeight(), 0);
    EXPECT_TRUE(valuesEdit()->toPlainText().isEmpty());

    EXPECT_TRUE(rowShown(layout(), nameEdit()));
    EXPECT_TRUE(rowShown(layout(), typeSelector()));
    EXPECT_TRUE(rowShown(layout(), sourceSelector()));
    EXPECT_TRUE(expressionRowsShown());
    EXPECT_FALSE(valuesRowShown());

    // Shown on screen, the same rows are what the user sees.
    frame->show();
    EXPECT_TRUE(rangeEditor()->isVisible());
    EXPECT_FALSE(valuesEdit()->isVisible());
    EXPECT_FALSE(layout()->labelForField(valuesEdit())->isVisible());

    // The editors work on the filter's own two parsers: what they hold is saved.
    range->parser()->SetExpr("y < 2");
    value->parser()->SetExpr("z*2");
    EXPECT_TRUE(TestFilters::saved(*filter).contains(
        QStringLiteral("range=\"y &lt; 2 \" expression=\"z*2 \"")));
}

TEST_F(RangeVariableFormTest, switchingTheSourceSwapsRowsAtOnceAndTheFieldAtApply)
{
    openForm();
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    EXPECT_FALSE(expressionRowsShown());
    EXPECT_TRUE(valuesRowShown());
    EXPECT_EQ(TestFilters::recordOf(*filter).definition, RangeVariableFilter::AverageData);

    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(TestFilters::recordOf(*filter).definition, RangeVariableFilter::PastedValues);

    sourceSelector()->setCurrentIndex(RangeVariableFilter::AverageData);
    EXPECT_TRUE(expressionRowsShown());
    EXPECT_FALSE(valuesRowShown());
    EXPECT_EQ(TestFilters::recordOf(*filter).definition, RangeVariableFilter::PastedValues);
}

// A form shows the filter's current settings, and building it calls neither slot:
// the values are deliberately out of step with the text, and stay so.
TEST_F(RangeVariableFormTest, formOfAConfiguredFilterOpensOnItsSettings)
{
    RangeVariableRecord::Settings settings;
    settings.name = QStringLiteral("offset");
    settings.type = RangeVariableFilter::SingleValue;
    settings.pastedText = QStringLiteral("<b>1</b>\n2");
    TestFilters::read(*filter, settings);
    // No public way makes the numbers differ from the text.
    Inspector::pastedValues(*filter) = {7};
    openForm();

    EXPECT_EQ(nameEdit()->text(), QStringLiteral("offset"));
    EXPECT_EQ(typeSelector()->currentIndex(), RangeVariableFilter::SingleValue);
    EXPECT_EQ(sourceSelector()->currentIndex(), RangeVariableFilter::PastedValues);
    EXPECT_TRUE(valuesRowShown());
    EXPECT_FALSE(expressionRowsShown());
    // The text is shown as it is, never read as markup.
    EXPECT_EQ(valuesEdit()->toPlainText(), QStringLiteral("<b>1</b>\n2"));
    EXPECT_EQ(TestFilters::recordOf(*filter).text, QStringLiteral("<b>1</b>\n2"));
    VariableMap scratch;
    filter->apply(DataGrid(), scratch);
    EXPECT_EQ(scratch.value(QStringLiteral("offset")), Variable::simpleValue(7));
}

TEST_F(RangeVariableFormTest, typedValuesReachTheFilterAtOnceAndTheTableAtApply)
{
    variables.insert(QStringLiteral("parameter0"), Variable::simpleValue(-1));
    openForm();
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    typeInto(valuesEdit(), QStringLiteral("1 2.5\n-3e1"));
    EXPECT_EQ(TestFilters::recordOf(*filter).text, QStringLiteral("1 2.5\n-3e1"));
    EXPECT_EQ(heldNumbers(), (QVector<double>{1, 2.5, -30}));
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::simpleValue(-1));

    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::row({1, 2.5, -30}));
    EXPECT_EQ(variables.size(), 1);
}

TEST_F(RangeVariableFormTest, singleValueFromTypedNumbersIsTheFirst)
{
    openForm();
    typeSelector()->setCurrentIndex(RangeVariableFilter::SingleValue);
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    typeInto(valuesEdit(), QStringLiteral("4.5 7 8"));
    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")), Variable::simpleValue(4.5));
}

TEST_F(RangeVariableFormTest, nameIsTrimmedAndTakenOnlyAtApply)
{
    openForm();
    nameEdit()->setText(QStringLiteral("  mean  level\t"));
    EXPECT_EQ(filter->name(), QStringLiteral("define parameter0"));

    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(filter->name(), QStringLiteral("define mean  level"));
    EXPECT_TRUE(variables.contains(QStringLiteral("mean  level")));
    EXPECT_FALSE(variables.contains(QStringLiteral("parameter0")));
}

TEST_F(RangeVariableFormTest, applyAfterTheFormIsDiscardedKeepsTheFiltersSettings)
{
    openForm();
    nameEdit()->setText(QStringLiteral("never applied"));
    typeSelector()->setCurrentIndex(RangeVariableFilter::SingleValue);
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    form.reset();

    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(filter->name(), QStringLiteral("define parameter0"));
    EXPECT_EQ(TestFilters::recordOf(*filter).type, RangeVariableFilter::AveragedOverX);
    EXPECT_EQ(TestFilters::recordOf(*filter).definition, RangeVariableFilter::AverageData);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")).kind(), Variable::Row);
}

TEST_F(RangeVariableFormTest, discardingTheFormLeavesThePastedText)
{
    openForm();
    typeInto(valuesEdit(), QStringLiteral("5 6"));
    form.reset();
    EXPECT_EQ(TestFilters::recordOf(*filter).text, QStringLiteral("5 6"));
    EXPECT_EQ(TestFilters::typedNumbers(*filter), (QVector<double>{5, 6}));
}

TEST_F(RangeVariableFormTest, olderFormOfTheSameFilterNoLongerReachesIt)
{
    openForm();
    QTextEdit* olderValues = valuesEdit();
    QComboBox* olderSource = sourceSelector();
    std::unique_ptr<QWidget> newer(FilterForm::open(*filter));
    ASSERT_NE(valuesEdit(newer.get()), olderValues);

    typeInto(olderValues, QStringLiteral("9"));
    EXPECT_TRUE(TestFilters::recordOf(*filter).text.isEmpty());
    EXPECT_TRUE(heldNumbers(newer.get()).isEmpty());
    // Nor does the older selector show or hide rows of either form.
    olderSource->setCurrentIndex(RangeVariableFilter::PastedValues);
    EXPECT_TRUE(expressionRowsShown(newer.get()));
    EXPECT_TRUE(olderValues->isHidden());

    typeInto(valuesEdit(newer.get()), QStringLiteral("3"));
    EXPECT_EQ(heldNumbers(newer.get()), QVector<double>{3});
    sourceSelector(newer.get())->setCurrentIndex(RangeVariableFilter::PastedValues);
    EXPECT_TRUE(valuesRowShown(newer.get()));

    // With the newest form gone, the older one's edits must not reach the filter, whose
    // form pointers now point at destroyed widgets; nor does apply take anything.
    nameEdit(newer.get())->setText(QStringLiteral("from newer"));
    newer.reset();
    typeInto(olderValues, QStringLiteral(" 4"));
    olderSource->setCurrentIndex(RangeVariableFilter::AverageData);
    EXPECT_EQ(TestFilters::recordOf(*filter).text, QStringLiteral("3"));
    EXPECT_EQ(TestFilters::typedNumbers(*filter), QVector<double>{3});
    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(filter->name(), QStringLiteral("define parameter0"));
    EXPECT_EQ(TestFilters::recordOf(*filter).definition, RangeVariableFilter::AverageData);
}

// The host should discard the form first; if it does not, the form's editors let go
// of the parsers instead of writing into freed memory.
TEST_F(RangeVariableFormTest, formOutlivingItsFilterTouchesNothingOfIt)
{
    openForm();
    ParserWidget* range = rangeEditor();
    QTextEdit* values = valuesEdit();
    QComboBox* source = sourceSelector();
    filter.reset();

    EXPECT_EQ(range->parser(), nullptr);
    EXPECT_TRUE(range->lineEdit()->isReadOnly());
    range->lineEdit()->setText(QStringLiteral("x"));
    typeInto(values, QStringLiteral("1"));
    source->setCurrentIndex(RangeVariableFilter::PastedValues);
}

} // namespace
