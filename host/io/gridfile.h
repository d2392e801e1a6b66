#ifndef TOLMARA_GRIDFILE_H
#define TOLMARA_GRIDFILE_H

#include "datagrid.h"
#include "tolmaraio_export.h"

#include <QString>

class QByteArray;
class QIODevice;

/**
 * Reads data grids from text files.
 *
 * The text is read line by line: "#" starts a comment that runs to the end of the
 * line, lines that are blank (after the comment is removed) are ignored, and fields
 * are separated by blanks, tabs, commas or semicolons. Runs of blanks and tabs count
 * as one separator; a comma or semicolon always ends a field, so two of them in a
 * row leave an empty field between them. Numbers use "." as the decimal point,
 * whatever the locale; z values may also be "nan", "inf" and "-inf" (any case,
 * "infinity" too), while x and y values must be finite. Numbers too small for a
 * double read as zero of their sign; numbers too large for one are an error.
 *
 * Two layouts:
 * - Matrix: the first row holds a corner cell (ignored, may be text or empty)
 *   followed by the x values; every further row holds a y value followed by one
 *   z value per x value.
 * - Columns: one point per line, "x y z". The points must cover every pair of the
 *   distinct x and y values exactly once, in any order; each axis keeps the order
 *   in which its values first appear.
 *
 * In both layouts an axis may not hold the same value twice, and each axis needs at
 * least one value.
 */
class TOLMARAIO_EXPORT GridFile
{
public:
    enum class Layout
    {
        Matrix,
        Columns
    };

    enum class Error
    {
        None,
        BadContent, ///< the text is not a grid of the layout; the message names the line
        Unreadable, ///< the file could not be opened or read
    };

    struct Result
    {
        DataGrid grid;
        Error error = Error::None;
        /**
         * Empty on success; otherwise "SOURCE:LINE: what is wrong", or "SOURCE: what is
         * wrong" for a fault that belongs to no single line.
         */
        QString message;
        /** The 1-based line at fault, or 0 when the fault belongs to no single line. */
        int line = 0;

        bool ok() const { return error == Error::None; }
    };

    /**
     * Reads the file @p fileName; messages name it as given. Throws nothing but
     * std::bad_alloc, for a grid too large for memory.
     */
    static Result read(const QString& fileName, Layout layout);
    /** Reads @p data; @p sourceName stands for the file in messages. */
    static Result readData(const QByteArray& data, const QString& sourceName, Layout layout);
    /**
     * Reads an open @p device to its end; @p sourceName stands for the file in
     * messages. A read error of the device is reported as Error::Unreadable.
     */
    static Result readDevice(QIODevice* device, const QString& sourceName, Layout layout);

    /** "matrix" or "columns". */
    static QString layoutName(Layout layout);
    /** Sets @p layout from "matrix" or "columns"; false for any other text. */
    static bool layoutFromName(const QString& name, Layout* layout);
};

#endif
