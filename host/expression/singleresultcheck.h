#ifndef TOLMARA_SINGLERESULTCHECK_H
#define TOLMARA_SINGLERESULTCHECK_H

#include "tolmaraexpression_export.h"

namespace mu {
class Parser;
}

/**
 * muParser takes a comma outside any function call as a separator of several results
 * ("x > 650, x < 680") and silently gives the last one. An expression is one value, so
 * such a comma is an error: "Unexpected argument separator", at the comma's position.
 */
class TOLMARAEXPRESSION_EXPORT SingleResultCheck
{
public:
    /**
     * Throws mu::ParserError (code ecUNEXPECTED_ARG_SEP) when @p parser, parsed by an
     * evaluation, gives more than one result.
     */
    static void require(const mu::Parser& parser);
};

#endif
