#include "filterchain.h"

#include "boundedfile.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "escapedtext.h"
#include "filename.h"
#include "parsertext.h"
#include "safesave.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParserError.h>

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

const QString rootTag = QStringLiteral("filters");

QString filterLabel(int index, const QString& tag)
{
    return QStringLiteral("filter %1 (%2)").arg(index).arg(tag);
}

QString knownKinds(const QStringList& tags)
{
    if (tags.isEmpty())
        return QStringLiteral("no filter kinds are known");
    return QStringLiteral("known kinds: ") + tags.join(QStringLiteral(", "));
}

FilterChain::Result failure(FilterChain::Error error, const QString& reason)
{
    FilterChain::Result result;
    result.error = error;
    result.reason = reason;
    result.message = reason;
    return result;
}

// Places @p result in @p source at @p line and the 0-based @p column: columns in
// messages count from 1, as editors and compilers do.
FilterChain::Result located(FilterChain::Result result, const QString& source, qint64 line,
                            qint64 column)
{
    result.fileName = source;
    result.line = int(line);
    result.column = int(column + 1);
    result.message = QStringLiteral("%1:%2:%3: %4")
                         .arg(FileName::shown(source))
                         .arg(line)
                         .arg(column + 1)
                         .arg(result.message);
    return result;
}

FilterChain::Result unplaced(FilterChain::Error error, const QString& source, const QString& what)
{
    FilterChain::Result result = failure(error, what);
    result.fileName = source;
    result.message = QStringLiteral("%1: %2").arg(FileName::shown(source), what);
    return result;
}

// Line (from 1) and column (from 0, in characters) of the byte at @p offset.
void lineAndColumn(const QByteArray& data, qsizetype offset, qint64* line, qint64* column)
{
    *line = 1;
    qsizetype lineStart = 0;
    for (qsizetype at = data.indexOf('\n'); at >= 0 && at < offset;
         at = data.indexOf('\n', at + 1)) {
        ++*line;
        lineStart = at + 1;
    }
    *column = 0;
    for (qsizetype i = lineStart; i < offset; ++i) {
        if ((static_cast<unsigned char>(data[i]) & 0xc0) != 0x80) // not a UTF-8 continuation
            ++*column;
    }
}

// One linear pass over the bytes for what the XML reader would take out of proportion
// to the document's length, or would read without a word: a NUL byte, a document type
// declaration (whose entities could silently drop, invent or multiply text), an
// element with a huge number of attributes (the reader checks them pairwise), and
// attribute values so long that parsing the expressions among them would take
// seconds (the expression library reads a long expression in time that grows with the
// square of its length).
FilterChain::Result scanMarkup(const QByteArray& data, const QString& source)
{
    const auto refuse = [&](qsizetype offset, const QString& what) {
        qint64 line;
        qint64 column;
        lineAndColumn(data, offset, &line, &column);
        return located(failure(FilterChain::Error::BadDocument, what), source, line, column);
    };
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0 && (data.startsWith("\xff\xfe") || data.startsWith("\xfe\xff")))
        return refuse(0, QStringLiteral("a UTF-16 document: filter-chain documents are UTF-8, "
                                        "as every saved one is"));
    if (nul >= 0)
        return refuse(nul,
                      QStringLiteral("a NUL byte, which is no XML text (byte offset %1)").arg(nul));

    const char* bytes = data.constData();
    const qsizetype size = data.size();
    const auto skipTo = [&](qsizetype from, const char* end) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? size : at + qsizetype(std::strlen(end));
    };
    double valueCost = 0; // the sum of the squares of the attribute values' lengths
    qsizetype at = 0;
    while ((at = data.indexOf('<', at)) >= 0) {
        const qsizetype start = at;
        if (data.mid(at, 4) == "<!--") {
            at = skipTo(at + 4, "-->");
        } else if (data.mid(at, 9) == "<![CDATA[") {
            at = skipTo(at + 9, "]]>");
        } else if (at + 1 < size && bytes[at + 1] == '?') {
            at = skipTo(at + 2, "?>");
        } else if (at + 1 < size && bytes[at + 1] == '!') {
            if (data.mid(at, 9) == "<!DOCTYPE")
                return refuse(start, QStringLiteral("a document type declaration (DOCTYPE): a "
                                                    "filter-chain document has none"));
            at += 2; // malformed; the reader says so
        } else {
            // A tag: count the attributes, passing over quoted values.
            int attributes = 0;
            for (++at; at < size && bytes[at] != '>'; ++at) {
                const char c = bytes[at];
                if (c == '"' || c == '\'') {
                    const qsizetype close = data.indexOf(c, at + 1);
                    const qint64 length = (close < 0 ? size : close) - at - 1;
                    valueCost += double(length) * double(length);
                    if (valueCost > FilterChain::maxValueCost)
                        return refuse(at + 1, QStringLiteral("attribute values too long together: "
                                                             "expressions take time with the "
                                                             "square of their length, and a "
                                                             "document's values may together "
                                                             "take as long as two of 20,000 "
                                                             "characters"));
                    at = close < 0 ? size : close;
                } else if (c == '=' && ++attributes > FilterChain::maxAttributes) {
                    return refuse(start,
                                  QStringLiteral("an element with more than %1 attributes, the "
                                                 "limit of a filter-chain document")
                                      .arg(FilterChain::maxAttributes));
                }
            }
        }
    }
    return FilterChain::Result();
}

