#include "singleresultcheck.h"

#include <muParser.h>

#include <string>

void SingleResultCheck::require(const mu::Parser& parser)
{
    if (parser.GetNumResults() <= 1)
        return;
    // The first comma outside parentheses separates the first result from the next.
    const std::string& text = parser.GetExpr();
    int depth = 0;
    int position = -1;
    for (std::size_t i = 0; i < text.size() && position < 0; ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')')
            --depth;
        else if (text[i] == ',' && depth == 0)
            position = int(i);
    }
    throw mu::ParserError(mu::ecUNEXPECTED_ARG_SEP, ",", text, position);
}
