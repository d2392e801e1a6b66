#ifndef XMLROUTINES_H
#define XMLROUTINES_H

#include <QSet>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace mu {
class Parser;
}

// The filter's XML reading and writing helpers.

/**
 * @p text with every character that an XML 1.0 document cannot hold replaced, so that
 * a written document can always be read back: vertical tab and form feed (white space
 * to the pasted-number reader) become a blank, the other control characters, unpaired
 * surrogates and U+FFFE/U+FFFF become U+FFFD. Other text is returned unchanged.
 */
QString xmlStorableText(const QString& text);

/** Writes attribute @p attributeName holding @p value, made storable. */
void writeTextAttribute(QXmlStreamWriter* writer, const QString& attributeName,
                        const QString& value);
/**
 * Writes element @p elementName holding the character data @p text, made storable.
 * Carriage returns are written as character references, so the text reads back with
 * its line breaks exactly as they were.
 */
void writeTextElement(QXmlStreamWriter* writer, const QString& elementName, const QString& text);
/** Writes attribute @p attributeName holding the parser's expression text, made storable. */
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
 * blank that the parser added before the text was saved. False when the attribute is
 * missing; the parser then keeps its expression.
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
QString nextChildElement(QXmlStreamReader* reader, const QString& firstName,
                         const QString& secondName = QString(),
                         const QString& thirdName = QString());

#endif
