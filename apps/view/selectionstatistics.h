#ifndef TOLMARA_SELECTIONSTATISTICS_H
#define TOLMARA_SELECTIONSTATISTICS_H

#include "datagrid.h"

#include <QString>
#include <QVector>

#include <functional>

/**
 * What a selection holds: the mean, the minimum and the maximum of a value expression
 * over the selected points of a grid, and at how many of them it is NaN (left out of
 * the three). Worked out on a parser of its own, made from the expression's text in the
 * expression language, so that no filter and no form is touched.
 */
class SelectionStatistics
{
public:
    struct Result
    {
        bool ok = false;
        /** The parser's message when the expression cannot be evaluated. */
        QString error;
        /** The selected points, and those of them where the value is NaN. */
        qint64 count = 0;
        qint64 nanCount = 0;
        double mean = 0;
        double minimum = 0;
        double maximum = 0;

        /** "z: mean 0.31, min 0.02, max 0.63, 2 NaN", or empty when not ok or empty. */
        QString text(const QString& expression) const;
    };

    /**
     * The statistics of @p expression over the points of @p grid where @p mask (x
     * fastest) is not 0. @p stop, when given, is asked now and then and ends the work
     * early (the result is then not ok).
     */
    static Result compute(const DataGrid& grid, const QVector<quint8>& mask,
                          const QString& expression, const std::function<bool()>& stop = {});
};

#endif
