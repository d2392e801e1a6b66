#include "selectionstatistics.h"

#include "expressionlanguage.h"
#include "numbertext.h"
#include "parsertext.h"

#include <muParser.h>

#include <cmath>
#include <limits>

namespace {

QString number(double value)
{
    // Six digits: a line beside a count, not a result to copy.
    return QString::number(value, 'g', 6);
}

} // namespace

QString SelectionStatistics::Result::text(const QString& expression) const
{
    if (!ok || count == 0)
        return QString();
    QString text;
    if (count > nanCount)
        text = QStringLiteral("%1: mean %2, min %3, max %4")
                   .arg(expression, number(mean), number(minimum), number(maximum));
    else
        text = QStringLiteral("%1: NaN at every point").arg(expression);
    if (nanCount > 0 && count > nanCount)
        text += QStringLiteral(", %1 NaN").arg(nanCount);
    return text;
}

SelectionStatistics::Result SelectionStatistics::compute(const DataGrid& grid,
                                                         const QVector<quint8>& mask,
                                                         const QString& expression,
                                                         const std::function<bool()>& stop)
{
    Result result;
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    if (mask.size() != qint64(nx) * ny) {
        result.error = QStringLiteral("the selection does not fit the grid");
        return result;
    }
    try {
        mu::Parser parser;
        ExpressionLanguage::configure(parser);
        parser.SetVarFactory(nullptr, nullptr);
        double x = 0, y = 0, z = 0;
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.DefineVar("z", &z);
        parser.SetExpr(expression.toStdString());
        const QVector<double> xs = grid.xValues();
        const QVector<double> ys = grid.yValues();
        const double* zs = grid.zData();
        double sum = 0;
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        qint64 sinceAsked = 0;
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const qint64 k = i + qint64(nx) * j;
                if (!mask[int(k)])
                    continue;
                if (stop && ++sinceAsked % 4096 == 0 && stop())
                    return Result();
                x = xs[i];
                y = ys[j];
                z = zs[k];
                const double value = parser.Eval();
                ++result.count;
                if (std::isnan(value)) {
                    ++result.nanCount;
                    continue;
                }
                sum += value;
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        const qint64 numbers = result.count - result.nanCount;
        result.mean = numbers > 0 ? sum / double(numbers) : 0;
        result.minimum = numbers > 0 ? low : 0;
        result.maximum = numbers > 0 ? high : 0;
        result.ok = true;
    } catch (const mu::ParserError& error) {
        result.error = ParserText::error(error).summary();
    }
    return result;
}
