#include "expressionlanguage.h"

#include <muParser.h>

void ExpressionLanguage::configure(mu::Parser&)
{
    // The parser keeps the library's own definitions for now.
}
