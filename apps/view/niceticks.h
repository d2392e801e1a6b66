#ifndef TOLMARA_NICETICKS_H
#define TOLMARA_NICETICKS_H

#include <QString>
#include <QVector>

/** Tick values for an axis: steps of 1, 2 or 5 times a power of ten. */
class NiceTicks
{
public:
    /** About @p parts + 1 ticks within [@p low, @p high]; none for an empty range. */
    static QVector<double> ticks(double low, double high, int parts = 5);
    /** A tick's label: up to six significant digits. */
    static QString text(double value);
};

#endif
