#ifndef TOLMARA_SELECTIONCOUNT_H
#define TOLMARA_SELECTIONCOUNT_H

#include <QString>
#include <QVector>

class DataGrid;

namespace mu {
class Parser;
}

/**
 * Which points of a grid a range expression selects, worked out on a copy of the
 * expression's parser (ParserCopy), so that the filter that owns the parser is never
 * evaluated, rebound or changed. The copy computes as the filter does: a point is
 * selected where the range is not zero.
 *
 * The one place the viewer counts a selection: the heat map's overlay and the
 * "selects N of M points" line come from the same result.
 */
class SelectionCount
{
public:
    struct Result
    {
        bool ok = false;
        /** The parser's message when the range cannot be evaluated. */
        QString error;
        qint64 selected = 0;
        qint64 total = 0;
        /** One entry per grid point, x fastest (as the grid's z values): 1 if selected. */
        QVector<quint8> mask;
        /** The points selected at each y value (a slice of a function of y)... */
        QVector<qint64> perY;
        /** ...and at each x value (a slice of a function of x). */
        QVector<qint64> perX;

        /** "selects N of M points", or the error. */
        QString text() const;
    };

    static Result count(const DataGrid& grid, const mu::Parser& range);
};

#endif
