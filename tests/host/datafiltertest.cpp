// The host's DataFilter base: the settings form it tracks and the factory it owns.

#include "datafilter.h"

#include "datagrid.h"
#include "factory.h"
#include "filterform.h"
#include "formvalues.h"
#include "gridtransform.h"
#include "variablemap.h"

#include <QStringList>
#include <QVector>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

int factoriesAlive = 0;

class CountingFactory : public Factory
{
public:
    CountingFactory() { ++factoriesAlive; }
    ~CountingFactory() override { --factoriesAlive; }
    QString name() const override { return QStringLiteral("Counting"); }
    QString tagname() const override { return QStringLiteral("counting"); }
    QString description() const override { return QStringLiteral("Counts factories."); }
    DataFilter* create() const override { return nullptr; }
};

class FormFilter : public DataFilter
{
public:
    FormFilter() : DataFilter(new CountingFactory) {}
    void apply(const DataGrid& grid, VariableMap& variables) override
    {
        appliedTo.append(grid.xCount() * grid.yCount());
        variables.insert(QStringLiteral("made"), Variable::simpleValue(1));
        if (throws)
            throw std::runtime_error("a bad expression");
    }
    QWidget* createWidget() override { return new QWidget; }
    QWidget* form() const { return settingsWidget; }

    QVector<int> appliedTo; // the number of points of each grid applied to
    bool throws = false;
};

TEST(DataFilterTest, settingsWidgetIsSetExactlyWhileTheFormExists)
{
    FormFilter filter;
    EXPECT_EQ(filter.form(), nullptr);
    std::unique_ptr<QWidget> first(FilterForm::open(filter));
    EXPECT_EQ(filter.form(), first.get());
    first.reset();
    EXPECT_EQ(filter.form(), nullptr);

    // A form made without the host's call is not recorded.
    std::unique_ptr<QWidget> unrecorded(filter.createWidget());
    EXPECT_EQ(filter.form(), nullptr);
}

TEST(FilterFormTest, valuesAreTakenOverByApplyingToAnEmptyGridWhileTheFormIsOpen)
{
    FormFilter filter;
    FilterForm::takeOverValues(filter);
    EXPECT_TRUE(filter.appliedTo.isEmpty()); // no form, nothing to take over

    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    FilterForm::takeOverValues(filter);
    EXPECT_EQ(filter.appliedTo, QVector<int>{0});
    filter.throws = true;
    FilterForm::takeOverValues(filter); // the error shows when the chain is applied
    EXPECT_EQ(filter.appliedTo, (QVector<int>{0, 0}));

    form.reset();
    FilterForm::takeOverValues(filter);
    EXPECT_EQ(filter.appliedTo.size(), 2);
}

// A filter with the face: told, never applied.
class FacedFilter : public FormFilter, public FormValues
{
public:
    void takeFormValues() override { ++taken; }
    void offerVariables(const VariableMap& variables) override { offered = variables.keys(); }

    int taken = 0;
    QStringList offered;
};

// A filter that changes the grid, without the face.
class TransformingFilter : public FormFilter, public GridTransform
{
public:
    DataGrid transformGrid(const DataGrid& grid, const VariableMap&) override { return grid; }
    void apply(const DataGrid& grid, VariableMap& variables) override
    {
        seen = variables.keys();
        FormFilter::apply(grid, variables);
    }

    QStringList seen;
};

TEST(FilterFormTest, aFilterWithTheFaceIsToldInsteadOfApplied)
{
    const DataGrid grid({1, 2}, {3}, {4, 5});
    VariableMap variables;
    variables.insert(QStringLiteral("band"), Variable::simpleValue(1));

    FacedFilter faced;
    FilterForm::takeOverValues(faced);
    EXPECT_EQ(faced.taken, 0); // no form
    std::unique_ptr<QWidget> form(FilterForm::open(faced));
    FilterForm::takeOverValues(faced);
    FilterForm::offerVariables(faced, grid, variables);
    EXPECT_EQ(faced.taken, 1);
    EXPECT_EQ(faced.offered, QStringList{QStringLiteral("band")});
    EXPECT_TRUE(faced.appliedTo.isEmpty());

    // Without it, a filter that changes the grid checks its expressions in apply(), on
    // the grid it will see and a copy of the table; others' forms need not know.
    TransformingFilter transforming;
    transforming.throws = true;
    FilterForm::offerVariables(transforming, grid, variables);
    EXPECT_EQ(transforming.appliedTo, QVector<int>{2});
    EXPECT_EQ(transforming.seen, QStringList{QStringLiteral("band")});
    EXPECT_FALSE(variables.contains(QStringLiteral("made")));
    FormFilter plain;
    FilterForm::offerVariables(plain, grid, variables);
    EXPECT_TRUE(plain.appliedTo.isEmpty());
}

TEST(DataFilterTest, ownsItsFactoryAndAnswersFromIt)
{
    {
        FormFilter filter;
        EXPECT_EQ(factoriesAlive, 1);
        EXPECT_EQ(filter.name(), QStringLiteral("Counting"));
        EXPECT_EQ(filter.tagname(), QStringLiteral("counting"));
        EXPECT_EQ(filter.description(), QStringLiteral("Counts factories."));
    }
    EXPECT_EQ(factoriesAlive, 0);
}

} // namespace
