#ifndef TOLMARA_GRIDFILE_H
#define TOLMARA_GRIDFILE_H

#include "datagrid.h"
#include "gridmetadata.h"
#include "tolmaraio_export.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class BlockLineReader;
class QByteArray;
class QIODevice;

/**
 * Reads data grids from text files and NetCDF files.
 *
 * Text is read in large blocks. "#" starts a comment that runs to the end of the line,
 * lines that are blank (after the comment is removed) are ignored, and fields are
 * separated by blanks, tabs, commas or semicolons (see GridFieldSplitter; fields may be
 * quoted as in RFC 4180). Numbers use "." as the decimal point, whatever the locale,
 * or "," with Options::decimal (a comma then separates no fields);
 * z values may also be "nan", "inf" and "-inf" (any case, "infinity" too), and an
 * empty field, "NA", "N/A" or "NaN" is a missing z value, read as NaN. x and y values
 * must be finite. Numbers too small for a double read as zero of their sign; numbers
 * too large for one are an error. A NUL byte is binary data, an error at its line;
 * a line may be at most BlockLineReader::maxLineLength bytes long.
 *
 * Layouts:
 * - Matrix: the first row holds a corner cell (text, a number or empty) followed by
 *   the x values; every further row holds a y value followed by one z value per x
 *   value. A corner cell "Y\X" names the y axis Y and the x axis X; other text in it
 *   names the y axis.
 * - Columns: one point per line. A first line with a field that is not a number is a
 *   header of column names. Options::columns picks the x, y and z columns by name or
 *   number (default the first three); other columns are ignored, but a data line may
 *   not hold more fields than the header names. The points must cover
 *   every pair of the distinct x and y values exactly once, in any order; the axes are
 *   sorted ascending. The header names of the x and y columns name the axes.
 * - Bare: z values only, one row per y value; the axes are 0, 1, 2, ... or as
 *   Options::xAxis and Options::yAxis say.
 * - NetCDF (classic or netCDF-4): see NetcdfGridReader.
 * - Auto: NetCDF by its signature; otherwise decided from the first data lines, see
 *   guessLayout().
 *
 * In every layout an axis may not hold the same value twice, and each axis needs at
 * least one value. A line that ends in a comma or semicolon past the last field of
 * its row has a trailing delimiter, not an empty last field.
 */
class TOLMARAIO_EXPORT GridFile
{
public:
    enum class Layout
    {
        Auto,
        Matrix,
        Columns,
        Bare,
        NetCdf
    };

    enum class Error
    {
        None,
        BadContent, ///< the data is not a grid of the layout; the message names the line
        Unreadable, ///< the file could not be opened or read
    };

    /** An evenly spaced axis: first, first + step, first + 2 step, ... */
    struct Axis
    {
        double first = 0;
        double step = 1;
    };

    struct Options
    {
        Layout layout = Layout::Auto;
        /** The x, y and z columns: names or 1-based numbers; empty: the first three. */
        QStringList columns;
        /** Lines to skip at the start of a text file, whatever they hold. */
        qint64 skip = 0;
        /** The axes of a bare matrix and of a NetCDF variable without coordinates. */
        Axis xAxis;
        Axis yAxis;
        /** NetCDF: the variable to read; empty: the only 2-D numeric one. */
        QString variable;
        /** NetCDF: the dimension that is x; empty: the last of the variable's two. */
        QString xDimension;
        /**
         * Text: the decimal separator, '.' or ','. With ',' (files of a locale that writes
         * 0,5) a comma is the decimal point of a number and no field separator.
         */
        char decimal = '.';
        /**
         * Text: the threads that read the rows of a matrix or bare grid; 0: the cores
         * the process may use, at most 8 (ParallelTextReader::defaultThreads()), and one
         * for a text of less than 1 MiB. The grid, line numbers and messages are the
         * same for any number.
         */
        int threads = 0;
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
        qint64 line = 0;
        /**
         * The 1-based field of that line at fault (the one the message names as "field N",
         * or the second of "fields M and N"), or 0 when the fault is no single field's.
         */
        int field = 0;
        /** The layout the data was read in (never Auto once reading began). */
        Layout layout = Layout::Auto;
        /** What the file says about the grid beside the numbers (NetCDF; else empty). */
        GridMetadata metadata;

