#include "selectioncount.h"

#include "datagrid.h"
#include "parsercopy.h"
#include "parsertext.h"
#include "singleresultcheck.h"

#include <QLocale>

#include <muParser.h>

#include <map>
#include <new>
#include <string>

namespace {

SelectionCount::Result failed(qint64 total, const QString& error)
{
    SelectionCount::Result result;
    result.total = total;
    result.error = error;
    return result;
}

} // namespace

QString SelectionCount::Result::text() const
{
    if (!ok)
        return QStringLiteral("the range cannot be evaluated: %1").arg(error);
    const QLocale c = QLocale::c();
    return QStringLiteral("selects %1 of %2 points").arg(c.toString(selected), c.toString(total));
}

SelectionCount::Result SelectionCount::count(const DataGrid& grid, const mu::Parser& range)
{
    Result result;
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    result.total = qint64(nx) * ny;
    try {
        mu::Parser copy;
        ParserCopy::assign(copy, range);
        copy.SetVarFactory(nullptr, nullptr); // an unknown name is an error, not a variable
        // Every variable of the copy points at a double of ours, x, y and z included.
        std::map<std::string, double> scratch{{"x", 0.0}, {"y", 0.0}, {"z", 0.0}};
        for (const auto& variable : copy.GetVar())
            scratch.emplace(variable.first, 0.0);
        for (auto& entry : scratch)
            copy.DefineVar(entry.first, &entry.second);
        double& x = scratch["x"];
        double& y = scratch["y"];
        double& z = scratch["z"];
        const QVector<double> xs = grid.xValues();
        const QVector<double> ys = grid.yValues();
        const double* zs = grid.zData();
        result.mask.resize(int(result.total));
        result.perY.fill(0, ny);
        result.perX.fill(0, nx);
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                // An assignment in the range may change them: set all three each time.
                x = xs[i];
                y = ys[j];
                z = zs[i + qint64(nx) * j];
                const bool chosen = copy.Eval() != 0;
                result.mask[int(i + qint64(nx) * j)] = chosen ? 1 : 0;
                result.selected += chosen;
                result.perY[j] += chosen;
                result.perX[i] += chosen;
            }
        }
        // "x > 650, x < 680" gives two results: an error, as the range editor says too.
        SingleResultCheck::require(copy);
        result.ok = true;
    } catch (const mu::ParserError& error) {
        result = failed(result.total, ParserText::error(error).summary());
    } catch (const std::bad_alloc&) {
        // Counting runs from a timer: a grid too big to count is said, not thrown.
        result = failed(result.total, QStringLiteral("not enough memory to count the points"));
    } catch (const std::exception& error) {
        result = failed(result.total, QString::fromLocal8Bit(error.what()));
    }
    return result;
}
