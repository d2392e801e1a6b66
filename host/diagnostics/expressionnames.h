#ifndef TOLMARA_EXPRESSIONNAMES_H
#define TOLMARA_EXPRESSIONNAMES_H

#include "filterrecord.h"
#include "tolmaradiagnostics_export.h"

#include <QStringList>

class DataFilter;

/**
 * The names an expression of a filter may use, found by asking the filter itself: each
 * name that muParser-based languages commonly offer is tried as a range expression of a
 * probe filter on a one-point grid, and kept if the filter accepts it. So the list is
 * the filter's own language, not a copy of it.
 */
class TOLMARADIAGNOSTICS_EXPORT ExpressionNames
{
public:
    /** The variables and constants, e.g. "x", "y", "z", "_pi", "_e". */
    QStringList values;
    /** The functions, e.g. "sin", "gauss". */
    QStringList functions;

    /**
     * Tries the names on probes made from @p record (a record of @p kind) with the range
     * replaced; throws nothing.
     */
    static ExpressionNames of(const DataFilter& kind, const FilterRecord& record);

    /** "x, y, z, _pi, _e and the functions sin, cos, ..." */
    QString text() const;
};

#endif
