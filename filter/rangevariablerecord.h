#ifndef TOLMARA_RANGEVARIABLERECORD_H
#define TOLMARA_RANGEVARIABLERECORD_H

#include "variable.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QXmlStreamWriter;

/**
 * The XML record of a "Define a variable" filter: its names, the numbers it stores,
 * and how its texts are stored. The filter reads and writes its element by these
 * rules; a program that makes a filter from settings of its own (the runner's command
 * line) writes them as an element here and hands it to the filter's own reading, so
 * that both ways read alike.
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

    /**
     * The stored text of the expression @p typed. An expression is stored as the parser
     * reports it, with the one blank the parser appends, so that reading it back gives
     * the parser the expression exactly as typed, trailing blanks included.
     */
    static QString storedExpression(const QString& typed);
    /** The expression that the stored text @p stored stands for: less that one blank. */
    static QString typedExpression(const QString& stored);

    /**
     * The index of the first character in @p text that an XML 1.0 document cannot hold
     * (a control character other than tab, line feed and carriage return, an unpaired
     * surrogate, U+FFFE or U+FFFF), or -1 when there is none. The XML writer would drop
     * a text holding one unseen.
     */
    static int firstUnstorableCharacter(const QString& text);
    /**
     * @p text with every character XML 1.0 cannot hold replaced, so that a written
     * document can always be read back: vertical tab and form feed (white space to the
     * pasted-number reader) become a blank, the others U+FFFD. Other text is unchanged.
     */
    static QString storable(const QString& text);
    /** Writes attribute @p name holding @p value, made storable. */
    static void writeAttribute(QXmlStreamWriter* writer, const QString& name, const QString& value);
    /**
     * Writes element @p name holding the character data @p text, made storable.
     * Carriage returns are written as character references: readers turn a literal one
     * (and CR LF) into a line feed, so only a reference brings it back.
     */
    static void writeTextElement(QXmlStreamWriter* writer, const QString& name,
                                 const QString& text);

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
