// The baseline of one spectrum that the filter shows while its form is edited: for every
// spectrum, method, direction and kind of range, the numbers an apply with
// output="baseline" gives that spectrum, to the bit, or the message the apply fails with.

#include "baselinefilter.h"
#include "datagrid.h"
#include "slicepreview.h"
#include "variablemap.h"

#include <gtest/gtest.h>
#include <muParser.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// @p nx x @p ny points: curved, sloping rows with a bump, uneven x, NaN points here and
// there (row 2 of a small grid has one; a wide grid more).
DataGrid grid(int nx, int ny)
{
    QVector<double> x;
    for (int i = 0; i < nx; ++i)
        x.append(i + 0.25 * (i % 3) + (i > 4 ? 0.5 : 0));
    QVector<double> y;
    for (int j = 0; j < ny; ++j)
        y.append(-1 + 1.5 * j);
    QVector<double> z;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            z.append(0.3 * j + 0.1 * x[i] * x[i] / nx - 0.05 * j * x[i] + (i % 7 == 3 ? 2.0 : 0.0) +
                     0.01 * std::sin(i * 0.7 + j));
    z[2 * nx + 5] = notANumber;
    for (int k = 11; k < z.size(); k += 97)
        z[k] = notANumber;
    return DataGrid(x, y, z);
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

BaselineSettings method(BaselineMethod kind)
{
    BaselineSettings settings;
    settings.method = kind;
    settings.degree = 2;
    settings.lam = 10;
    settings.iterations = 4;
    return settings;
}

std::unique_ptr<BaselineFilter> makeFilter(const BaselineSettings& settings, const QString& range,
                                           BaselineRecord::Along along)
{
    auto filter = std::make_unique<BaselineFilter>();
    EXPECT_EQ(filter->setSettings(settings), "");
    filter->setRange(range);
    filter->setAlong(along);
    filter->setOutput(BaselineRecord::Output::Baseline);
    return filter;
}

} // namespace

TEST(BaselinePreviewTest, everySpectrumsPreviewIsTheApplysBaselineToTheBit)
{
    VariableMap variables;
    variables.insert(QStringLiteral("level"), Variable::simpleValue(2.5));
    // Ranges through the block kernel (rows of more than one block too), one that assigns
    // (point by point), a constant, a table variable.
    const QStringList ranges{QStringLiteral("1"), QStringLiteral("z < 2 or x > 8"),
                             QStringLiteral("(z = z) < level"), QStringLiteral("x < 4 or y > 1")};
    for (const DataGrid& in : {grid(9, 4), grid(1100, 3)})
        for (const BaselineMethod kind :
             {BaselineMethod::Poly, BaselineMethod::Rubberband, BaselineMethod::Asls})
            for (const BaselineRecord::Along along :
                 {BaselineRecord::Along::X, BaselineRecord::Along::Y})
                for (const QString& range : ranges) {
                    SCOPED_TRACE(testing::Message()
                                 << in.xCount() << " wide, method " << int(kind) << ", along "
                                 << int(along) << ", range " << range.toStdString());
                    auto filter = makeFilter(method(kind), range, along);
                    const bool alongX = along == BaselineRecord::Along::X;
                    DataGrid applied;
                    std::string failure;
                    try {
                        applied = filter->transformGrid(in, variables);
                    } catch (const mu::ParserError& e) {
                        failure = e.GetMsg();
                    }
                    ASSERT_EQ(filter->previewAlong(),
                              alongX ? SlicePreview::Along::X : SlicePreview::Along::Y);
                    const int spectra = alongX ? in.yCount() : in.xCount();
                    const int points = alongX ? in.xCount() : in.yCount();
                    bool firstFailure = true;
                    for (int s = 0; s < spectra; ++s) {
                        const SlicePreview::Preview preview =
                            filter->previewSlice(in, variables, filter->previewAlong(), s);
                        if (!failure.empty()) {
                            // The apply stopped at the first spectrum it could not fit.
                            if (!preview.message.isEmpty() && firstFailure) {
                                EXPECT_EQ(preview.message.toStdString(), failure);
                                firstFailure = false;
                            }
                            continue;
                        }
                        ASSERT_EQ(preview.message, QString()) << s;
                        ASSERT_EQ(preview.curves.size(), 1);
                        EXPECT_EQ(preview.curves[0].name, QStringLiteral("baseline"));
                        const QVector<double>& baseline = preview.curves[0].values;
                        ASSERT_EQ(baseline.size(), points);
                        for (int k = 0; k < points; ++k) {
                            const double expected =
                                alongX ? applied.value(k, s) : applied.value(s, k);
                            EXPECT_TRUE(sameBits(baseline[k], expected))
                                << "spectrum " << s << ", point " << k << ": " << baseline[k]
                                << " against " << expected;
                        }
                    }
                    if (!failure.empty()) {
                        EXPECT_FALSE(firstFailure) << "no spectrum says " << failure;
                    }
                }
}

