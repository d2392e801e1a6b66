#ifndef TOLMARA_BASELINEFORM_H
#define TOLMARA_BASELINEFORM_H

class QFrame;
class QWidget;
class BaselineFilter;

/**
 * The settings form of a BaselineFilter: the method, the parameters of the chosen method
 * (the others hidden), an editor of the range working on the filter's parser directly,
 * the direction of the spectra and the output. Every control changes the filter as it
 * is used; a parameter text that does not read (lam, p) is marked and not taken. The form's code
 * works on the filter's data members only and calls none of its functions: the plug-in reaches it
 * in the form module through the table reach() gives (see FormModule).
 */
class BaselineForm
{
public:
    /** The form's operations, as the filter calls them. */
    struct Calls
    {
        QWidget* (*build)(BaselineFilter& filter);
        void (*showSettings)(BaselineFilter& filter);
        void (*checkEditor)(BaselineFilter& filter);
    };

    /** This form's operations. */
    static const Calls calls;

    /**
     * The form's operations as this binary reaches them: linked in, or, in the plug-in,
     * from its form module, loaded on the first call. Null, with FormModule::lastError(),
     * when the form module cannot be had.
     */
    static const Calls* reach();

    /** Builds a new form over @p filter; the caller owns the frame. */
    static QFrame* build(BaselineFilter& filter);
    /** Brings the form's controls up to date with the filter's settings. */
    static void showSettings(BaselineFilter& filter);
    /** Has the form's range editor check its expression again, as the names bound changed. */
    static void checkEditor(BaselineFilter& filter);
};

#endif
