#ifndef TOLMARA_REFERENCEAVERAGING_H
#define TOLMARA_REFERENCEAVERAGING_H

#include "datagrid.h"
#include "expressionlanguage.h"
#include "rangevariablefilter.h"
#include "variable.h"

#include <QVector>

#include <muParser.h>

#include <functional>
#include <memory>
#include <string>

// The yardstick for the filter's averaging: a plain walk over every grid point through
// DataGrid::value, written independently of the filter's own loops. Any faster averaging
// run must give exactly the same bits as this for the same grid and expressions.
//
// It walks the grid once, y outer and x inner, and adds each point to the slice it
// belongs to (its x index for AveragedOverY, its y index otherwise), so within a slice
// the points are summed in ascending order of the other index: the order that fixes
// the rounding of the slice sums.
class ReferenceAveraging
{
public:
    // A range or value at one grid point, from its x, y and z.
    using PointFunction = std::function<double(double x, double y, double z)>;

    static Variable average(const DataGrid& grid, int variableType, const PointFunction& range,
                            const PointFunction& value)
    {
        const QVector<double> xs = grid.xValues();
        const QVector<double> ys = grid.yValues();
        const bool overY = variableType == RangeVariableFilter::AveragedOverY;
        const int sliceCount = int(overY ? xs.size() : ys.size());
        QVector<double> sums(sliceCount, 0.0);
        QVector<qint64> counts(sliceCount, 0);

        for (int yi = 0; yi < ys.size(); ++yi) {
            for (int xi = 0; xi < xs.size(); ++xi) {
                const double z = grid.value(xi, yi);
                if (range(xs[xi], ys[yi], z) != 0) {
                    const int slice = overY ? xi : yi;
                    counts[slice] += 1;
                    sums[slice] += value(xs[xi], ys[yi], z);
                }
            }
        }

        QVector<double> means(sliceCount, 0.0);
        for (int s = 0; s < sliceCount; ++s)
            means[s] = counts[s] != 0 ? sums[s] / double(counts[s]) : 0.0;
        return fromSlices(means, counts, variableType);
    }

    // The variable of @p variableType made from the slice means and their point counts:
    // the means themselves as a row or a column, or their mean weighted by the counts.
    template <typename Count>
    static Variable fromSlices(const QVector<double>& means, const QVector<Count>& counts,
                               int variableType)
    {
        if (variableType == RangeVariableFilter::AveragedOverY)
            return Variable::col(means);
        if (variableType != RangeVariableFilter::SingleValue)
            return Variable::row(means);

        // The single value weights each per-y mean (already rounded) by its count.
        double weighted = 0.0;
        qint64 total = 0;
        for (int s = 0; s < means.size(); ++s) {
            weighted += double(counts[s]) * means[s];
            total += counts[s];
        }
        return Variable::simpleValue(total > 0 ? weighted / double(total) : 0.0);
    }

    // A point function that evaluates @p expression with a parser of its own, set up
    // with the filter's expression language. Syntax errors surface as mu::ParserError
    // at the first call.
    static PointFunction expression(const std::string& expression)
    {
        struct Evaluator
        {
            mu::Parser parser;
            double x = 0;
            double y = 0;
            double z = 0;
        };
        // Held on the heap so that the bound addresses stay put when the function is copied.
        auto evaluator = std::make_shared<Evaluator>();
        ExpressionLanguage::configure(evaluator->parser);
        evaluator->parser.DefineVar("x", &evaluator->x);
        evaluator->parser.DefineVar("y", &evaluator->y);
        evaluator->parser.DefineVar("z", &evaluator->z);
        evaluator->parser.SetExpr(expression);
        return [evaluator](double x, double y, double z) {
            evaluator->x = x;
            evaluator->y = y;
            evaluator->z = z;
            return evaluator->parser.Eval();
        };
    }
};

#endif
