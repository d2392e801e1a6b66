// The "Fit a baseline" filter around the numeric core: the spectra it hands the fitter
// (rows or columns, the points its range selects, through the block kernel or point by
// point), what it leaves, the errors that name a spectrum, its record's round trip and
// refusals, and its form.

#include "baselinefilter.h"

#include "baselinefilterfactory.h"
#include "baselinefitter.h"
#include "datagrid.h"
#include "filterdescription.h"
#include "filterform.h"
#include "gridtransform.h"
#include "parserwidget.h"
#include "variablemap.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>
#include <muParser.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// 7 x 4 points: curved rows with a bump, uneven x, a NaN in row 2.
DataGrid grid()
{
    const QVector<double> x{0, 1, 2.5, 3, 4.25, 6, 7};
    const QVector<double> y{-1, 0.5, 2, 3};
    QVector<double> z;
    for (int j = 0; j < y.size(); ++j)
        for (int i = 0; i < x.size(); ++i)
            z.append(0.3 * j + 0.1 * x[i] * x[i] - 0.05 * j * x[i] + (i == 3 ? 2.0 : 0.0));
    z[2 * 7 + 5] = notANumber;
    DataGrid result(x, y, z);
    result.setAxisNames(QStringLiteral("nm"), QStringLiteral("s"));
    return result;
}

DataGrid transposed(const DataGrid& in)
{
    QVector<double> z;
    for (int i = 0; i < in.xCount(); ++i)
        for (int j = 0; j < in.yCount(); ++j)
            z.append(in.value(i, j));
    return DataGrid(in.yValues(), in.xValues(), z);
}

VariableMap table()
{
    VariableMap variables;
    // Selects x < 3 and x > 5 through a function of x.
    variables.insert(QStringLiteral("keep"), Variable::col({1, 1, 1, 0, 0, 1, 1}));
    variables.insert(QStringLiteral("short"), Variable::col({1, 1}));
    return variables;
}

std::unique_ptr<BaselineFilter> makeFilter(const BaselineSettings& settings, const QString& range)
{
    auto filter = std::make_unique<BaselineFilter>();
    EXPECT_EQ(filter->setSettings(settings), "");
    filter->setRange(range);
    return filter;
}

BaselineSettings poly(int degree)
{
    BaselineSettings settings;
    settings.degree = degree;
    return settings;
}

// The baseline of each row of @p in by the core alone, the points of @p keep used (one
// flag per point of a row, the same for every row, or one per point of the grid).
std::vector<std::vector<double>> rowBaselines(const DataGrid& in, const BaselineSettings& settings,
                                              const std::vector<unsigned char>& keep)
{
    BaselineFitter fitter(settings);
    std::vector<std::vector<double>> rows;
    const QVector<double> xs = in.xValues();
    for (int j = 0; j < in.yCount(); ++j) {
        std::vector<double> b(std::size_t(in.xCount()));
        EXPECT_EQ(fitter.fit(xs.constData(), in.zData() + qsizetype(j) * in.xCount(),
                             keep.empty()              ? nullptr
                             : keep.size() == b.size() ? keep.data()
                                                       : keep.data() + b.size() * std::size_t(j),
                             b.size(), b.data()),
                  "");
        rows.push_back(b);
    }
    return rows;
}

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

TEST(BaselineFilterTest, eachRowIsFittedThroughTheSelectedPointsAndSubtracted)
{
    // The same selection by the grid's x, by a table variable, and by a range that
    // assigns (so point by point): the same rows as the core gives.
    const std::vector<unsigned char> keep{1, 1, 1, 0, 0, 1, 1};
    const BaselineSettings settings = poly(2);
    const auto expected = rowBaselines(grid(), settings, keep);
    for (const QString& range : {QStringLiteral("x < 3 or x > 5"), QStringLiteral("keep"),
                                 QStringLiteral("(z = x) < 3 or z > 5")}) {
        SCOPED_TRACE(range.toStdString());
        auto filter = makeFilter(settings, range);
        const DataGrid out = filter->transformGrid(grid(), table());
        EXPECT_EQ(out.xValues(), grid().xValues());
        EXPECT_EQ(out.xName(), QStringLiteral("nm"));
        EXPECT_EQ(out.yName(), QStringLiteral("s"));
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 7; ++i)
                EXPECT_TRUE(same(out.value(i, j), grid().value(i, j) - expected[j][i]))
                    << i << "," << j << ": " << out.value(i, j);
    }
    // The NaN point stays NaN, and the fit of its row went on without it.
    EXPECT_TRUE(std::isnan(
        makeFilter(settings, QStringLiteral("1"))->transformGrid(grid(), table()).value(5, 2)));
}

