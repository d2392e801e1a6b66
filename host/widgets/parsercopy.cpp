#include "parsercopy.h"

#include <muParser.h>

void ParserCopy::assign(mu::Parser& copy, const mu::Parser& source)
{
    copy = source;
    copy.EnableOptimizer(false);
}
