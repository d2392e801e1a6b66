#ifndef TOLMARA_PLOTSVG_H
#define TOLMARA_PLOTSVG_H

#include "plotwidget.h"

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>

/**
 * A plot as an SVG document, written by hand (the SVG module of Qt is not needed):
 * frame, ticks and grid lines, axis names, title, legend and one polyline per unbroken
 * piece of each curve, for the axis ranges shown.
 */
class PlotSvg
{
public:
    struct Figure
    {
        QSize size{800, 500};
        QString title;
        QString axisName;
        QString valueName;
        QVector<PlotWidget::Curve> curves;
        QVector<QColor> colours;
        /** The ranges shown: x from left to right, y from bottom to top. */
        double xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;
        bool logX = false;
        bool logY = false;
    };

    static QByteArray write(const Figure& figure);
};

#endif
