#ifndef TOLMARA_PARSERCOPY_H
#define TOLMARA_PARSERCOPY_H

#include "tolmarawidgets_export.h"

namespace mu {
class Parser;
}

/**
 * Copies of an expression parser that compute exactly as the parser does. A plain copy
 * of a muParser parser keeps its expression, operators, functions and bindings but not
 * its bytecode settings: the library rebuilds the copy's bytecode with its optimizer on,
 * which folds constants across operators and reorders terms. Our expressions are
 * evaluated one operation after the other in the written order, so every copy the host
 * makes (to check or count without touching the original) is made here.
 */
class TOLMARAWIDGETS_EXPORT ParserCopy
{
public:
    /** Makes @p copy a copy of @p source that evaluates in the written order. */
    static void assign(mu::Parser& copy, const mu::Parser& source);
};

#endif