// Reads a whole document into @p staging, a chain that knows the same factories. The
// reader is driven token by token here so that messages can point at the start of the
// element at fault.
FilterChain::Result readDocument(FilterChain& staging, const QByteArray& data,
                                 const QString& source)
{
    if (data.trimmed().isEmpty())
        return unplaced(FilterChain::Error::BadDocument, source,
                        QStringLiteral("the file is empty"));
    if (data.size() > FilterChain::maxDocumentSize)
        return unplaced(FilterChain::Error::BadDocument, source,
                        QStringLiteral("larger than %1 MiB, the limit of a filter-chain document")
                            .arg(FilterChain::maxDocumentSize >> 20));
    const FilterChain::Result scanned = scanMarkup(data, source);
    if (!scanned.ok())
        return scanned;

    QXmlStreamReader reader(data);
    // Where the token just read starts. The reader stands right after each token,
    // except that ending plain text costs it the "<" that follows.
    qint64 tokenLine = 1;
    qint64 tokenColumn = 0;
    bool afterText = false;
    const auto readToken = [&]() {
        tokenLine = reader.lineNumber();
        tokenColumn = reader.columnNumber() - (afterText ? 1 : 0);
        const QXmlStreamReader::TokenType token = reader.readNext();
        afterText = token == QXmlStreamReader::Characters && !reader.isCDATA();
        return token;
    };
    const auto readerFailure = [&]() {
        return located(failure(FilterChain::Error::BadDocument,
                               // The reader quotes the document (an encoding name): one line.
                               EscapedText::of(reader.errorString())),
                       source, reader.lineNumber(), reader.columnNumber());
    };

    // Up to the root element: the declaration, comments, processing instructions.
    for (;;) {
        const QXmlStreamReader::TokenType token = readToken();
        if (reader.hasError())
            return readerFailure();
        if (token == QXmlStreamReader::StartElement)
            break;
    }
    if (reader.name() == rootTag && !reader.namespaceUri().isEmpty())
        return located(failure(FilterChain::Error::BadDocument,
                               QStringLiteral("the root element \"%1\" is in the namespace "
                                              "\"%2\", but a filter-chain document has no "
                                              "namespace")
                                   .arg(reader.qualifiedName().toString(),
                                        EscapedText::of(reader.namespaceUri().toString()))),
                       source, reader.lineNumber(), reader.columnNumber());
    if (reader.name() != rootTag || !reader.namespaceUri().isEmpty()) {
        // White space before the root is not a token of its own, so the root's start
        // is not known: name the end of its start tag, as the reader's own errors do.
        return located(failure(FilterChain::Error::BadDocument,
                               QStringLiteral("the root element is \"%1\", but a filter chain "
                                              "document's root element is \"%2\"")
                                   .arg(reader.qualifiedName().toString(), rootTag)),
                       source, reader.lineNumber(), reader.columnNumber());
    }

    for (bool rootEnded = false; !rootEnded;) {
        const QXmlStreamReader::TokenType token = readToken();
        if (reader.hasError())
            return readerFailure();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            if (staging.count() >= FilterChain::maxFilters)
                return located(failure(FilterChain::Error::BadDocument,
                                       QStringLiteral("more than %1 filters, the limit of a "
                                                      "filter-chain document")
                                           .arg(FilterChain::maxFilters)),
                               source, tokenLine, tokenColumn);
            FilterChain::Result appended = staging.appendFromElement(&reader);
            if (appended.ok())
                break;
            // The element's own faults point at its start, the reader's where it stopped.
            if (appended.line > 0)
                return located(appended, source, appended.line, appended.column - 1);
            return located(appended, source, tokenLine, tokenColumn);
        }
        case QXmlStreamReader::EndElement:
            rootEnded = true;
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                return located(failure(FilterChain::Error::BadDocument,
                                       QStringLiteral("text between filter elements")),
                               source, tokenLine, tokenColumn);
            break;
        default: // comments and processing instructions
            break;
        }
    }

    // Whatever follows the root may still make the document malformed.
    while (!reader.atEnd())
        readToken();
    if (reader.hasError())
        return readerFailure();
    return FilterChain::Result();
}

// Writes the document into @p out; false, naming the filter at fault, if the writer
// refused some of a filter's text.
bool writeDocument(const QVector<DataFilter*>& filters, QIODevice* out, QString* problem)
{
    QXmlStreamWriter writer(out);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(rootTag);
    for (int i = 0; i < filters.size(); ++i) {
        DataFilter* filter = filters[i];
        filter->serializeToXml(&writer, filter->tagname());
        if (writer.hasError()) {
            if (problem)
                *problem = filterLabel(i + 1, filter->tagname()) +
                           QStringLiteral(": \"%1\" holds text that cannot be written")
                               .arg(filter->name());
            return false;
        }
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError()) {
        if (problem)
            *problem = out->errorString();
        return false;
    }
    return true;
}

} // namespace

