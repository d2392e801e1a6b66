#ifndef TOLMARA_MODEL_H
#define TOLMARA_MODEL_H

#include "tolmaracore_export.h"

class QString;
class QXmlStreamAttribute;
class QXmlStreamReader;
class QXmlStreamWriter;

/**
 * Base of everything the host saves into and restores from its XML documents.
 *
 * The virtual operations keep this order; plug-ins built against the host rely on it.
 */
class TOLMARACORE_EXPORT Model
{
public:
    virtual ~Model();

    /** Writes one element named @p tagName: its attributes, then its components. */
    virtual void serializeToXml(QXmlStreamWriter* writer, const QString& tagName);
    virtual void serializeAttributes(QXmlStreamWriter* writer);
    virtual void serializeComponents(QXmlStreamWriter* writer);

    /**
     * Reads the element on whose start tag @p reader stands: each attribute goes to
     * unserializeAttribute(), each direct child element to unserializeComponent().
     * Returns with the element's end tag as the current token.
     */
    virtual void unserializeFromXml(QXmlStreamReader* reader);
    virtual void unserializeAttribute(const QXmlStreamAttribute& attribute);
    /** Reads (by default: skips) the child element on whose start tag @p reader stands. */
    virtual void unserializeComponent(QXmlStreamReader* reader);
};

#endif
