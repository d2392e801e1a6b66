#ifndef EXPRESSIONLANGUAGE_H
#define EXPRESSIONLANGUAGE_H

namespace mu {
class Parser;
}

/**
 * The expression language of the filter's range and value expressions, put onto a
 * muParser parser: its operators, functions and constants.
 */
class ExpressionLanguage
{
public:
    /** Gives a freshly made parser exactly the definitions of the language. */
    static void configure(mu::Parser& parser);
};

#endif
