#ifndef TOLMARA_VARIABLEPRINTING_H
#define TOLMARA_VARIABLEPRINTING_H

#include "variable.h"
#include "variablemap.h"

#include <QString>

#include <ostream>

/** Variables and tables as text for failure messages, every value to the last digit. */
class VariablePrinting
{
public:
    /** "row {1.5, 3.5}": the kind and each value in 17 significant digits. */
    static QString describe(const Variable& variable);
    /** "a = single {1}; b = row {2, 3}", in the table's order. */
    static QString describe(const VariableMap& variables);
};

/** Lets GoogleTest show a Variable in failure messages. */
void PrintTo(const Variable& variable, std::ostream* out);

#endif
