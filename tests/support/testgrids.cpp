#include "testgrids.h"

#include <QVector>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <utility>

DataGrid TestGrids::small()
{
    return DataGrid({1, 2}, {10, 20}, {1, 2, 3, 4});
}

DataGrid TestGrids::band(const std::function<double(double x, double y)>& z)
{
    const QVector<double> xs = {640, 655, 660, 675, 690};
    const QVector<double> ys = {0, 1.5, 3};
    QVector<double> zs;
    for (double y : ys) {
        for (double x : xs)
            zs.append(z(x, y));
    }
    return DataGrid(xs, ys, zs);
}

DataGrid TestGrids::shape(unsigned shape)
{
    switch (shape % 4) {
    case 1:
        return DataGrid({1, 2, 3}, {}, {});
    case 2:
        return DataGrid({}, {10, 20}, {});
    case 3:
        return DataGrid({660}, {-1}, {0.5});
    default:
        // Values chosen so that the default range and the word operators meet both
        // outcomes, and so that a NaN and an infinity reach the value expression.
        return DataGrid({649.5, 660, 680}, {10, 20}, {1, 2, 3, qQNaN(), -4, qInf()});
    }
}

DataGrid TestGrids::sine(int n)
{
    QVector<double> axis(n);
    for (int i = 0; i < n; ++i)
        axis[i] = 400 + 0.2 * i;
    QVector<double> z(qsizetype(n) * n);
    for (qsizetype k = 0; k < z.size(); ++k)
        z[k] = std::sin(0.001 * double(k));
    return DataGrid(axis, axis, std::move(z));
}

DataGrid TestGrids::wave(int nx, int ny)
{
    QVector<double> x(nx), y(ny), z(qsizetype(nx) * ny);
    for (int i = 0; i < nx; ++i)
        x[i] = 600.0 + 100.0 * i / std::max(1, nx - 1);
    for (int j = 0; j < ny; ++j)
        y[j] = 0.5 * j;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            z[i + qsizetype(nx) * j] = std::sin(0.01 * i * (j + 1)) + 0.001 * j;
    return DataGrid(std::move(x), std::move(y), std::move(z));
}
