// Chains mixing the two plug-ins' filter kinds, loaded from one plug-in folder as the
// programs load them: a document holding both round-trips byte for byte, and running
// define → transform → define gives what the same steps written in C++ give.

#include "chainrun.h"

#include "datafilter.h"
#include "datafilterfactory.h"
#include "datagrid.h"
#include "filterchain.h"
#include "pluginloader.h"
#include "referenceaveraging.h"
#include "testgrids.h"
#include "variable.h"
#include "variablemap.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// NaN is any NaN: the sign of a NaN that meets another depends on operand order.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

bool same(const Variable& a, const Variable& b)
{
    if (a.kind() != b.kind() || a.values().size() != b.values().size())
        return false;
    for (qsizetype k = 0; k < a.values().size(); ++k)
        if (!same(a.values()[k], b.values()[k]))
            return false;
    return true;
}

class ChainRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const PluginLoader::Result& result :
             PluginLoader::loadFolder(QStringLiteral(PLUGIN_DIR))) {
            ASSERT_TRUE(result.ok()) << result.message.toStdString();
            chain.addFactory(result.factory);
        }
    }

    void load(const QByteArray& document)
    {
        const FilterChain::Result loaded =
            chain.loadFromData(document, QStringLiteral("chain.xml"));
        ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
    }

    FilterChain chain;
};

const QByteArray mixedDocument("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<filters>\n"
                               "    <rangevariable name=\"baseline\" range=\"x &gt; 680 \" "
                               "expression=\"z \" type=\"0\"/>\n"
                               "    <rangevariable name=\"tilt\" range=\"y &lt; 2 \" "
                               "expression=\"z * 0.5 \" type=\"1\"/>\n"
                               "    <transform formula=\"(z - baseline) / tilt \" "
                               "range=\"x &lt; 690 \"/>\n"
                               "    <rangevariable name=\"band\" range=\"x &gt; 650 and x &lt; "
                               "680 \" expression=\"z \" type=\"0\"/>\n"
                               "    <transform formula=\"z * z \" range=\"1 \"/>\n"
                               "    <rangevariable name=\"total\" range=\"1 \" expression=\"z \" "
                               "type=\"2\"/>\n"
                               "</filters>\n");

} // namespace

TEST_F(ChainRunTest, bothPlugInsLoadFromOneFolder)
{
    ASSERT_NE(chain.factoryForTag(QStringLiteral("rangevariable")), nullptr);
    DataFilterFactory* transform = chain.factoryForTag(QStringLiteral("transform"));
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->name(), QStringLiteral("Transform the data"));
}

TEST_F(ChainRunTest, aDocumentHoldingBothKindsRoundTripsByteForByte)
{
    load(mixedDocument);
    ASSERT_EQ(chain.count(), 6);
    EXPECT_EQ(chain.toXml(), mixedDocument);
}

TEST_F(ChainRunTest, defineTransformDefineGivesWhatTheStepsInCppGive)
{
    load(mixedDocument);
    const DataGrid grid = TestGrids::band([](double x, double y) { return 0.01 * x - y * y; });
    const ChainRun::Outcome outcome = ChainRun::run(chain, grid);
    ASSERT_TRUE(outcome.ok());

    // The same steps: averages by the reference walk, transforms written out.
    using R = ReferenceAveraging;
    const auto z = [](double, double, double z) { return z; };
    const Variable baseline = R::average(
        grid, 0, [](double x, double, double) { return double(x > 680); }, z);
    const Variable tilt = R::average(
        grid, 1, [](double, double y, double) { return double(y < 2); },
        [](double, double, double z) { return z * 0.5; });
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    QVector<double> corrected;
    for (int j = 0; j < ys.size(); ++j)
        for (int i = 0; i < xs.size(); ++i)
            corrected.append(xs[i] < 690
                                 ? (grid.value(i, j) - baseline.values()[j]) / tilt.values()[i]
                                 : grid.value(i, j));
    const DataGrid afterFirst(xs, ys, corrected);
    const Variable band = R::average(
        afterFirst, 0, [](double x, double, double) { return double(x > 650 && x < 680); }, z);
    QVector<double> squared;
    for (double value : corrected)
        squared.append(value * value);
    const DataGrid afterSecond(xs, ys, squared);
    const Variable total = R::average(
        afterSecond, 2, [](double, double, double) { return 1.0; }, z);

    EXPECT_TRUE(same(outcome.variables[QStringLiteral("baseline")], baseline));
    EXPECT_TRUE(same(outcome.variables[QStringLiteral("tilt")], tilt));
    EXPECT_TRUE(same(outcome.variables[QStringLiteral("band")], band));
    EXPECT_TRUE(same(outcome.variables[QStringLiteral("total")], total));
    ASSERT_EQ(outcome.grid.zValues().size(), squared.size());
    for (qsizetype k = 0; k < squared.size(); ++k)
        EXPECT_TRUE(same(outcome.grid.zValues()[k], squared[k])) << k;
}

TEST_F(ChainRunTest, aFailingFilterStopsTheRunWithWhatTheFiltersBeforeItLeft)
{
    load("<filters>"
         "<rangevariable name=\"short\" type=\"0\" definition=\"1\"><pasted>1 2 3</pasted>"
         "</rangevariable>"
         "<transform formula=\"z + 1 \"/>"
         "<transform formula=\"z - short \"/>"
         "<rangevariable name=\"never\"/>"
         "</filters>");
    const DataGrid grid = TestGrids::small();
    const ChainRun::Outcome outcome = ChainRun::run(chain, grid);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failedIndex, 2);
    EXPECT_TRUE(outcome.variables.contains(QStringLiteral("short")));
    EXPECT_FALSE(outcome.variables.contains(QStringLiteral("never")));
    EXPECT_EQ(outcome.grid.zValues(), (QVector<double>{2, 3, 4, 5}));

    // Running only the filters before a given one shows the grid as it enters that one.
    const ChainRun::Outcome firstTwo = ChainRun::run(chain, grid, 2);
    EXPECT_TRUE(firstTwo.ok());
    EXPECT_EQ(firstTwo.grid.zValues(), (QVector<double>{2, 3, 4, 5}));
    EXPECT_EQ(ChainRun::run(chain, grid, 0).grid.zValues(), grid.zValues());
}
