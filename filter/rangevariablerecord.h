#ifndef TOLMARA_RANGEVARIABLERECORD_H
#define TOLMARA_RANGEVARIABLERECORD_H

#include "variable.h"

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * The XML record of a "Define a variable" filter: its names and the numbers it stores;
 * its texts are stored by the rules every kind shares (RecordText). The filter reads and writes its
 * element by these rules; a program that makes a filter from settings of its own (the runner's
 * command line) writes them as an element here and hands it to the filter's own reading, so that
 * both ways read alike.
 *
 * The element: attributes "name", "range" and "expression" (the parser's text of each
 * expression), "type" (the variable type's number), "definition" (only for typed or
 * pasted numbers) and, for typed or pasted numbers, a child "pasted" holding their text.
 */
class RangeVariableRecord
{
public:
    static QString tagName() { return QStringLiteral("rangevariable"); }
    static QString nameAttribute() { return QStringLiteral("name"); }
    static QString rangeAttribute() { return QStringLiteral("range"); }
    static QString expressionAttribute() { return QStringLiteral("expression"); }
    static QString typeAttribute() { return QStringLiteral("type"); }
    static QString definitionAttribute() { return QStringLiteral("definition"); }
    static QString pastedElement() { return QStringLiteral("pasted"); }

    /**
     * The stored "type": the kind of variable the filter defines. 0 (averaged over x) a
     * row, a function of y; 1 (averaged over y) a column, a function of x; 2 one number.
     */
    enum class Type
    {
        Row = 0,
        Col = 1,
        Single = 2
    };
    /** The stored "definition": where the values come from. Averaging stores none. */
    enum class Definition
    {
        Averaged = 0,
        Typed = 1
    };

    /** The number a document holds for @p type, and its text ("0", "1", "2"). */
    static int number(Type type) { return int(type); }
    static QString text(Type type);
    static int number(Definition definition) { return int(definition); }
    static QString text(Definition definition);
    /** The type stored as @p number, or nothing for a number out of range. */
    static std::optional<Type> typeOfNumber(int number);

    /** The kind of variable that @p type makes. */
    static Variable::Kind kindOfType(Type type);
    /**
     * The kind of variable that the stored number @p type makes; numbers out of range
     * make one number.
     */
    static Variable::Kind kindOfType(int type);
    /**
     * The type whose variable kind is named @p kindName ("row", "col", "single", as
     * Variable::kindName() names them), or nothing for any other name.
     */
    static std::optional<Type> typeOfKindName(const QString& kindName);

    /** Settings of a filter given by a program; each one not set keeps the default. */
    struct Settings
    {
        std::optional<QString> name;
        /** The range expression as typed. */
        std::optional<QString> range;
        /** The value expression as typed. */
        std::optional<QString> value;
        /** A stored type (0 to 2). */
        std::optional<int> type;
        /** Typed numbers, which the filter then takes instead of averaging. */
        std::optional<QString> pastedText;
        /**
         * The stored definition (0 averaging, 1 typed numbers); when not set, typed
         * numbers given make it 1.
         */
        std::optional<int> definition;
    };

    /** The element that a document would hold for a filter with @p settings. */
    static QByteArray element(const Settings& settings);
};

#endif
