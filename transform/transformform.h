#ifndef TOLMARA_TRANSFORMFORM_H
#define TOLMARA_TRANSFORMFORM_H

class QFrame;
class QWidget;
class TransformFilter;

/**
 * The settings form of a TransformFilter: editors of the formula and of the range,
 * which work on the filter's parsers directly, and the variables the expressions can
 * name, as the filter last saw them. The form's code works on the
 * filter's data members only and calls none of its functions: the plug-in reaches it in
 * the form module through the table reach() gives (see FormModule).
 */
class TransformForm
{
public:
    /** The form's operations, as the filter calls them. */
    struct Calls
    {
        QWidget* (*build)(TransformFilter& filter);
        void (*showVariables)(TransformFilter& filter);
        void (*checkEditors)(TransformFilter& filter);
    };

    /** This form's operations. */
    static const Calls calls;

    /**
     * The form's operations as this binary reaches them: linked in, or, in the plug-in,
     * from its form module, loaded on the first call. Null, with FormModule::lastError(),
     * when the form module cannot be had.
     */
    static const Calls* reach();

    /** Builds a new form over @p filter's parsers; the caller owns the frame. */
    static QFrame* build(TransformFilter& filter);
    /** Brings the form's list of variables up to date with the filter's. */
    static void showVariables(TransformFilter& filter);
    /** Has the form's editors check their expressions again, as the names bound changed. */
    static void checkEditors(TransformFilter& filter);
};

#endif
