#ifndef TOLMARA_RANGEVARIABLEFORM_H
#define TOLMARA_RANGEVARIABLEFORM_H

class QFrame;
class RangeVariableFilter;

/** Builds and drives the settings form of a RangeVariableFilter. */
class RangeVariableForm
{
public:
    /**
     * Builds a new form from the filter's current settings, points the filter's form
     * fields at its widgets and returns its frame, which the caller owns.
     */
    static QFrame* build(RangeVariableFilter& filter);
    /** Shows the rows of the source chosen in the form and hides the others. */
    static void showRowsOfSelectedSource(RangeVariableFilter& filter);
    /** Copies the form's name, variable type and definition type into the filter. */
    static void takeValues(RangeVariableFilter& filter);
};

#endif
