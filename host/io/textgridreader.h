#ifndef TOLMARA_TEXTGRIDREADER_H
#define TOLMARA_TEXTGRIDREADER_H

#include "datagrid.h"
#include "gridfieldsplitter.h"
#include "gridfile.h"
#include "gridnumber.h"
#include "tolmaraio_export.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <memory>

/**
 * Builds a grid from the lines of a text in one layout (matrix, columns or bare; see
 * GridFile), fed one line at a time.
 */
class TOLMARAIO_EXPORT TextGridReader
{
public:
    /** What is wrong with the text: where, and what, without the file's name. */
    struct Fault
    {
        qint64 line = 0; ///< 1-based, or 0 for a fault of no single line
        int field = 0;   ///< 1-based, or 0 for a fault of no single field
        QString what;

        bool ok() const { return what.isEmpty(); }
    };

    /** @p sizeHint: the size of the text in bytes if known, to reserve memory; or -1. */
    explicit TextGridReader(const GridFile::Options& options, qint64 sizeHint = -1);

    /**
     * The numbers of the first data line past its first field, each finite, as
     * GridFile::guessLayout() read them: the header of a matrix or the first row of a
     * bare grid takes them instead of reading them again. Given before the first line.
     */
    void takeFirstNumbers(QVector<double> numbers) { m_firstNumbers = std::move(numbers); }
    /** Takes one line, without its line end. False once the text is found bad. */
    bool addLine(const char* begin, const char* end, qint64 lineNumber);
    /**
     * Takes the line that starts at @p begin, in a text that runs on to @p end, where it
     * is a row of numbers ending at an LF or CR LF, the common row that needs no closer
     * look: returns the place after its line end. Null, changing nothing, for any other
     * line (and before the first row, for a column text, a decimal comma): addLine()
     * takes it then.
     */
    const char* readRow(const char* begin, const char* end, qint64 lineNumber);
    /** Makes the grid once all lines are in; false when there is none (see fault()). */
    bool finish();
    /** Why addLine() or finish() returned false. */
    const Fault& fault() const { return m_fault; }
    /** The grid, after finish() returned true. */
    DataGrid takeGrid() { return std::move(m_grid); }

    /**
     * Whether the rest of the text may be read in parts, each by a reader of its own
     * (partReader()) on its own thread, joined in text order by appendPart(): the rows
     * of a matrix or bare grid once its first row is in.
     */
    bool readsInParts() const;
    /** A reader for a later part of the text: it knows the header, holds no rows. */
    std::unique_ptr<TextGridReader> partReader() const;
    /**
     * Takes the rows @p part read (their y values; their z values are where
     * writeRowsTo() had them written, for the caller to place), then its fault if it has
     * one. The checks that span parts, and a part's own y values repeated, are made
     * here, so the fault kept is the first in the text. False once the text is found bad
     * (see fault()).
     */
    bool appendRows(const TextGridReader& part);
    /**
     * Adds @p lines to the line numbers a part reader has kept (its rows', its fault's):
     * for a part read before the number of its first line was known.
     */
    void shiftLines(qint64 lines);
    /** Empties a part reader for the next part. */
    void clearPart();
    /**
     * Has the rows from now on write their z values to the room for @p capacity values
     * at @p values, a row after the other, instead of into values(); a row that does not
     * fit is refused with outOfRoom() set, and taken once there is room again.
     */
    void writeRowsTo(double* values, qsizetype capacity);
    /** The z values written since writeRowsTo(). */
    qsizetype valuesWritten() const { return m_outSize; }
    /** True where addLine() refused a row for want of room, not for a fault. */
    bool outOfRoom() const { return m_full; }
    /** The rows read so far, and the z values of each. */
    qsizetype rowCount() const { return m_y.size(); }
    qsizetype rowWidth() const { return m_x.size(); }
    /** The z values read so far, a row after the other. */
    const QVector<double>& values() const { return m_z; }
    /** Hands the z values read so far over to the caller, who must put them back. */
    QVector<double> takeValues() { return std::move(m_z); }
    void putValues(QVector<double> values) { m_z = std::move(values); }

