#ifndef TOLMARA_EXPRESSIONNAMES_H
#define TOLMARA_EXPRESSIONNAMES_H

#include "filterrecord.h"
#include "tolmaradiagnostics_export.h"
#include "variablemap.h"

#include <QStringList>

class DataFilter;

/**
 * The names an expression of a filter may use, found by asking the filter itself: each
 * name that muParser-based languages commonly offer, and each variable of the table
 * the filter will see, is tried as the first expression of a probe filter on a
 * one-point grid (its other expressions "1"), and kept if the filter accepts it. So the
 * list is the filter's own language, not a copy of it. The filter's kind must describe
 * itself (FilterDescription); for other kinds the lists stay empty.
 */
class TOLMARADIAGNOSTICS_EXPORT ExpressionNames
{
public:
    /** The variables and constants of the language, e.g. "x", "y", "z", "_pi", "_e". */
    QStringList values;
    /** The variables of the table that the expression can use, e.g. "baseline". */
    QStringList variables;
    /** The functions, e.g. "sin", "gauss". */
    QStringList functions;

    /**
     * Tries the names on probes made from @p record (a record of @p kind), applied with
     * @p table; throws nothing but std::bad_alloc.
     */
    static ExpressionNames of(const DataFilter& kind, const FilterRecord& record,
                              const VariableMap& table = VariableMap());

    /**
     * The name of the lists closest to @p token, as a typing slip goes (one character
     * wrong, missing, extra or two swapped; two for longer names), or an empty string.
     */
    QString nearest(const QString& token) const;

    /** "x, y, z, _pi, _e, the variables a, b and the functions sin, cos, ..." */
    QString text() const;
};

#endif
