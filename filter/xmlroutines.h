#ifndef TOLMARA_XMLROUTINES_H
#define TOLMARA_XMLROUTINES_H

#include <QSet>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace mu {
class Parser;
}

// The filter's XML reading and writing helpers.

// How texts, expressions and numbers are stored is RangeVariableRecord's to say.

/**
 * Writes attribute @p attributeName holding the parser's expression text, made storable
 * (RangeVariableRecord::writeAttribute()).
 */
void writeExpressionAttribute(QXmlStreamWriter* writer, const QString& attributeName,
                              const mu::Parser& parser);
/** Writes the int @p value as base-10 text. */
void writeIntAttribute(QXmlStreamWriter* writer, const QString& attributeName, int value);

/**
 * Sets @p target to the current element's attribute @p attributeName (looked up by
 * qualified name) and returns true; returns false and leaves @p target alone when the
 * element has no such attribute.
 */
bool readStringAttribute(QXmlStreamReader* reader, const QString& attributeName, QString& target);
/**
 * Hands the attribute's text to the parser as its expression, less the one trailing
 * blank that the parser added before the text was saved
 * (RangeVariableRecord::typedExpression()). False when the attribute is missing; the
 * parser then keeps its expression.
 */
bool readExpressionAttribute(QXmlStreamReader* reader, const QString& attributeName,
                             mu::Parser& parser);
/** Reads a base-10 int; false, with @p target unchanged, if missing or not an int. */
bool readIntAttribute(QXmlStreamReader* reader, const QString& attributeName, int& target);

/**
 * Walks to the next direct child element whose local name is in @p wantedNames and
 * returns that name, with the child's start tag as the current token. Returns a null
 * string when the element ends first (its end tag is then the last token read), or
 * when the reader reaches its end or an error.
 */
QString nextChildElement(QXmlStreamReader* reader, const QSet<QString>& wantedNames);
/** The same for the one name @p name. */
QString nextChildElement(QXmlStreamReader* reader, const QString& name);

#endif
