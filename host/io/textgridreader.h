#ifndef TOLMARA_TEXTGRIDREADER_H
#define TOLMARA_TEXTGRIDREADER_H

#include "gridfieldsplitter.h"
#include "gridfile.h"
#include "tolmaraio_export.h"

#include <QHash>
#include <QString>
#include <QVector>

/**
 * Builds a grid from the lines of a text in one layout (matrix, columns or bare; see
 * GridFile), fed one line at a time.
 */
class TOLMARAIO_EXPORT TextGridReader
{
public:
    /** @p sizeHint: the size of the text in bytes if known, to reserve memory; or -1. */
    TextGridReader(const QString& sourceName, const GridFile::Options& options,
                   qint64 sizeHint = -1);

    /** Takes one line, without its line end. False once the text is found bad. */
    bool addLine(const char* begin, const char* end, qint64 lineNumber);
    /** The grid, or the error, once all lines are in. */
    GridFile::Result finish();
    /** The error after addLine() returned false. */
    GridFile::Result error() const { return m_result; }

private:
    bool readRowFast(const char* begin, const char* end, qint64 lineNumber);
    bool readPointFast(const char* begin, const char* end, qint64 lineNumber);
    void storePoint(double x, double y, double z, qint64 lineNumber);
    bool addMatrixHeader(qint64 lineNumber, qint64 lineBytes);
    bool addMatrixRow(qint64 lineNumber);
    bool addBareRow(qint64 lineNumber, qint64 lineBytes);
    bool addColumnHeader(qint64 lineNumber);
    bool addColumnPoint(qint64 lineNumber);
    bool resolveColumns(qint64 lineNumber);
    GridFile::Result finishColumns();
    bool readAxisValue(int fieldIndex, const char* axis, qint64 lineNumber, double* value);
    bool readZValue(int fieldIndex, qint64 lineNumber, double* value);
    bool fail(qint64 lineNumber, const QString& what);
    void reserveRows(qint64 lineBytes, qsizetype perRow);

    QString m_source;
    GridFile::Options m_options;
    qint64 m_sizeHint;
    GridFile::Result m_result;
    QVector<GridFieldSplitter::Field> m_fields;
    qint64 m_dataLines = 0;

    QVector<double> m_x;
    QVector<double> m_y;
    QVector<double> m_z;
    QString m_xName;
    QString m_yName;
    QHash<double, int> m_xIndex; // axis value -> index
    QHash<double, int> m_yIndex;
    QVector<qint64> m_xLine; // the line on which each axis value first appears
    QVector<qint64> m_yLine;
    qint64 m_headerLine = 0;

    // Columns: the picked columns, the header, and the points in file order.
    int m_xColumn = 0;
    int m_yColumn = 1;
    int m_zColumn = 2;
    bool m_columnsResolved = false;
    QStringList m_header;
    QVector<int> m_pointX;
    QVector<int> m_pointY;
    QVector<qint64> m_pointLine;
    int m_lastX = -1; ///< the x index of the point before
    int m_lastY = -1;
};

#endif
