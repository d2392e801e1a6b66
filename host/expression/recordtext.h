#ifndef TOLMARA_RECORDTEXT_H
#define TOLMARA_RECORDTEXT_H

#include "tolmaraexpression_export.h"

#include <QSet>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace mu {
class Parser;
}

/**
 * How a filter's XML record stores its texts, the same for every filter kind: which
 * characters an XML 1.0 document can hold, how an expression is stored, how one
 * attribute is written and read, and how a reader walks to the next child element.
 * The names and numbers of a record are its kind's own.
 */
class TOLMARAEXPRESSION_EXPORT RecordText
{
public:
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

    /**
     * The stored text of the expression @p typed. An expression is stored as the parser
     * reports it, with the one blank the parser appends, so that reading it back gives
     * the parser the expression exactly as typed, trailing blanks included.
     */
    static QString storedExpression(const QString& typed);
    /** The expression that the stored text @p stored stands for: less that one blank. */
    static QString typedExpression(const QString& stored);

    /** Writes attribute @p name holding @p value, made storable. */
    static void writeAttribute(QXmlStreamWriter* writer, const QString& name, const QString& value);
    /** Writes attribute @p name holding the parser's expression text, made storable. */
    static void writeExpressionAttribute(QXmlStreamWriter* writer, const QString& name,
                                         const mu::Parser& parser);
    /** Writes the int @p value as base-10 text. */
    static void writeIntAttribute(QXmlStreamWriter* writer, const QString& name, int value);
    /**
     * Writes element @p name holding the character data @p text, made storable.
     * Carriage returns are written as character references: readers turn a literal one
     * (and CR LF) into a line feed, so only a reference brings it back.
     */
    static void writeTextElement(QXmlStreamWriter* writer, const QString& name,
                                 const QString& text);

    /**
     * Sets @p target to the current element's attribute @p name (looked up by qualified
     * name) and returns true; returns false and leaves @p target alone when the element
     * has no such attribute.
     */
    static bool readStringAttribute(QXmlStreamReader* reader, const QString& name, QString& target);
    /**
     * Hands the attribute's text to the parser as its expression, less the one trailing
     * blank that the parser added before the text was saved (typedExpression()). False
     * when the attribute is missing; the parser then keeps its expression.
     */
    static bool readExpressionAttribute(QXmlStreamReader* reader, const QString& name,
                                        mu::Parser& parser);
    /** Reads a base-10 int; false, with @p target unchanged, if missing or not an int. */
    static bool readIntAttribute(QXmlStreamReader* reader, const QString& name, int& target);

    /**
     * Walks to the next direct child element whose local name is in @p wantedNames and
     * returns that name, with the child's start tag as the current token. Returns a null
     * string when the element ends first (its end tag is then the last token read), or
     * when the reader reaches its end or an error.
     */
    static QString nextChildElement(QXmlStreamReader* reader, const QSet<QString>& wantedNames);
    /** The same for the one name @p name. */
    static QString nextChildElement(QXmlStreamReader* reader, const QString& name);
};

#endif
