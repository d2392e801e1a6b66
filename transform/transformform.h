#ifndef TOLMARA_TRANSFORMFORM_H
#define TOLMARA_TRANSFORMFORM_H

class QFrame;
class TransformFilter;

/**
 * The settings form of a TransformFilter: editors of the formula and of the range,
 * which work on the filter's parsers directly, and the variables the expressions can
 * name, as the filter last saw them.
 */
class TransformForm
{
public:
    /** Builds a new form over @p filter's parsers; the caller owns the frame. */
    static QFrame* build(TransformFilter& filter);
    /** Brings the form's list of variables up to date with the filter's. */
    static void showVariables(TransformFilter& filter);
    /** Has the form's editors check their expressions again, as the names bound changed. */
    static void checkEditors(TransformFilter& filter);
};

#endif
