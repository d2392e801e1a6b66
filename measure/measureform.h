#ifndef TOLMARA_MEASUREFORM_H
#define TOLMARA_MEASUREFORM_H

class QFrame;
class QWidget;
class MeasureFilter;

/**
 * The settings form of a MeasureFilter: the variable's name, the statistic, the type,
 * and editors of the range (the row "Range definition", under which a host shows how
 * many points it selects) and of the value, which work on the filter's parsers. The form's code
 * works on the filter's data members only and calls none of its functions: the plug-in reaches it
 * in the form module through the table reach() gives (see FormModule).
 */
class MeasureForm
{
public:
    /** The form's operations, as the filter calls them. */
    struct Calls
    {
        QWidget* (*build)(MeasureFilter& filter);
        void (*takeValues)(MeasureFilter& filter);
    };

    /** This form's operations. */
    static const Calls calls;

    /**
     * The form's operations as this binary reaches them: linked in, or, in the plug-in,
     * from its form module, loaded on the first call. Null, with FormModule::lastError(),
     * when the form module cannot be had.
     */
    static const Calls* reach();

    /** Builds a new form from the filter's settings; the caller owns the frame. */
    static QFrame* build(MeasureFilter& filter);
    /** Copies the form's name, statistic and type into the filter. */
    static void takeValues(MeasureFilter& filter);
};

#endif
