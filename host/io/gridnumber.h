#ifndef TOLMARA_GRIDNUMBER_H
#define TOLMARA_GRIDNUMBER_H

#include "tolmaraio_export.h"

/**
 * Reads one number of a grid file: "." is the decimal point whatever the locale, a
 * leading "+" is allowed, "nan", "inf" and "infinity" are read in any case. Numbers
 * too small for a double read as zero of their sign.
 */
class TOLMARAIO_EXPORT GridNumber
{
public:
    enum class Status
    {
        Ok,
        NotANumber,
        TooLarge
    };

    /** Reads all of [@p begin, @p end) into @p value. */
    static Status parse(const char* begin, const char* end, double* value);
    /**
     * As parse(), with @p decimal as the decimal separator: for ',' a comma is the
     * decimal point (a "." then is none).
     */
    static Status parse(const char* begin, const char* end, double* value, char decimal);

    /**
     * True for the texts a z value may use for a missing value: empty, "NA", "N/A",
     * "NaN" and "nan" (as the spreadsheets and R write them).
     */
    static bool isMissing(const char* begin, const char* end);
};

#endif
