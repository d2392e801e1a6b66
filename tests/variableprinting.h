#ifndef VARIABLEPRINTING_H
#define VARIABLEPRINTING_H

#include <cstdio>
#include <ostream>

#include "variable.h"

// Lets GoogleTest show a Variable in failure messages: its kind and every value to the
// last digit.
inline void PrintTo(const Variable& variable, std::ostream* out)
{
    *out << Variable::kindName(variable.kind()) << " {";
    const char* separator = "";
    for (double value : variable.values()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        *out << separator << text;
        separator = ", ";
    }
    *out << "}";
}

#endif
