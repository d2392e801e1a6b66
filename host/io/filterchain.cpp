#include "filterchain.h"

#include "datafilter.h"
#include "datafilterfactory.h"
#include "parsertext.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParserError.h>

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
    result.message =
        QStringLiteral("%1:%2:%3: %4").arg(source).arg(line).arg(column + 1).arg(result.message);
    return result;
}

FilterChain::Result unplaced(FilterChain::Error error, const QString& source, const QString& what)
{
    FilterChain::Result result = failure(error, what);
    result.fileName = source;
    result.message = QStringLiteral("%1: %2").arg(source, what);
    return result;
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
        return located(failure(FilterChain::Error::BadDocument, reader.errorString()), source,
                       reader.lineNumber(), reader.columnNumber());
    };

    // Up to the root element: the declaration, comments, processing instructions.
    for (;;) {
        const QXmlStreamReader::TokenType token = readToken();
        if (reader.hasError())
            return readerFailure();
        if (token == QXmlStreamReader::StartElement)
            break;
    }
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
        return failure(Error::UnknownKind,
                       QStringLiteral("unknown filter kind \"%1\" (%2)")
                           .arg(reader->qualifiedName().toString(), knownKinds(tags)));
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
        return filterFailure(Error::FilterRefused, ParserText::error(e).message);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return filterFailure(Error::FilterFailed, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return filterFailure(Error::FilterFailed,
                             QStringLiteral("reading failed with an unknown exception"));
    }
    if (reader->hasError())
        return readerFailure(Error::BadDocument, reader->errorString());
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
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return unplaced(Error::Unreadable, fileName,
                        QStringLiteral("cannot open: %1").arg(file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unplaced(Error::Unreadable, fileName,
                        QStringLiteral("cannot read: %1").arg(file.errorString()));
    return loadFromData(data, fileName);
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

FilterChain::Result FilterChain::save(const QString& fileName) const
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

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(document) != document.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return Result();
}

QByteArray FilterChain::toXml() const
{
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    writeDocument(m_filters, &buffer, nullptr);
    return document;
}