    /** Asks for large pages for the room of @p capacity values at @p values. */
    static void adviseLargePages(const double* values, qsizetype capacity);

private:
    GridNumber::Status number(const GridFieldSplitter::Field& field, double* value) const;
    template <bool toLineEnd>
    const char* readRowFast(const char* begin, const char* end, qint64 lineNumber);
    bool waitsForRoom() const;
    double* rowRoom(qsizetype count);
    void dropRow(qsizetype count);
    bool readPointFast(const char* begin, const char* end, qint64 lineNumber);
    void storePoint(double x, double y, double z, qint64 lineNumber);
    bool followsPattern(qsizetype point, int xIndex, int yIndex);
    void keepPointIndices(qsizetype points);
    qint64 pointLine(qsizetype point) const;
    bool finishRegularColumns();
    bool addMatrixHeader(qint64 lineNumber);
    bool addMatrixRow(qint64 lineNumber);
    bool addBareRow(qint64 lineNumber, qint64 lineBytes);
    bool addColumnHeader(qint64 lineNumber);
    bool addColumnPoint(qint64 lineNumber);
    bool resolveColumns(qint64 lineNumber);
    QString moreFieldsThanHeader() const;
    bool finishColumns();
    bool readAxisValue(int fieldIndex, const char* axis, qint64 lineNumber, double* value);
    bool readZValue(int fieldIndex, qint64 lineNumber, double* value);
    bool fail(qint64 lineNumber, const QString& what, int fieldIndex = -1);
    void reserveRows(qint64 lineBytes, qsizetype perRow);

    GridFile::Options m_options;
    qint64 m_sizeHint;
    Fault m_fault;
    DataGrid m_grid;
    bool m_finished = false;
    QVector<GridFieldSplitter::Field> m_fields;
    qint64 m_dataLines = 0;
    qint64 m_partStart = 0;       ///< a part reader's m_dataLines when its part began
    bool m_part = false;          ///< a part reader, whose y values appendRows() checks
    const char* m_line = nullptr; ///< the line being read by the general path
    const char* m_lineEnd = nullptr;

    QVector<double> m_firstNumbers; ///< see takeFirstNumbers(), until the first line is in
    QVector<double> m_x;
    QVector<double> m_y;
    QVector<double> m_z;
    double* m_out = nullptr; ///< where the rows write their z values, if not into m_z
    qsizetype m_outSize = 0;
    qsizetype m_outCapacity = 0;
    bool m_full = false;
    QString m_xName;
    QString m_yName;
    QHash<double, int> m_xIndex; // axis value -> index
    QHash<double, int> m_yIndex;
    QVector<qint64> m_xLine; // the line on which each axis value first appears
    QVector<qint64> m_yLine; // columns: as m_xLine; matrix and bare: the line of each row
    qint64 m_headerLine = 0;

    // Columns: the picked columns, the header, and the points in file order. While the
    // points follow one another row by row or column by column, their indices follow
    // from their place in the file and are not kept.
    int m_xColumn = 0;
    int m_yColumn = 1;
    int m_zColumn = 2;
    bool m_columnsResolved = false;
    QStringList m_header;
    QVector<int> m_pointX;
    QVector<int> m_pointY;
    bool m_regular = true; ///< the points so far follow rows or columns, none kept
    int m_fastAxis = -1;   ///< 0: x changes from one point to the next, 1: y; -1 not yet known
    qint64 m_run = 0;      ///< the points in a row (or column), 0 until the second begins
    // The line of every point whose line is not the one after the point before's.
    QVector<qsizetype> m_breakPoint;
    QVector<qint64> m_breakLine;
    qint64 m_lastLine = 0;
    int m_lastX = -1; ///< the x index of the point before
    int m_lastY = -1;
};

#endif
