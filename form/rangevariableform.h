#ifndef TOLMARA_RANGEVARIABLEFORM_H
#define TOLMARA_RANGEVARIABLEFORM_H

class QFrame;
class QWidget;
class QString;
class RangeVariableFilter;

/**
 * Builds and drives the settings form of a RangeVariableFilter. The form's code works on
 * the filter's data members only and calls none of its functions: the plug-in reaches it
 * in the form module through the table reach() gives (see FormModule).
 */
class RangeVariableForm
{
public:
    /** The form's operations, as the filter calls them. */
    struct Calls
    {
        QWidget* (*build)(RangeVariableFilter& filter);
        void (*showRowsOfSelectedSource)(RangeVariableFilter& filter);
        void (*takeValues)(RangeVariableFilter& filter);
        QString (*valuesText)(RangeVariableFilter& filter);
    };

    /** This form's operations. */
    static const Calls calls;

    /**
     * The form's operations as this binary reaches them: linked in, or, in the plug-in,
     * from its form module, loaded on the first call. Null, with FormModule::lastError(),
     * when the form module cannot be had.
     */
    static const Calls* reach();

    /**
     * Builds a new form from the filter's current settings, points the filter's form
     * fields at its widgets and returns its frame, which the caller owns.
     */
    static QFrame* build(RangeVariableFilter& filter);
    /** Shows the rows of the source chosen in the form and hides the others. */
    static void showRowsOfSelectedSource(RangeVariableFilter& filter);
    /** Copies the form's name, variable type and definition type into the filter. */
    static void takeValues(RangeVariableFilter& filter);
    /** The text of the form's values box. */
    static QString valuesText(RangeVariableFilter& filter);
};

#endif