FilterChain::FilterChain() = default;

FilterChain::~FilterChain()
{
    clear();
}

void FilterChain::addFactory(DataFilterFactory* factory)
{
    if (factory && !m_factories.contains(factory))
        m_factories.append(factory);
}

DataFilterFactory* FilterChain::factoryForTag(const QString& tagName) const
{
    for (DataFilterFactory* factory : m_factories) {
        if (factory->tagname() == tagName)
            return factory;
    }
    return nullptr;
}

int FilterChain::count() const
{
    return int(m_filters.size());
}

DataFilter* FilterChain::at(int index) const
{
    return m_filters.value(index, nullptr);
}

void FilterChain::append(DataFilter* filter)
{
    if (filter)
        m_filters.append(filter);
}

void FilterChain::clear()
{
    const QVector<DataFilter*> filters = std::exchange(m_filters, {});
    for (DataFilter* filter : filters)
        delete filter;
}

FilterChain::Result FilterChain::appendFromElement(QXmlStreamReader* reader)
{
    const int index = count() + 1;
    const QString tag = reader->name().toString();
    DataFilterFactory* factory = reader->namespaceUri().isEmpty() ? factoryForTag(tag) : nullptr;
    if (!factory) {
        QStringList tags;
        for (DataFilterFactory* known : m_factories)
            tags.append(known->tagname());
        return failure(
            Error::UnknownKind,
            QStringLiteral("unknown filter kind \"%1\" (%2)")
                .arg(EscapedText::of(reader->qualifiedName().toString()), knownKinds(tags)));
    }
    const auto filterFailure = [&](Error error, const QString& what) {
        Result result = failure(error, what);
        result.message = filterLabel(index, tag) + QStringLiteral(": ") + what;
        return result;
    };
    const auto readerFailure = [&](Error error, const QString& what) {
        Result result = filterFailure(error, what);
        result.line = int(reader->lineNumber());
        result.column = int(reader->columnNumber() + 1);
        return result;
    };

    std::unique_ptr<DataFilter> filter(factory->create());
    if (!filter)
        return filterFailure(Error::FilterFailed, QStringLiteral("its factory made no filter"));
    try {
        filter->unserializeFromXml(reader);
    } catch (const mu::ParserError& e) {
        return filterFailure(Error::FilterRefused, EscapedText::of(ParserText::error(e).message));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return filterFailure(Error::FilterFailed, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return filterFailure(Error::FilterFailed,
                             QStringLiteral("reading failed with an unknown exception"));
    }
    if (reader->hasError())
        return readerFailure(Error::BadDocument, EscapedText::of(reader->errorString()));
    // The next token must belong to the element's parent again; a filter that stopped
    // elsewhere would have the rest of the document misread.
    if (!reader->isEndElement() || reader->name() != tag)
        return readerFailure(Error::FilterFailed,
                             QStringLiteral("reading stopped before the end of its element"));
    m_filters.append(filter.release());
    return Result();
}

FilterChain::Result FilterChain::load(const QString& fileName)
{
    const BoundedFile::Result file = BoundedFile::read(fileName, maxDocumentSize);
    if (file.unreadable)
        return unplaced(Error::Unreadable, fileName, file.reason);
    return loadFromData(file.data, fileName);
}

FilterChain::Result FilterChain::loadFromData(const QByteArray& data, const QString& sourceName)
{
    FilterChain staging;
    staging.m_factories = m_factories;
    const Result result = readDocument(staging, data, sourceName);
    if (!result.ok())
        return result;
    clear();
    m_filters = std::exchange(staging.m_filters, {});
    return result;
}

FilterChain::Result FilterChain::prepareSave(SafeSave& save, const QString& fileName) const
{
    const auto fail = [&](const QString& what) {
        return unplaced(Error::Unwritable, fileName, QStringLiteral("cannot save: %1").arg(what));
    };

    // Written in full before the file is touched, so a filter that cannot be written
    // leaves the old document as it was.
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    QString problem;
    if (!writeDocument(m_filters, &buffer, &problem))
        return fail(problem);

    QString reason;
    if (!save.prepare(document, &reason))
        return fail(reason);
    return Result();
}

FilterChain::Result FilterChain::save(const QString& fileName) const
{
    SafeSave save(fileName);
    Result result = prepareSave(save, fileName);
    QString reason;
    if (result.ok() && !save.commit(&reason))
        return unplaced(Error::Unwritable, fileName, QStringLiteral("cannot save: %1").arg(reason));
    return result;
}

QByteArray FilterChain::toXml() const
{
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    writeDocument(m_filters, &buffer, nullptr);
    return document;
}
