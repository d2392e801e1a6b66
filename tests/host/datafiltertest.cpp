// The host's DataFilter base: the settings form it tracks and the factory it owns.

#include "datafilter.h"

#include "datagrid.h"
#include "factory.h"
#include "filterform.h"
#include "variablemap.h"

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
