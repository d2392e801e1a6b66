#ifndef TOLMARA_BASELINEFORM_H
#define TOLMARA_BASELINEFORM_H

class QFrame;
class BaselineFilter;

/**
 * The settings form of a BaselineFilter: the method, the parameters of the chosen method
 * (the others hidden), an editor of the range working on the filter's parser directly,
 * the direction of the spectra and the output. Every control changes the filter as it
 * is used; a parameter text that does not read (lam, p) is marked and not taken.
 */
class BaselineForm
{
public:
    /** Builds a new form over @p filter; the caller owns the frame. */
    static QFrame* build(BaselineFilter& filter);
    /** Brings the form's controls up to date with the filter's settings. */
    static void showSettings(BaselineFilter& filter);
    /** Has the form's range editor check its expression again, as the names bound changed. */
    static void checkEditor(BaselineFilter& filter);
};

#endif
