#ifndef TOLMARA_NUMBERTEXT_H
#define TOLMARA_NUMBERTEXT_H

#include "tolmaracore_export.h"

#include <QByteArray>
#include <QString>

/** Doubles as text that reads back to the same double, whatever the locale. */
class TOLMARACORE_EXPORT NumberText
{
public:
    /**
     * The shortest text that reads back to @p value, in plain or exponent form, whichever
     * is shorter ("0.1", "1e+22", "-0"); "nan", "inf" and "-inf" for the values that are
     * not finite.
     */
    static QByteArray shortest(double value);
    /** shortest() as a QString, for messages, labels and tables. */
    static QString shortestText(double value);
};

#endif
