// The filter object and its factory: identity, meta-object casts, defaults, lifetime.

#include "rangevariablefilter.h"

#include "datafilter.h"
#include "datafilterfactory.h"
#include "filterform.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablefilterinspector.h"
#include "testfilters.h"

#include <QLineEdit>
#include <QMetaMethod>
#include <QObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Inspector = RangeVariableFilterInspector;

TEST(RangeVariableFilterFactoryTest, texts)
{
    const RangeVariableFilterFactory factory;
    EXPECT_EQ(factory.name(), QStringLiteral("Define a variable"));
    EXPECT_EQ(factory.tagname(), QStringLiteral("rangevariable"));
    EXPECT_EQ(factory.description(),
              QStringLiteral("Define a variable that can be used later, e.g. in transforming the "
                             "data according do some parametrized formula."));
}

TEST(RangeVariableFilterFactoryTest, metacast)
{
    RangeVariableFilterFactory factory;
    void* byName = factory.qt_metacast("DataFilterFactory");
    void* byIid = factory.qt_metacast("tolmara.DataFilterFactory/0.1");
    EXPECT_EQ(byName, static_cast<void*>(static_cast<DataFilterFactory*>(&factory)));
    EXPECT_EQ(byName, byIid);
    EXPECT_EQ(factory.qt_metacast("RangeVariableFilterFactory"), static_cast<void*>(&factory));
    EXPECT_EQ(factory.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&factory)));
    EXPECT_EQ(factory.qt_metacast(nullptr), nullptr);
    EXPECT_EQ(factory.qt_metacast("DataFilter"), nullptr);
    EXPECT_EQ(factory.qt_metacast("datafilterfactory"), nullptr);
    EXPECT_EQ(qobject_cast<DataFilterFactory*>(static_cast<QObject*>(&factory)),
              static_cast<DataFilterFactory*>(&factory));
    EXPECT_STREQ(factory.metaObject()->className(), "RangeVariableFilterFactory");
    EXPECT_EQ(factory.metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
}

TEST(RangeVariableFilterTest, createGivesIndependentFiltersWithDefaults)
{
    const RangeVariableFilterFactory factory;
    std::unique_ptr<DataFilter> first(factory.create());
    std::unique_ptr<DataFilter> second(factory.create());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    auto* a = dynamic_cast<RangeVariableFilter*>(first.get());
    auto* b = dynamic_cast<RangeVariableFilter*>(second.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    EXPECT_EQ(a->name(), QStringLiteral("define parameter0"));
    // Name, expressions, type, definition and an empty text, as saved; no typed numbers.
    EXPECT_EQ(TestFilters::saved(*a), QStringLiteral("<rangevariable name=\"parameter0\" "
                                                     "range=\"x &gt; 650 and x &lt; 680 \" "
                                                     "expression=\"z \" type=\"0\"/>"));
    EXPECT_TRUE(TestFilters::typedNumbers(*a).isEmpty());
    // The scratch doubles and the form's pointers show nowhere else.
    EXPECT_EQ(Inspector::currentX(*a), 0.0);
    EXPECT_EQ(Inspector::currentY(*a), 0.0);
    EXPECT_EQ(Inspector::currentZ(*a), 0.0);
    EXPECT_EQ(Inspector::nameEdit(*a), nullptr);
    EXPECT_EQ(Inspector::formLayout(*a), nullptr);

    // Each filter has a factory of its own, which is not the one that made it.
    EXPECT_NE(a->factory(), nullptr);
    EXPECT_NE(a->factory(), b->factory());
    EXPECT_NE(a->factory(), static_cast<const Factory*>(&factory));
    EXPECT_EQ(a->tagname(), QStringLiteral("rangevariable"));
    EXPECT_EQ(a->description(), factory.description());

    RangeVariableRecord::Settings otherRange;
    otherRange.range = QStringLiteral("y > 1");
    TestFilters::read(*a, otherRange);
    EXPECT_TRUE(TestFilters::saved(*a).contains(QStringLiteral("range=\"y &gt; 1 \"")));
    EXPECT_EQ(TestFilters::saved(*b), QStringLiteral("<rangevariable name=\"parameter0\" "
                                                     "range=\"x &gt; 650 and x &lt; 680 \" "
                                                     "expression=\"z \" type=\"0\"/>"));
}

TEST(RangeVariableFilterTest, nameFollowsTheVariableName)
{
    RangeVariableFilter filter;
    RangeVariableRecord::Settings settings;
    settings.name = QString();
    TestFilters::read(filter, settings);
    EXPECT_EQ(filter.name(), QStringLiteral("define "));
    settings.name = QStringLiteral("baseline");
    TestFilters::read(filter, settings);
    EXPECT_EQ(filter.name(), QStringLiteral("define baseline"));
    // The name the form holds counts once the filter has taken it over.
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    auto* nameEdit = TestFilters::formField<QLineEdit>(form.get(), QStringLiteral("Variable name"));
    ASSERT_NE(nameEdit, nullptr);
    nameEdit->setText(QStringLiteral("offset"));
    EXPECT_EQ(filter.name(), QStringLiteral("define baseline"));
    FilterForm::takeOverValues(filter);
    EXPECT_EQ(filter.name(), QStringLiteral("define offset"));
}

TEST(RangeVariableFilterTest, metaObject)
{
    RangeVariableFilter filter;
    EXPECT_EQ(filter.qt_metacast("RangeVariableFilter"), static_cast<void*>(&filter));
    EXPECT_EQ(filter.qt_metacast("DataFilter"),
              static_cast<void*>(static_cast<DataFilter*>(&filter)));
    EXPECT_EQ(filter.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&filter)));
    EXPECT_EQ(filter.qt_metacast(nullptr), nullptr);
    EXPECT_EQ(filter.qt_metacast("RangeVariableFilterFactory"), nullptr);

    const QMetaObject* meta = filter.metaObject();
    EXPECT_STREQ(meta->className(), "RangeVariableFilter");
    EXPECT_EQ(meta->superClass(), &QObject::staticMetaObject);
    const int first = meta->methodOffset();
    ASSERT_EQ(meta->methodCount() - first, 2);
    EXPECT_EQ(meta->method(first).methodSignature(), QByteArray("changeDefinitionType()"));
    EXPECT_EQ(meta->method(first).access(), QMetaMethod::Private);
    EXPECT_EQ(meta->method(first + 1).methodSignature(), QByteArray("textChanged()"));
    EXPECT_EQ(meta->method(first).methodType(), QMetaMethod::Slot);
    EXPECT_EQ(meta->propertyCount(), meta->propertyOffset());
    EXPECT_EQ(meta->enumeratorCount(), meta->enumeratorOffset());
    EXPECT_EQ(meta->classInfoCount(), meta->classInfoOffset());
}

// Fails only under the sanitizers or valgrind, where a partial destruction shows.
TEST(RangeVariableFilterMemoryTest, deletingThroughEitherBaseFreesTheWholeObject)
{
    DataFilter* viaDataFilter = RangeVariableFilterFactory().create();
    delete viaDataFilter;
    QObject* viaQObject = dynamic_cast<QObject*>(RangeVariableFilterFactory().create());
    ASSERT_NE(viaQObject, nullptr);
    delete viaQObject;
}

} // namespace
