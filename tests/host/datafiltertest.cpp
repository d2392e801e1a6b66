// The host's DataFilter base: the settings form it tracks and the factory it owns.

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "datafilter.h"
#include "factory.h"
#include "filterform.h"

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
    void apply(const DataGrid&, VariableMap&) override {}
    QWidget* createWidget() override { return new QWidget; }
    QWidget* form() const { return settingsWidget; }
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
