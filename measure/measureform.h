#ifndef TOLMARA_MEASUREFORM_H
#define TOLMARA_MEASUREFORM_H

class QFrame;
class MeasureFilter;

/**
 * The settings form of a MeasureFilter: the variable's name, the statistic, the type,
 * and editors of the range (the row "Range definition", under which a host shows how
 * many points it selects) and of the value, which work on the filter's parsers.
 */
class MeasureForm
{
public:
    /** Builds a new form from the filter's settings; the caller owns the frame. */
    static QFrame* build(MeasureFilter& filter);
    /** Copies the form's name, statistic and type into the filter. */
    static void takeValues(MeasureFilter& filter);
};

#endif
