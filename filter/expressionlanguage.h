#ifndef TOLMARA_EXPRESSIONLANGUAGE_H
#define TOLMARA_EXPRESSIONLANGUAGE_H

namespace mu {
class Parser;
}

/**
 * The expression language of the filter's range and value expressions, put onto a
 * muParser parser: its operators, functions and constants. docs/expressions.md
 * describes the language for users.
 */
class ExpressionLanguage
{
public:
    /**
     * Gives a freshly made parser exactly the definitions of the language, replacing the
     * library's own operators, functions and constants. Variables and the expression are
     * left alone; copies of the parser keep the language.
     */
    static void configure(mu::Parser& parser);
};

#endif