TEST(BaselineFilterTest, outputBaselineAndAlongYAgreeWithTheRowsOfTheTransposedGrid)
{
    BaselineSettings asls;
    asls.method = BaselineMethod::Asls;
    asls.lam = 10;
    asls.iterations = 4;
    for (const BaselineSettings& settings : {poly(1), asls}) {
        auto rows = makeFilter(settings, QStringLiteral("z < 2"));
        rows->setOutput(BaselineRecord::Output::Baseline);
        const DataGrid byRow = rows->transformGrid(grid(), {});
        const auto expected = rowBaselines(grid(), settings, [] {
            std::vector<unsigned char> keep;
            const DataGrid g = grid();
            for (int k = 0; k < 28; ++k)
                keep.push_back(g.zData()[k] < 2);
            return keep;
        }());
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 7; ++i)
                EXPECT_TRUE(same(byRow.value(i, j),
                                 std::isnan(grid().value(i, j)) ? notANumber : expected[j][i]))
                    << i << "," << j << ": " << byRow.value(i, j) << " " << expected[j][i];

        auto columns = makeFilter(settings, QStringLiteral("z < 2"));
        columns->setOutput(BaselineRecord::Output::Baseline);
        columns->setAlong(BaselineRecord::Along::Y);
        const DataGrid byColumn = columns->transformGrid(transposed(grid()), {});
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 7; ++i)
                EXPECT_TRUE(same(byColumn.value(j, i), byRow.value(i, j))) << i << "," << j;
    }
}

TEST(BaselineFilterTest, aSpectrumThatCannotBeFittedFailsNamingIt)
{
    struct Case
    {
        BaselineRecord::Along along;
        QString range;
        const char* message;
    };
    for (const Case& c :
         {Case{BaselineRecord::Along::X, QStringLiteral("y < 1 or x < 1"),
               "the spectrum at y = 2 (row 3 of 4): a polynomial of degree 3 needs at least 4 "
               "points"},
          Case{BaselineRecord::Along::Y, QStringLiteral("x != 6"),
               "the spectrum at x = 6 (column 6 of 7): a polynomial of degree 3 needs at least 4 "
               "points to fit, the spectrum has 0"}}) {
        auto filter = makeFilter(poly(3), c.range);
        filter->setAlong(c.along);
        try {
            filter->transformGrid(grid(), {});
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const mu::ParserError& e) {
            EXPECT_NE(e.GetMsg().find(c.message), std::string::npos) << e.GetMsg();
        }
    }
    // The range's own faults: an unknown name, a variable of the wrong length, both
    // before any fit, also through apply().
    auto unknown = makeFilter(poly(1), QStringLiteral("nope > 0"));
    VariableMap variables = table();
    EXPECT_THROW(unknown->apply(grid(), variables), mu::ParserError);
    auto wrongLength = makeFilter(poly(1), QStringLiteral("short"));
    try {
        wrongLength->transformGrid(grid(), table());
        ADD_FAILURE();
    } catch (const mu::ParserError& e) {
        EXPECT_EQ(e.GetMsg(), "the variable \"short\" is a function of x with 2 values, but the "
                              "grid has 7 x values");
    }
}

TEST(BaselineFilterTest, anEmptyGridStaysEmpty)
{
    auto filter = makeFilter(poly(1), QStringLiteral("1"));
    const DataGrid out = filter->transformGrid(DataGrid(), {});
    EXPECT_EQ(out.xCount(), 0);
}

TEST(BaselineFilterTest, factoryDescriptionAndDisplayName)
{
    BaselineFilterFactory factory;
    EXPECT_EQ(factory.name(), QStringLiteral("Fit a baseline"));
    EXPECT_EQ(factory.tagname(), QStringLiteral("baseline"));
    std::unique_ptr<DataFilter> filter(factory.create());
    EXPECT_EQ(filter->name(), QStringLiteral("baseline poly"));
    EXPECT_NE(GridTransform::of(filter.get()), nullptr);
    const FilterDescription* description = FilterDescription::of(filter.get());
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->attributes(),
              QStringList({"method", "degree", "range", "along", "output"}));
    ASSERT_EQ(description->expressions().size(), 1);
    EXPECT_EQ(description->expressions()[0].attribute, QStringLiteral("range"));
    EXPECT_TRUE(description->definedVariable().isEmpty());
}

namespace {

QByteArray save(BaselineFilter& filter)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    filter.serializeToXml(&writer, QStringLiteral("baseline"));
    return bytes;
}

void load(BaselineFilter& filter, const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    ASSERT_TRUE(reader.readNextStartElement());
    filter.unserializeFromXml(&reader);
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.isEndElement());
}

} // namespace

