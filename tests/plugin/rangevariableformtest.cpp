// The filter's settings form: its rows and their initial state, showing the rows of
// the chosen source, taking the form's values over at apply, and the form's lifetime
// against the filter's.

#include "datagrid.h"
#include "filterform.h"
#include "parserwidget.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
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

    QFormLayout* layout() { return Inspector::formLayout(*filter); }
    QComboBox* typeSelector() { return Inspector::typeSelector(*filter); }
    QComboBox* sourceSelector() { return Inspector::definitionTypeSelector(*filter); }
    QTextEdit* valuesEdit() { return Inspector::valuesEdit(*filter); }
    bool expressionRowsShown()
    {
        const bool range = rowShown(layout(), Inspector::rangeEditor(*filter));
        EXPECT_EQ(range, rowShown(layout(), Inspector::valueEditor(*filter)));
        return range;
    }
    bool valuesRowShown() { return rowShown(layout(), valuesEdit()); }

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
    ASSERT_EQ(frame->layout(), layout());
    ASSERT_EQ(layout()->rowCount(), 7);

    // Rows top to bottom: label, then field.
    QWidget* const fields[] = {Inspector::nameEdit(*filter),
                               typeSelector(),
                               sourceSelector(),
                               nullptr,
                               Inspector::rangeEditor(*filter),
                               Inspector::valueEditor(*filter),
                               valuesEdit()};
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

    EXPECT_EQ(Inspector::nameEdit(*filter)->text(), QStringLiteral("parameter0"));
    EXPECT_EQ(entries(typeSelector()),
              (QStringList{QStringLiteral("Value averaged over Xs (i.e. f(y))"),
                           QStringLiteral("Value averaged over Ys (i.e. f(x))"),
                           QStringLiteral("Single value")}));
    EXPECT_EQ(typeSelector()->currentIndex(), 0);
    EXPECT_EQ(entries(sourceSelector()), (QStringList{QStringLiteral("Average some data values"),
                                                      QStringLiteral("Type or paste values")}));
    EXPECT_EQ(sourceSelector()->currentIndex(), 0);

    ParserWidget* range = Inspector::rangeEditor(*filter);
    ParserWidget* value = Inspector::valueEditor(*filter);
    EXPECT_EQ(range->parser(), &Inspector::rangeParser(*filter));
    EXPECT_EQ(value->parser(), &Inspector::valueParser(*filter));
    EXPECT_EQ(range->lineEdit()->text(), QStringLiteral("x > 650 and x < 680"));
    EXPECT_EQ(value->lineEdit()->text(), QStringLiteral("z"));

    EXPECT_FALSE(valuesEdit()->acceptRichText());
    EXPECT_EQ(valuesEdit()->minimumHeight(), 0);
    EXPECT_TRUE(valuesEdit()->toPlainText().isEmpty());

    EXPECT_TRUE(rowShown(layout(), Inspector::nameEdit(*filter)));
    EXPECT_TRUE(rowShown(layout(), typeSelector()));
    EXPECT_TRUE(rowShown(layout(), sourceSelector()));
    EXPECT_TRUE(expressionRowsShown());
    EXPECT_FALSE(valuesRowShown());

    // Shown on screen, the same rows are what the user sees.
    frame->show();
    EXPECT_TRUE(Inspector::rangeEditor(*filter)->isVisible());
    EXPECT_FALSE(valuesEdit()->isVisible());
    EXPECT_FALSE(layout()->labelForField(valuesEdit())->isVisible());
}

TEST_F(RangeVariableFormTest, switchingTheSourceSwapsRowsAtOnceAndTheFieldAtApply)
{
    openForm();
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    EXPECT_FALSE(expressionRowsShown());
    EXPECT_TRUE(valuesRowShown());
    EXPECT_EQ(Inspector::definitionType(*filter), RangeVariableFilter::AverageData);

    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(Inspector::definitionType(*filter), RangeVariableFilter::PastedValues);

    sourceSelector()->setCurrentIndex(RangeVariableFilter::AverageData);
    EXPECT_TRUE(expressionRowsShown());
    EXPECT_FALSE(valuesRowShown());
    EXPECT_EQ(Inspector::definitionType(*filter), RangeVariableFilter::PastedValues);
}

// A form shows the filter's current settings, and building it calls neither slot:
// the values are deliberately out of step with the text, and stay so.
TEST_F(RangeVariableFormTest, formOfAConfiguredFilterOpensOnItsSettings)
{
    Inspector::variableName(*filter) = QStringLiteral("offset");
    Inspector::variableType(*filter) = RangeVariableFilter::SingleValue;
    Inspector::definitionType(*filter) = RangeVariableFilter::PastedValues;
    Inspector::pastedText(*filter) = QStringLiteral("<b>1</b>\n2");
    Inspector::pastedValues(*filter) = {7};
    openForm();

    EXPECT_EQ(Inspector::nameEdit(*filter)->text(), QStringLiteral("offset"));
    EXPECT_EQ(typeSelector()->currentIndex(), RangeVariableFilter::SingleValue);
    EXPECT_EQ(sourceSelector()->currentIndex(), RangeVariableFilter::PastedValues);
    EXPECT_TRUE(valuesRowShown());
    EXPECT_FALSE(expressionRowsShown());
    // The text is shown as it is, never read as markup.
    EXPECT_EQ(valuesEdit()->toPlainText(), QStringLiteral("<b>1</b>\n2"));
    EXPECT_EQ(Inspector::pastedValues(*filter), QVector<double>{7});
    EXPECT_EQ(Inspector::pastedText(*filter), QStringLiteral("<b>1</b>\n2"));
}

