#include "filterchain.h"

#include "datafilter.h"
#include "datafilterfactory.h"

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

// Columns in messages count from 1, as editors and compilers do.
QString located(const QString& source, qint64 line, qint64 column, const QString& what)
{
    return QStringLiteral("%1:%2:%3: %4").arg(source).arg(line).arg(column + 1).arg(what);
}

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

// Reads a whole document into @p loaded. The reader is driven token by token here so
// that messages can point at the start of the element at fault.
bool readDocument(const FilterChain& chain, const QStringList& tags, const QByteArray& data,
                  const QString& source, std::vector<std::unique_ptr<DataFilter>>& loaded,
                  QString* message)
{
    if (data.trimmed().isEmpty()) {
        *message = QStringLiteral("%1: the file is empty").arg(source);
        return false;
    }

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
    const auto readerFailure = [&](const QString& context) {
        *message = located(source, reader.lineNumber(), reader.columnNumber(),
                           context + reader.errorString());
        return false;
    };

    // Up to the root element: the declaration, comments, processing instructions.
    for (;;) {
        const QXmlStreamReader::TokenType token = readToken();
        if (reader.hasError())
            return readerFailure(QString());
        if (token == QXmlStreamReader::StartElement)
            break;
    }
    if (reader.name() != rootTag || !reader.namespaceUri().isEmpty()) {
        // White space before the root is not a token of its own, so the root's start
        // is not known: name the end of its start tag, as the reader's own errors do.
        *message =
            located(source, reader.lineNumber(), reader.columnNumber(),
                    QStringLiteral("the root element is \"%1\", but a filter chain document's "
                                   "root element is \"%2\"")
                        .arg(reader.qualifiedName().toString(), rootTag));
        return false;
    }

    int index = 0;
    for (bool rootEnded = false; !rootEnded;) {
        const QXmlStreamReader::TokenType token = readToken();
        if (reader.hasError())
            return readerFailure(QString());
        switch (token) {
        case QXmlStreamReader::StartElement: {
            ++index;
            const QString tag = reader.name().toString();
            DataFilterFactory* factory =
                reader.namespaceUri().isEmpty() ? chain.factoryForTag(tag) : nullptr;
            if (!factory) {
                *message = located(source, tokenLine, tokenColumn,
                                   QStringLiteral("unknown filter kind \"%1\" (%2)")
                                       .arg(reader.qualifiedName().toString(), knownKinds(tags)));
                return false;
            }
            std::unique_ptr<DataFilter> filter(factory->create());
            if (!filter) {
                *message = located(source, tokenLine, tokenColumn,
                                   filterLabel(index, tag) +
                                       QStringLiteral(": its factory made no filter"));
                return false;
            }
            try {
                filter->unserializeFromXml(&reader);
            } catch (const mu::ParserError& e) {
                *message = located(source, tokenLine, tokenColumn,
                                   filterLabel(index, tag) + QStringLiteral(": ") +
                                       QString::fromStdString(e.GetMsg()));
                return false;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                *message = located(source, tokenLine, tokenColumn,
                                   filterLabel(index, tag) + QStringLiteral(": ") +
                                       QString::fromLocal8Bit(e.what()));
                return false;
            }
            if (reader.hasError())
                return readerFailure(filterLabel(index, tag) + QStringLiteral(": "));
            // The next token must belong to the root again; a filter that stopped
            // elsewhere would have the rest of the document misread.
            if (!reader.isEndElement() || reader.name() != tag) {
                *message = located(source, reader.lineNumber(), reader.columnNumber(),
                                   filterLabel(index, tag) +
                                       QStringLiteral(": reading stopped before the end of "
                                                      "its element"));
                return false;
            }
            loaded.push_back(std::move(filter));
            break;
        }
        case QXmlStreamReader::EndElement:
            rootEnded = true;
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace()) {
                *message = located(source, tokenLine, tokenColumn,
                                   QStringLiteral("text between filter elements"));
                return false;
            }
            break;
        default: // comments and processing instructions
            break;
        }
    }

    // Whatever follows the root may still make the document malformed.
    while (!reader.atEnd())
        readToken();
    if (reader.hasError())
        return readerFailure(QString());
    return true;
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

bool FilterChain::load(const QString& fileName, QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: cannot open: %2").arg(fileName, file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString());
        return false;
    }
    return loadFromData(data, fileName, error);
}

bool FilterChain::loadFromData(const QByteArray& data, const QString& sourceName, QString* error)
{
    QStringList tags;
    for (DataFilterFactory* factory : m_factories)
        tags.append(factory->tagname());

    std::vector<std::unique_ptr<DataFilter>> loaded;
    QString message;
    if (!readDocument(*this, tags, data, sourceName, loaded, &message)) {
        if (error)
            *error = message;
        return false;
    }
    clear();
    for (std::unique_ptr<DataFilter>& filter : loaded)
        m_filters.append(filter.release());
    return true;
}

bool FilterChain::save(const QString& fileName, QString* error) const
{
    const auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("%1: cannot save: %2").arg(fileName, what);
        return false;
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
    return true;
}

QByteArray FilterChain::toXml() const
{
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    writeDocument(m_filters, &buffer, nullptr);
    return document;
}
