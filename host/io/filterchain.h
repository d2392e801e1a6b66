#ifndef TOLMARA_FILTERCHAIN_H
#define TOLMARA_FILTERCHAIN_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class DataFilter;
class DataFilterFactory;

/**
 * A chain of filters and the document users keep it in: a root element "filters"
 * holding one element per filter, in chain order, each under its factory's tag name.
 *
 * The chain owns its filters. Reading and writing go through the filters' Model
 * operations only.
 */
class TOLMARAIO_EXPORT FilterChain
{
public:
    /**
     * Limits on documents: in bytes, filters, attributes of any one element, and the
     * length of attribute values together.
     */
    static constexpr qint64 maxDocumentSize = qint64(64) << 20;
    static constexpr int maxFilters = 1000;
    static constexpr int maxAttributes = 1000;
    /** The sum over all attribute values of their length squared: two of 20,000. */
    static constexpr double maxValueCost = 2.0 * 20000 * 20000;

    FilterChain();
    ~FilterChain();
    FilterChain(const FilterChain&) = delete;
    FilterChain& operator=(const FilterChain&) = delete;

    /** Makes a filter kind known for reading documents. The factory is not owned. */
    void addFactory(DataFilterFactory* factory);
    /** The known factory whose tagname() is @p tagName, or null. */
    DataFilterFactory* factoryForTag(const QString& tagName) const;

    int count() const;
    DataFilter* at(int index) const;
    /** Appends @p filter; the chain takes ownership. */
    void append(DataFilter* filter);
    /** Deletes every filter. */
    void clear();

    /**
     * Replaces the chain by the document in @p fileName. On failure returns false,
     * leaves the chain as it was and sets @p error to a message that names the file,
     * the line and column and what is wrong ("FILE:LINE:COLUMN: what", columns from 1;
     * "FILE: what" for a file that cannot be opened or is empty). Failures are
     * malformed or truncated XML, a NUL byte, a document type declaration, a document
     * beyond one of the limits above, a root other than "filters", an element no known
     * factory's tagname() matches, text between filters, and a filter that throws
     * while reading (a muParser error, say) or does not read up to its end tag.
     */
    bool load(const QString& fileName, QString* error);
    /** As load(), from bytes; @p sourceName stands for the file in messages. */
    bool loadFromData(const QByteArray& data, const QString& sourceName, QString* error);
    /**
     * Writes the document to @p fileName as SafeSave does: through a temporary file
     * renamed over the old one, so a failed save leaves the old document byte for byte;
     * devices and FIFOs are written through, never replaced.
     * Also fails, writing nothing, when a filter's text is refused by the XML writer.
     */
    bool save(const QString& fileName, QString* error) const;
    /** The document's text, UTF-8 and indented by four blanks. */
    QByteArray toXml() const;

private:
    QVector<DataFilterFactory*> m_factories;
    QVector<DataFilter*> m_filters;
};

#endif
