#ifndef TOLMARA_DIAGNOSTIC_H
#define TOLMARA_DIAGNOSTIC_H

#include "tolmaradiagnostics_export.h"

#include <QString>

/**
 * One warning about a filter of a chain: a result that is exactly what the filter was
 * asked for, but most likely not what its user meant. Plain data, shared by the runner
 * and the viewer.
 */
class TOLMARADIAGNOSTICS_EXPORT Diagnostic
{
public:
    enum class Kind
    {
        EmptyRange,        ///< the range selects no point of the grid (a transform changes none)
        EmptySlices,       ///< the range selects no point in some slices of a row or column
        Assignment,        ///< an expression assigns to x, y or z ("=" for "==")
        UnreadNumbers,     ///< the typed numbers end before the text does, or there are none
        IgnoredAttribute,  ///< a document attribute or element the filter did not take
        UnreadableValue,   ///< a document attribute value the filter could not read
        RedefinedVariable, ///< a later filter defines the same variable again
        NanAveraged,       ///< NaN values were averaged into a mean
        TooFewPoints,      ///< a fit's range selects too few points in some slices
    };

    /** Which text of the filter the warning points into. */
    enum class Part
    {
        None,
        Range,
        Value,
        Formula,
        Numbers
    };

    /** The filter's place in the chain, from 1. */
    int filter = 0;
    /** The filter's display name, "define NAME". */
    QString filterName;
    Kind kind = Kind::EmptyRange;
    /** What is wrong and what the result is, in one line. */
    QString message;
    /** The document the filter came from and the line of its element; empty and 0 if none. */
    QString file;
    int line = 0;
    /** The text at fault and the 0-based character position in it; -1 if none. */
    Part part = Part::None;
    int position = -1;

    /** "filter N (define NAME): [FILE:LINE: ]message". */
    QString text() const;
    /** A short name of the kind, as tests and scripts see it: "empty-range", ... */
    static QString kindName(Kind kind);
};

#endif
