#ifndef TOLMARA_MODULEERROR_H
#define TOLMARA_MODULEERROR_H

#include <QString>

#include <stdexcept>

/**
 * A failure of the Python module's C++ side, with the fields of the Python exception
 * it becomes (tolmara.ExpressionError, GridError, DocumentError, or OSError for a file
 * that cannot be read). Fields a kind does not have stay empty or -1.
 */
class ModuleError : public std::runtime_error
{
public:
    enum class Kind
    {
        Expression, ///< a filter's expression failed
        Grid,       ///< a grid file or grid arrays are not a grid
        Document,   ///< a filter-chain document is not one
        Unreadable, ///< a file cannot be read or written
        Value,      ///< an argument does not fit (becomes ValueError)
    };

    ModuleError(Kind kind, const QString& message);

    Kind kind;
    /** The whole message, as the runner would print it. */
    QString message;
    QString file;
    int line = -1;
    int column = -1;
    QString field;
    /** 1-based position of the filter in the chain. */
    int filterPosition = -1;
    QString filterName;
    QString expression;
    QString token;
    /** Position in the expression, from 0; -1 when the library names none. */
    int position = -1;
    /** The library's message alone (the expression error's reason). */
    QString reason;
};

#endif