        bool ok() const { return error == Error::None; }
    };

    /**
     * Reads the file @p fileName; messages name it as given. Throws nothing but
     * std::bad_alloc, for a grid too large for memory.
     */
    static Result read(const QString& fileName, const Options& options);
    /**
     * The threads a text of @p sizeHint bytes (-1: not known) is read on with @p options.
     */
    static int textThreads(const Options& options, qint64 sizeHint);
    /**
     * Starts the threads that reading a text of @p sizeHint bytes will take, now. A
     * program that loads plug-ins while it reads calls this before it loads them:
     * a thread cannot be started while the dynamic loader loads a library.
     */
    static void reserveThreads(const Options& options, qint64 sizeHint);
    static Result read(const QString& fileName, Layout layout);
    /** Reads @p data; @p sourceName stands for the file in messages. */
    static Result readData(const QByteArray& data, const QString& sourceName,
                           const Options& options);
    static Result readData(const QByteArray& data, const QString& sourceName, Layout layout);
    /**
     * Reads an open @p device to its end, once (a pipe or FIFO works); @p sourceName
     * stands for the file in messages. A read error of the device is reported as
     * Error::Unreadable. @p sizeHint, the size of the data if known, helps reserve memory.
     */
    static Result readDevice(QIODevice* device, const QString& sourceName, const Options& options,
                             qint64 sizeHint = -1);
    static Result readDevice(QIODevice* device, const QString& sourceName, Layout layout);

    /**
     * The layout of a text whose first data lines (comments and blank lines left out)
     * are @p lines, and in @p why the reason:
     * - Columns when options name columns, or when the first line holds a field that
     *   is not a number past its first field (a header of column names);
     * - Matrix when only its first field is not a number (text or empty: a corner cell);
     * - all numbers: Columns when the first line has three fields; Matrix when it has
     *   more than one, at least two lines follow, and past its first field its numbers
     *   rise or fall strictly and so do the first fields of the lines below it (x values
     *   over y values); else Bare.
     *
     * @p certain (if given) is set false for a text of numbers only: when the first lines
     * do not read in the guessed layout, the text is refused, and the message names the
     * layouts that would read them (see LayoutChooser).
     *
     * @p settled (if given) is set true where more lines below @p lines could change
     * neither the layout nor the reason: everything but numbers only whose first line
     * and first fields so far rise or fall as a matrix's axes do.
     *
     * @p firstNumbers (if given) is set to the numbers of the first line past its first
     * field where there are any and each is a finite number, as a reader reads them (see
     * TextGridReader::takeFirstNumbers()); else it is emptied.
     */
    static Layout guessLayout(const QList<QByteArrayView>& lines, const Options& options,
                              QString* why, bool* certain = nullptr, bool* settled = nullptr,
                              QVector<double>* firstNumbers = nullptr);

    /** "auto", "matrix", "columns", "bare" or "netcdf". */
    static QString layoutName(Layout layout);
    /** Sets @p layout from its name; false for any other text. */
    static bool layoutFromName(const QString& name, Layout* layout);
    /** Reads "FIRST:STEP" (finite numbers, STEP not 0) into @p axis. */
    static bool axisFromText(const QString& text, Axis* axis);

private:
    /** readDevice(); @p mapFile: a file opened by name, whose text may be read mapped. */
    static Result readSource(QIODevice* device, const QString& sourceName, const Options& options,
                             qint64 sizeHint, bool mapFile);
    static Result readText(BlockLineReader& lines, const QString& sourceName,
                           const Options& options, qint64 sizeHint);
};

#endif
