#include "textgridwriter.h"

#include "datagrid.h"
#include "numbertext.h"
#include "safesave.h"

#include <algorithm>
#include <cstring>

QByteArray TextGridWriter::toMatrix(const DataGrid& grid)
{
    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    const double* z = grid.zData();
    QByteArray text;
    text.reserve((qsizetype(xs.size()) + 1) * (qsizetype(ys.size()) + 1) * 12);
    text += cornerCell(grid.xName(), grid.yName());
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

QByteArray TextGridWriter::cornerCell(const QString& xName, const QString& yName)
{
    const auto oneLine = [](QString name) {
        name.replace(QLatin1Char('\r'), QLatin1Char(' '));
        name.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return name;
    };
    // An axis without a name goes by its letter, as it does read back from NetCDF.
    const QString x = xName.isEmpty() ? QStringLiteral("x") : oneLine(xName);
    const QString y = yName.isEmpty() ? QStringLiteral("y") : oneLine(yName);
    QByteArray cell =
        (QString(y).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('\\') + x).toUtf8();
    // What GridFieldSplitter would split at, or take as a comment or a quoted field.
    static const char special[] = " \t,;#\"";
    if (std::any_of(cell.cbegin(), cell.cend(), [](char c) {
            return std::memchr(special, c, sizeof special - 1) != nullptr;
        })) {
        cell.replace('"', "\"\"");
        // After a closing quote the reader takes a comma as the separator, not a blank.
        cell = '"' + cell + "\",";
    }
    return cell;
}

bool TextGridWriter::write(const DataGrid& grid, const QString& fileName, QString* error)
{
    QString reason;
    if (!SafeSave::write(fileName, toMatrix(grid), &reason)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(fileName, reason);
        return false;
    }
    return true;
}
