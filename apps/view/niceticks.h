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
    /**
     * Where @p value lies in [@p low, @p high] as a fraction (0 at low, 1 at high), for
     * any finite bounds: computed so that a range wider than the largest double (from
     * -1.7e308 to 1.7e308) does not overflow. 0.5 for an empty range.
     */
    static double fraction(double value, double low, double high);
};

#endif
