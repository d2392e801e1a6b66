#include "chainhandle.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParserError.h>

#include <exception>
#include <memory>
#include <new>

#include "datafilter.h"
#include "datafilterfactory.h"
#include "datagrid.h"
#include "moduleerror.h"
#include "pluginregistry.h"
#include "variablemap.h"

namespace {

QString filterLabel(int position, const DataFilter* filter)
{
    return QStringLiteral("filter %1 (%2)").arg(position).arg(filter->name());
}

ModuleError expressionError(int position, const QString& filterName, const QString& context,
                            const mu::ParserError& error)
{
    QString expression = QString::fromStdString(error.GetExpr());
    if (expression.endsWith(QLatin1Char(' ')))
        expression.chop(1); // the blank the parser appends to every expression
    const QString reason = QString::fromStdString(error.GetMsg());
    QString text = context + QStringLiteral(": ") + reason;
    if (error.GetCode() == mu::ecEXPRESSION_TOO_LONG) {
        // The parser kept its old expression and names the refused one as the token.
        expression = QString::fromStdString(error.GetToken());
        if (expression.endsWith(QLatin1Char(' ')))
            expression.chop(1);
        text += QStringLiteral(" (an expression of %1 characters)").arg(expression.size());
    } else if (error.GetPos() >= 0)
        text += QStringLiteral(" (in the expression \"%1\", position %2)")
                    .arg(expression)
                    .arg(error.GetPos());
    else
        text += QStringLiteral(" (in the expression \"%1\")").arg(expression);
    ModuleError failure(ModuleError::Kind::Expression, text);
    failure.filterPosition = position;
    failure.filterName = filterName;
    failure.expression = expression;
    failure.token = QString::fromStdString(error.GetToken());
    failure.position = error.GetPos();
    failure.reason = reason;
    return failure;
}

// The chain's messages are "SOURCE:LINE:COLUMN: what" or "SOURCE: what".
ModuleError documentError(const QString& message, const QString& sourceName)
{
    ModuleError failure(ModuleError::Kind::Document, message);
    failure.file = sourceName;
    static const QRegularExpression place(QStringLiteral("^(\\d+):(\\d+): "));
    const QString rest = message.mid(sourceName.size() + 1);
    const QRegularExpressionMatch match = place.match(rest);
    if (message.startsWith(sourceName + QLatin1Char(':')) && match.hasMatch()) {
        failure.line = match.captured(1).toInt();
        failure.column = match.captured(2).toInt();
    }
    return failure;
}

// XML 1.0 cannot hold control characters other than tab and line breaks, nor
// U+FFFE, U+FFFF or unpaired surrogates; the XML writer would drop them unseen.
int firstCharacterXmlCannotHold(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff)
            return i;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return i;
    }
    return -1;
}

void checkStorable(const QString& what, const QString& text)
{
    const int bad = firstCharacterXmlCannotHold(text);
    if (bad >= 0)
        throw ModuleError(ModuleError::Kind::Value,
                          QStringLiteral("%1: the character U+%2 at position %3 cannot be kept "
                                         "in a filter-chain document")
                              .arg(what)
                              .arg(int(text[bad].unicode()), 4, 16, QLatin1Char('0'))
                              .arg(bad + 1));
}

QByteArray element(const QString& tag, const QVector<ChainHandle::Attribute>& attributes,
                   const std::optional<QString>& pastedText)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tag);
    for (const ChainHandle::Attribute& attribute : attributes) {
        checkStorable(attribute.first, attribute.second);
        writer.writeAttribute(attribute.first, attribute.second);
    }
    if (pastedText) {
        checkStorable(QStringLiteral("values"), *pastedText);
        // The reader would turn carriage returns in text into line feeds; as character
        // references they stay.
        writer.writeStartElement(QStringLiteral("pasted"));
        const QStringList pieces = pastedText->split(QLatin1Char('\r'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                writer.writeEntityReference(QStringLiteral("#13"));
            writer.writeCharacters(pieces[i]);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return bytes;
}

} // namespace

ChainHandle::ChainHandle(const QString& pluginFolder)
    : m_folder(pluginFolder.isEmpty() ? PluginRegistry::defaultFolder() : pluginFolder)
{
    for (DataFilterFactory* factory : PluginRegistry::factories(m_folder))
        m_chain.addFactory(factory);
}

QStringList ChainHandle::kinds() const
{
    QStringList tags;
    for (DataFilterFactory* factory : PluginRegistry::factories(m_folder))
        tags.append(factory->tagname());
    return tags;
}

QVector<QPair<QString, QString>> ChainHandle::filters() const
{
    QVector<QPair<QString, QString>> list;
    for (int i = 0; i < m_chain.count(); ++i)
        list.append({m_chain.at(i)->tagname(), m_chain.at(i)->name()});
    return list;
}

void ChainHandle::load(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ModuleError failure(
            ModuleError::Kind::Unreadable,
            QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
        failure.file = fileName;
        throw failure;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ModuleError failure(
            ModuleError::Kind::Unreadable,
            QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
        failure.file = fileName;
        throw failure;
    }
    loadData(data, fileName);
}

void ChainHandle::loadData(const QByteArray& data, const QString& sourceName)
{
    QString error;
    if (!m_chain.loadFromData(data, sourceName, &error))
        throw documentError(error, sourceName);
}

void ChainHandle::save(const QString& fileName) const
{
    QString error;
    if (!m_chain.save(fileName, &error)) {
        ModuleError failure(ModuleError::Kind::Unreadable, error);
        failure.file = fileName;
        throw failure;
    }
}

void ChainHandle::append(const QString& tag, const QVector<Attribute>& attributes,
                         const std::optional<QString>& pastedText)
{
    DataFilterFactory* factory = m_chain.factoryForTag(tag);
    if (!factory)
        throw ModuleError(ModuleError::Kind::Value,
                          QStringLiteral("no plug-in in %1 offers the \"%2\" filter kind (kinds "
                                         "there: %3)")
                              .arg(m_folder, tag, kinds().join(QStringLiteral(", "))));
    const QByteArray xml = element(tag, attributes, pastedText);
    std::unique_ptr<DataFilter> filter(factory->create());
    const int position = m_chain.count() + 1;
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    try {
        filter->unserializeFromXml(&reader);
    } catch (const mu::ParserError& e) {
        throw expressionError(position, filter->name(),
                              QStringLiteral("%1: its settings cannot be used")
                                  .arg(filterLabel(position, filter.get())),
                              e);
    }
    if (reader.hasError())
        throw ModuleError(ModuleError::Kind::Value,
                          QStringLiteral("%1: its settings cannot be read: %2")
                              .arg(filterLabel(position, filter.get()), reader.errorString()));
    m_chain.append(filter.release());
}

ChainHandle::Result ChainHandle::apply(const DataGrid& grid)
{
    VariableMap variables;
    QStringList order;
    for (int i = 0; i < m_chain.count(); ++i) {
        DataFilter* filter = m_chain.at(i);
        try {
            filter->apply(grid, variables);
        } catch (const mu::ParserError& e) {
            throw expressionError(i + 1, filter->name(), filterLabel(i + 1, filter), e);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error((filterLabel(i + 1, filter) + QStringLiteral(": ") +
                                      QString::fromLocal8Bit(e.what()))
                                         .toStdString());
        }
        // A filter inserts or replaces; a name keeps the place where it first came.
        for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
            if (!order.contains(it.key()))
                order.append(it.key());
        }
    }
    Result result;
    result.reserve(order.size());
    for (const QString& name : order)
        result.append({name, variables.value(name)});
    return result;
}
