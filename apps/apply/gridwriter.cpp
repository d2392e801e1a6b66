#include "gridwriter.h"

#include "datagrid.h"
#include "numbertext.h"
#include "safesave.h"

QByteArray GridWriter::toMatrix(const DataGrid& grid)
{
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    const double* z = grid.zData();
    QByteArray text;
    text.reserve((qsizetype(xs.size()) + 1) * (qsizetype(ys.size()) + 1) * 12);
    text += "y\\x";
    for (double x : xs)
        text += '\t' + NumberText::shortest(x);
    text += '\n';
    for (qsizetype j = 0; j < ys.size(); ++j) {
        text += NumberText::shortest(ys[j]);
        for (qsizetype i = 0; i < xs.size(); ++i)
            text += '\t' + NumberText::shortest(z[i + xs.size() * j]);
        text += '\n';
    }
    return text;
}

bool GridWriter::write(const DataGrid& grid, const QString& fileName, QString* error)
{
    QString reason;
    if (!SafeSave::write(fileName, toMatrix(grid), &reason)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(fileName, reason);
        return false;
    }
    return true;
}