TEST(BaselineFilterTest, recordsSurviveASaveAndALoadByteForByte)
{
    struct Case
    {
        const char* read;
        const char* written;
    };
    for (const Case& c : {
             Case{"<baseline/>", "<baseline method=\"poly\" degree=\"1\" range=\"1 \" along=\"x\" "
                                 "output=\"subtract\"/>"},
             Case{"<baseline method=\"asls\" lam=\"1e5\" p=\".02\" range=\"x &lt; 420 or x &gt; "
                  "880 \" along=\"y\" output=\"baseline\"><child/></baseline>",
                  "<baseline method=\"asls\" lam=\"1e5\" p=\".02\" iterations=\"10\" range=\"x "
                  "&lt; 420 or x &gt; 880 \" along=\"y\" output=\"baseline\"/>"},
             Case{"<baseline method=\"rubberband\" range=\"z &lt; 3 \"/>",
                  "<baseline method=\"rubberband\" range=\"z &lt; 3 \" along=\"x\" "
                  "output=\"subtract\"/>"},
             Case{"<baseline method=\"poly\" degree=\"10\"/>",
                  "<baseline method=\"poly\" degree=\"10\" range=\"1 \" along=\"x\" "
                  "output=\"subtract\"/>"},
         }) {
        BaselineFilter filter;
        load(filter, c.read);
        const QByteArray first = save(filter);
        EXPECT_EQ(first, QByteArray(c.written));
        BaselineFilter again;
        load(again, first);
        EXPECT_EQ(save(again), first);
    }
    // A value changed since it was read is written in the shortest form.
    BaselineFilter filter;
    load(filter, "<baseline method=\"asls\" lam=\"1e5\"/>");
    BaselineSettings settings = filter.settings();
    settings.lam = 2.5e6;
    ASSERT_EQ(filter.setSettings(settings), "");
    EXPECT_TRUE(save(filter).contains("lam=\"2500000\"")) << save(filter).toStdString();
}

TEST(BaselineFilterTest, recordsWithUnknownSettingsAreRefusedWithTheListAndChangeNothing)
{
    struct Case
    {
        const char* record;
        const char* message;
    };
    for (const Case& c : {
             Case{"<baseline method=\"spline\"/>",
                  "unknown baseline method \"spline\" (the methods: poly, rubberband, asls)"},
             Case{"<baseline method=\"poly\" lam=\"1\"/>",
                  "poly takes no parameter \"lam\" (its parameters: degree)"},
             Case{"<baseline method=\"rubberband\" degree=\"2\"/>",
                  "rubberband takes no parameter \"degree\" (it takes none)"},
             Case{"<baseline method=\"asls\" p=\"0,5\"/>",
                  "asls parameter p=\"0,5\": not a number"},
             Case{"<baseline method=\"poly\" degree=\"2.5\"/>", "degree must be a whole number"},
             Case{"<baseline along=\"z\"/>", "along \"z\": use x or y"},
             Case{"<baseline output=\"minus\"/>", "output \"minus\": use subtract or baseline"},
         }) {
        BaselineFilter filter;
        filter.setRange(QStringLiteral("x > 1"));
        const QByteArray before = save(filter);
        QXmlStreamReader reader{QByteArray(c.record)};
        ASSERT_TRUE(reader.readNextStartElement());
        try {
            filter.unserializeFromXml(&reader);
            ADD_FAILURE() << "accepted " << c.record;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(save(filter), before);
    }
}

TEST(BaselineFilterTest, theFormShowsTheMethodsParametersAndChangesTheFilter)
{
    BaselineFilter filter;
    load(filter, "<baseline method=\"asls\" lam=\"1e6\" range=\"x &gt; 1 \"/>");
    std::unique_ptr<QWidget> form(FilterForm::open(filter));
    auto* method = form->findChild<QComboBox*>(QStringLiteral("method"));
    auto* lam = form->findChild<QLineEdit*>(QStringLiteral("lam"));
    auto* degree = form->findChild<QSpinBox*>(QStringLiteral("degree"));
    auto* along = form->findChild<QComboBox*>(QStringLiteral("along"));
    ASSERT_TRUE(method && lam && degree && along);
    EXPECT_EQ(method->currentText(), QStringLiteral("asls"));
    EXPECT_EQ(lam->text(), QStringLiteral("1e+06"));
    EXPECT_TRUE(degree->isHidden());
    EXPECT_FALSE(lam->isHidden());
    const auto editors = form->findChildren<ParserWidget*>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors[0]->parser()->GetExpr(), std::string("x > 1 "));

    // A lam that does not read is marked and not taken; one that reads is.
    lam->setText(QStringLiteral("-3"));
    emit lam->textEdited(lam->text());
    EXPECT_EQ(filter.settings().lam, 1e6);
    lam->setText(QStringLiteral("2e3"));
    emit lam->textEdited(lam->text());
    EXPECT_EQ(filter.settings().lam, 2e3);

    method->setCurrentText(QStringLiteral("poly"));
    EXPECT_EQ(filter.settings().method, BaselineMethod::Poly);
    EXPECT_EQ(filter.name(), QStringLiteral("baseline poly"));
    EXPECT_FALSE(degree->isHidden());
    EXPECT_TRUE(lam->isHidden());
    degree->setValue(4);
    EXPECT_EQ(filter.settings().degree, 4);
    along->setCurrentIndex(1);
    EXPECT_EQ(filter.along(), BaselineRecord::Along::Y);
    EXPECT_EQ(save(filter), QByteArray("<baseline method=\"poly\" degree=\"4\" range=\"x &gt; 1 \" "
                                       "along=\"y\" output=\"subtract\"/>"));

    // The table's names reach the range's editor without an apply.
    filter.setRange(QStringLiteral("keep"));
    editors[0]->check();
    EXPECT_FALSE(editors[0]->isValid());
    FilterForm::offerVariables(filter, grid(), table());
    EXPECT_TRUE(editors[0]->isValid()) << editors[0]->errorMessage().toStdString();
}
