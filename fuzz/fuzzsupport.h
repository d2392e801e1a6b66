#ifndef TOLMARA_FUZZSUPPORT_H
#define TOLMARA_FUZZSUPPORT_H

#include "datagrid.h"
#include "variable.h"
#include "variablemap.h"

#include <QString>
#include <QVector>

#include <optional>

class RangeVariableFilter;

/**
 * What the fuzz harnesses share besides the test support library: the checked apply and
 * their way of reporting a broken rule.
 */
namespace FuzzSupport {

/**
 * Applies @p filter to @p grid over a table that holds an unrelated variable, and one
 * of the filter's own name when @p nameTaken, and checks the outcome: either exactly
 * one entry, the filter's, is added or replaced, with the kind and length that the
 * filter's settings call for, or mu::ParserError comes out with a message and the
 * table is as it was. Returns the new variable, or nothing after a ParserError.
 */
std::optional<Variable> applyAndCheck(RangeVariableFilter& filter, const DataGrid& grid,
                                      bool nameTaken);

/** Equal bit for bit, except that every NaN matches every other: a file has only "nan". */
bool sameValues(const QVector<double>& a, const QVector<double>& b);

/** Prints @p what and the input's description, then aborts so the fuzzer keeps the input. */
[[noreturn]] void fail(const char* what, const QString& detail = QString());

} // namespace FuzzSupport

#endif
