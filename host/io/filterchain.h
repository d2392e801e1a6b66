#ifndef TOLMARA_FILTERCHAIN_H
#define TOLMARA_FILTERCHAIN_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class DataFilter;
class DataFilterFactory;
class QXmlStreamReader;
class SafeSave;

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

    enum class Error
    {
        None,
        Unreadable,    ///< the file could not be opened or read
        BadDocument,   ///< not a filter-chain document: malformed XML, another root, stray text
        UnknownKind,   ///< an element that no known factory's tagname() matches
        FilterRefused, ///< a filter refused what its element holds (a muParser error)
        FilterFailed,  ///< a filter failed otherwise: another exception, or no end tag reached
        Unwritable,    ///< the document could not be written
    };

    struct Result
    {
        Error error = Error::None;
        /**
         * Empty on success; otherwise "FILE:LINE:COLUMN: what" (columns from 1), or
         * "FILE: what" for a fault that belongs to no place (a file that cannot be opened
         * or is empty, a save that fails). A fault of a filter's element says which
         * filter: "filter N (tag): what", N its place in the chain.
         */
        QString message;
        /** What is wrong, without the file, the place or the filter. */
        QString reason;
        QString fileName;
        /** The place at fault, both from 1; 0 when the fault has no place. */
        int line = 0;
        int column = 0;

        bool ok() const { return error == Error::None; }
    };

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
     * Reads one filter from the element on whose start tag @p reader stands and appends
     * it: a new filter of the known factory whose tagname() is the element's name reads
     * itself through its Model operations and must stop on the element's end tag. This
     * is the one way filters come from XML: documents read each of theirs here, and
     * programs that take filters in other forms write them as an element first.
     *
     * On failure nothing is appended, and the result's message is "filter N (tag):
     * what" (or the unknown kind), with no file. Its line and column are the reader's
     * where the reader is at fault (malformed XML inside the element, reading stopped
     * elsewhere than on the end tag), 0 where the element as a whole is (its kind, its
     * filter's exception). A muParser error is FilterRefused, any other exception but
     * std::bad_alloc FilterFailed; std::bad_alloc is passed on.
     */
    Result appendFromElement(QXmlStreamReader* reader);

    /**
     * Replaces the chain by the document in @p fileName. On failure leaves the chain as
     * it was. Failures are a file that cannot be read or is empty, malformed or
     * truncated XML, a NUL byte, a document type declaration, a document beyond one of
     * the limits above (BadDocument, with the place), a root other than "filters" or one
     * in a namespace, text between filters, and any failure of appendFromElement(). The
     * file is read through BoundedFile, so /dev/zero or an endless pipe costs
     * milliseconds.
     */
    Result load(const QString& fileName);
    /** As load(), from bytes; @p sourceName stands for the file in messages. */
    Result loadFromData(const QByteArray& data, const QString& sourceName);
    /**
     * Writes the document to @p fileName as SafeSave does: through a temporary file
     * renamed over the old one, so a failed save leaves the old document byte for byte
     * (Unwritable, with the system's reason); devices and FIFOs are written through,
     * never replaced. Also fails, writing nothing, when a filter's text is refused by
     * the XML writer.
     */
    Result save(const QString& fileName) const;
    /**
     * Writes the document to @p save's temporary file (SafeSave::prepare); the caller
     * commits it, so that several outputs are replaced together or not at all. Failures
     * as for save(), reported for @p fileName.
     */
    Result prepareSave(SafeSave& save, const QString& fileName) const;
    /** The document's text, UTF-8 and indented by four blanks. */
    QByteArray toXml() const;

private:
    QVector<DataFilterFactory*> m_factories;
    QVector<DataFilter*> m_filters;
};

#endif
