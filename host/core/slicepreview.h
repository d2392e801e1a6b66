#ifndef TOLMARA_SLICEPREVIEW_H
#define TOLMARA_SLICEPREVIEW_H

#include "datagrid.h"
#include "tolmaracore_export.h"
#include "variablemap.h"

#include <QString>
#include <QVector>
#include <QtPlugin>

#include <functional>

class DataFilter;

/**
 * What a filter that works slice by slice (one y value's row, or one x value's column,
 * at a time) shows of its work on one slice while its settings are edited: the curves it
 * would draw over that slice (a fitted baseline, a smoothed curve), with its settings as
 * they stand, so that a host can draw them over the slice under the user's cursor. A
 * filter offers it besides DataFilter; the host finds it with of(), and a kind without it
 * draws nothing.
 *
 * The work is split in two: previewTask() runs on the caller's thread and takes what the
 * slice needs from the filter (its settings, the points its range selects on the slice),
 * and the task it returns does the costly part on any thread, touching neither the filter
 * nor the grid, so a host can run it on a worker while the form is edited further.
 */
class TOLMARACORE_EXPORT SlicePreview
{
public:
    /** The axis a slice runs along: X, a row (one y value); Y, a column (one x value). */
    enum class Along
    {
        X,
        Y
    };

    /** One curve over the slice: a value per point of the slice, NaN where it has none. */
    struct Curve
    {
        QString name;
        QVector<double> values;
    };

    /** What is drawn over one slice. */
    struct Preview
    {
        /** The curves, each as long as the slice; none when the slice cannot be shown. */
        QVector<Curve> curves;
        /**
         * Why the slice has no curves, naming the slice as an apply's error would ("the
         * spectrum at y = 2 (row 3 of 5): ..."); empty when it has them.
         */
        QString message;
    };

    using Task = std::function<Preview()>;

    virtual ~SlicePreview();

    /** The axis the filter's slices run along, as it stands. */
    virtual Along previewAlong() const = 0;
    /**
     * The work of showing slice @p index of @p grid, the slice running along @p along
     * (X: the row of the @p index-th y value; Y: the column of the @p index-th x value), as
     * the filter with its present settings would work on it among the table @p variables.
     * The task gives exactly the numbers an apply gives for that slice. Errors of the
     * filter's expressions and an index outside the grid end up in the Preview's message;
     * nothing throws. The task holds copies of what it needs and may run once on any
     * thread; neither the grid nor the filter need outlive it.
     */
    virtual Task previewTask(const DataGrid& grid, const VariableMap& variables, Along along,
                             int index) = 0;

    /** previewTask() run at once. */
    Preview previewSlice(const DataGrid& grid, const VariableMap& variables, Along along,
                         int index);

    /** @p filter's face, or null for a kind that shows nothing of a slice. */
    static SlicePreview* of(DataFilter* filter);
};

#define SlicePreview_iid "tolmara.SlicePreview/0.1"
Q_DECLARE_INTERFACE(SlicePreview, SlicePreview_iid)

#endif
