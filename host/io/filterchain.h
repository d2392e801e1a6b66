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
     * malformed or truncated XML, a root other than "filters", an element no known
     * factory's tagname() matches, text between filters, and a filter that throws
     * while reading (a muParser error, say) or does not read up to its end tag.
     */
    bool load(const QString& fileName, QString* error);
    /** As load(), from bytes; @p sourceName stands for the file in messages. */
    bool loadFromData(const QByteArray& data, const QString& sourceName, QString* error);
    /**
     * Writes the document to @p fileName through a temporary file in the same folder
     * that is renamed over the old one, so a failed save leaves the old document.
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