TEST_F(RangeVariableFormTest, typedValuesReachTheFilterAtOnceAndTheTableAtApply)
{
    variables.insert(QStringLiteral("parameter0"), Variable::simpleValue(-1));
    openForm();
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    typeInto(valuesEdit(), QStringLiteral("1 2.5\n-3e1"));
    EXPECT_EQ(Inspector::pastedText(*filter), QStringLiteral("1 2.5\n-3e1"));
    EXPECT_EQ(Inspector::pastedValues(*filter), (QVector<double>{1, 2.5, -30}));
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
    Inspector::nameEdit(*filter)->setText(QStringLiteral("  mean  level\t"));
    EXPECT_EQ(filter->name(), QStringLiteral("define parameter0"));

    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(filter->name(), QStringLiteral("define mean  level"));
    EXPECT_TRUE(variables.contains(QStringLiteral("mean  level")));
    EXPECT_FALSE(variables.contains(QStringLiteral("parameter0")));
}

TEST_F(RangeVariableFormTest, applyAfterTheFormIsDiscardedKeepsTheFiltersSettings)
{
    openForm();
    Inspector::nameEdit(*filter)->setText(QStringLiteral("never applied"));
    typeSelector()->setCurrentIndex(RangeVariableFilter::SingleValue);
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    form.reset();

    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(Inspector::variableName(*filter), QStringLiteral("parameter0"));
    EXPECT_EQ(Inspector::variableType(*filter), RangeVariableFilter::AveragedOverX);
    EXPECT_EQ(Inspector::definitionType(*filter), RangeVariableFilter::AverageData);
    EXPECT_EQ(variables.value(QStringLiteral("parameter0")).kind(), Variable::Row);
}

TEST_F(RangeVariableFormTest, discardingTheFormLeavesThePastedText)
{
    openForm();
    typeInto(valuesEdit(), QStringLiteral("5 6"));
    form.reset();
    EXPECT_EQ(Inspector::pastedText(*filter), QStringLiteral("5 6"));
    EXPECT_EQ(Inspector::pastedValues(*filter), (QVector<double>{5, 6}));
}

TEST_F(RangeVariableFormTest, olderFormOfTheSameFilterNoLongerReachesIt)
{
    openForm();
    QTextEdit* olderValues = valuesEdit();
    QComboBox* olderSource = sourceSelector();
    std::unique_ptr<QWidget> newer(FilterForm::open(*filter));
    ASSERT_NE(valuesEdit(), olderValues);

    typeInto(olderValues, QStringLiteral("9"));
    EXPECT_TRUE(Inspector::pastedText(*filter).isEmpty());
    EXPECT_TRUE(Inspector::pastedValues(*filter).isEmpty());
    // Nor does the older selector show or hide rows of either form.
    olderSource->setCurrentIndex(RangeVariableFilter::PastedValues);
    EXPECT_TRUE(expressionRowsShown());
    EXPECT_TRUE(olderValues->isHidden());

    typeInto(valuesEdit(), QStringLiteral("3"));
    EXPECT_EQ(Inspector::pastedValues(*filter), QVector<double>{3});
    sourceSelector()->setCurrentIndex(RangeVariableFilter::PastedValues);
    EXPECT_TRUE(valuesRowShown());

    // With the newest form gone, the older one's edits must not reach the filter, whose
    // form pointers now point at destroyed widgets; nor does apply take anything.
    Inspector::nameEdit(*filter)->setText(QStringLiteral("from newer"));
    newer.reset();
    typeInto(olderValues, QStringLiteral(" 4"));
    olderSource->setCurrentIndex(RangeVariableFilter::AverageData);
    EXPECT_EQ(Inspector::pastedValues(*filter), QVector<double>{3});
    filter->apply(TestGrids::small(), variables);
    EXPECT_EQ(Inspector::variableName(*filter), QStringLiteral("parameter0"));
    EXPECT_EQ(Inspector::definitionType(*filter), RangeVariableFilter::AverageData);
}

// The host should discard the form first; if it does not, the form's editors let go
// of the parsers instead of writing into freed memory.
TEST_F(RangeVariableFormTest, formOutlivingItsFilterTouchesNothingOfIt)
{
    openForm();
    ParserWidget* range = Inspector::rangeEditor(*filter);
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
