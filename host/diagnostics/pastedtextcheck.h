#ifndef TOLMARA_PASTEDTEXTCHECK_H
#define TOLMARA_PASTEDTEXTCHECK_H

#include "filterrecord.h"
#include "tolmaradiagnostics_export.h"

#include <QString>
#include <QVector>

class DataFilter;

/**
 * Where a filter stops reading its typed numbers. The filter reads numbers until the
 * first piece that is not one and keeps those before it, so "1, 2, 3" gives 1 and
 * "0,5 1,5" gives 0. This finds the numbers read and the place where reading stopped by
 * asking probe filters to read the text and pieces of it, never by reading it itself.
 */
class TOLMARADIAGNOSTICS_EXPORT PastedTextCheck
{
public:
    /** The numbers the filter reads from the text. */
    QVector<double> numbers;
    /** True when reading stopped before the end of the text. */
    bool stoppedEarly = false;
    /** Where reading stopped: the 0-based character position of the first piece not read. */
    int stopPosition = -1;

    /**
     * Checks @p text as the typed numbers of probes made from @p record (a record of
     * @p kind, which describes itself and can take typed numbers; for other kinds the
     * check finds nothing). A few dozen probes for any text length; throws what the filter
     * throws.
     */
    static PastedTextCheck of(const DataFilter& kind, const FilterRecord& record,
                              const QString& text);
};

#endif