TEST(BaselinePreviewTest, aSpectrumWithTooFewPointsGivesTheApplysMessage)
{
    BaselineSettings settings = method(BaselineMethod::Poly);
    settings.degree = 3;
    // Row 3 (y = 2) keeps only x < 1: one point.
    auto filter = makeFilter(settings, QStringLiteral("y < 1 or x < 1"), BaselineRecord::Along::X);
    const DataGrid in = grid(9, 4);
    const SlicePreview::Preview fitted = filter->previewSlice(in, {}, SlicePreview::Along::X, 0);
    EXPECT_EQ(fitted.message, QString());
    EXPECT_EQ(fitted.curves.size(), 1);
    const SlicePreview::Preview short_ = filter->previewSlice(in, {}, SlicePreview::Along::X, 2);
    EXPECT_TRUE(short_.curves.isEmpty());
    EXPECT_TRUE(short_.message.startsWith(QStringLiteral(
        "the spectrum at y = 2 (row 3 of 4): a polynomial of degree 3 needs at least 4 points")))
        << short_.message.toStdString();
}

TEST(BaselinePreviewTest, faultsEndUpInTheMessageAndTheTaskStandsAlone)
{
    const DataGrid in = grid(9, 4);
    auto unknown = makeFilter(method(BaselineMethod::Poly), QStringLiteral("nope > 0"),
                              BaselineRecord::Along::X);
    const SlicePreview::Preview bad = unknown->previewSlice(in, {}, SlicePreview::Along::X, 0);
    EXPECT_TRUE(bad.curves.isEmpty());
    EXPECT_TRUE(bad.message.contains(QStringLiteral("nope"))) << bad.message.toStdString();
    for (const int index : {-1, 4}) {
        const SlicePreview::Preview outside =
            unknown->previewSlice(in, {}, SlicePreview::Along::X, index);
        EXPECT_TRUE(outside.curves.isEmpty());
        EXPECT_EQ(outside.message,
                  QStringLiteral("no spectrum %1: the grid has 4 rows").arg(index + 1));
    }
    EXPECT_FALSE(
        unknown->previewSlice(DataGrid(), {}, SlicePreview::Along::Y, 0).message.isEmpty());

    // The task holds what it needs: it runs on another thread after the filter and the
    // grid are gone, with the settings the filter had when it was made.
    auto filter =
        makeFilter(method(BaselineMethod::Asls), QStringLiteral("1"), BaselineRecord::Along::Y);
    const SlicePreview::Preview expected = filter->previewSlice(in, {}, SlicePreview::Along::Y, 6);
    SlicePreview::Task task;
    {
        const DataGrid copy = in;
        task = filter->previewTask(copy, {}, SlicePreview::Along::Y, 6);
    }
    ASSERT_TRUE(filter->setSettings(method(BaselineMethod::Rubberband)).empty());
    filter.reset();
    SlicePreview::Preview later;
    std::thread worker([&] { later = task(); });
    worker.join();
    ASSERT_EQ(later.curves.size(), 1);
    ASSERT_EQ(expected.curves.size(), 1);
    EXPECT_EQ(later.curves[0].values.size(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(sameBits(later.curves[0].values[k], expected.curves[0].values[k])) << k;
}
