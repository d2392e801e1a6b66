#include "chainhandle.h"

#include "blockkernel.h"
#include "boundedfile.h"
#include "chainrun.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "datagrid.h"
#include "expressionlanguage.h"
#include "filterdescription.h"
#include "filterprobe.h"
#include "gridtransform.h"
#include "moduleerror.h"
#include "parsertext.h"
#include "pluginregistry.h"
#include "rangevariablerecord.h"
#include "recordtext.h"
#include "variablemap.h"

#include <QBuffer>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParser.h>
#include <muParserError.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

namespace {

QString filterLabel(int position, const DataFilter* filter)
{
    return QStringLiteral("filter %1 (%2)").arg(position).arg(filter->name());
}

ModuleError expressionError(int position, const DataFilter* filter, const mu::ParserError& error)
{
    const ParserText::Error parts = ParserText::error(error);
    ModuleError failure(ModuleError::Kind::Expression,
                        filterLabel(position, filter) + QStringLiteral(": ") + parts.summary());
    failure.filterPosition = position;
    failure.filterName = filter->name();
    failure.expression = parts.expression;
    failure.token = parts.token;
    failure.position = parts.position;
    failure.reason = parts.message;
    return failure;
}

// An expression found malformed before anything was applied, as the runner reports it.
ModuleError syntaxError(const ChainDiagnostics::SyntaxProblem& problem)
{
    const ParserText::Error parts = ParserText::error(problem.error);
    ModuleError failure(
        ModuleError::Kind::Expression,
        QStringLiteral("filter %1 (%2): ").arg(problem.filter).arg(problem.filterName) +
            parts.summary());
    failure.filterPosition = problem.filter;
    failure.filterName = problem.filterName;
    failure.expression = parts.expression;
    failure.token = parts.token;
    failure.position = parts.position;
    failure.reason = parts.message;
    failure.hint = problem.hint;
    return failure;
}

// A chain's failure to read or write a document as the module's error.
ModuleError chainError(const FilterChain::Result& result, const QString& fileName)
{
    const bool unreadable = result.error == FilterChain::Error::Unreadable ||
                            result.error == FilterChain::Error::Unwritable;
    ModuleError failure(unreadable ? ModuleError::Kind::Unreadable : ModuleError::Kind::Document,
                        result.message);
    failure.file = result.fileName.isEmpty() ? fileName : result.fileName;
    failure.line = result.line > 0 ? result.line : -1;
    failure.column = result.column > 0 ? result.column : -1;
    failure.reason = result.reason;
    return failure;
}

void checkStorable(const QString& what, const QString& text)
{
    const int bad = RecordText::firstUnstorableCharacter(text);
    if (bad >= 0)
        throw ModuleError(ModuleError::Kind::Value,
                          QStringLiteral("%1: the character U+%2 at position %3 cannot be kept "
                                         "in a filter-chain document")
                              .arg(what)
                              .arg(int(text[bad].unicode()), 4, 16, QLatin1Char('0'))
                              .arg(bad + 1));
}

// The attributes that hold expressions in a record of @p factory's kind, as the kind
// describes itself; none for a kind that does not.
QStringList expressionAttributes(const DataFilterFactory* factory)
{
    QStringList attributes;
    const std::unique_ptr<DataFilter> sample(factory ? factory->create() : nullptr);
    if (const FilterDescription* description = FilterDescription::of(sample.get())) {
        for (const FilterDescription::Expression& expression : description->expressions())
            attributes << expression.attribute;
    }
    return attributes;
}

QByteArray element(const DataFilterFactory* factory, const QString& tag,
                   const QVector<ChainHandle::Attribute>& attributes)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(tag);
    // Expressions are stored as the parser reports them, so that the filter reads them
    // back as typed, trailing blanks included.
    const QStringList expressions = expressionAttributes(factory);
    for (const ChainHandle::Attribute& attribute : attributes) {
        checkStorable(attribute.first, attribute.second);
        writer.writeAttribute(attribute.first, expressions.contains(attribute.first)
                                                   ? RecordText::storedExpression(attribute.second)
                                                   : attribute.second);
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
    // Read once, as the runner reads it: the filters and the elements they are compared
    // with come from the same bytes.
    const BoundedFile::Result file = BoundedFile::read(fileName, FilterChain::maxDocumentSize);
    if (file.unreadable) {
        ModuleError failure(ModuleError::Kind::Unreadable, file.message);
        failure.file = fileName;
        failure.reason = file.reason;
        throw failure;
    }
    loadData(file.data, fileName);
}

void ChainHandle::loadData(const QByteArray& data, const QString& sourceName)
{
    const FilterChain::Result result = m_chain.loadFromData(data, sourceName);
    m_prepared.reset();
    if (!result.ok())
        throw chainError(result, sourceName);
    setSources(data, sourceName);
}

void ChainHandle::setSources(const QByteArray& document, const QString& fileName)
{
    m_sources = document.isEmpty() ? QVector<FilterRecord>() : FilterRecord::readDocument(document);
    m_sourceData = document;
    m_sourceFile = fileName;
    m_prepared.reset();
}

const ChainDiagnostics& ChainHandle::prepared()
{
    if (!m_prepared) {
        ChainDiagnostics diagnostics;
        diagnostics.setSources(m_sources, m_sourceFile);
        if (const auto problem = diagnostics.checkSyntax(m_chain))
            throw syntaxError(*problem);
        diagnostics.checkSources(m_chain);
        m_prepared = std::move(diagnostics);
    }
    return *m_prepared;
}

void ChainHandle::save(const QString& fileName) const
{
    const FilterChain::Result result = m_chain.save(fileName);
    if (!result.ok())
        throw chainError(result, fileName);
}

void ChainHandle::define(const RangeVariableRecord::Settings& settings)
{
    for (const std::optional<QString>& text :
         {settings.name, settings.range, settings.value, settings.pastedText}) {
        if (text)
            checkStorable(QStringLiteral("a setting"), *text);
    }
    appendElement(RangeVariableRecord::tagName(), RangeVariableRecord::element(settings));
}

void ChainHandle::append(const QString& tag, const QVector<Attribute>& attributes)
{
    appendElement(tag, element(m_chain.factoryForTag(tag), tag, attributes));
}

void ChainHandle::appendElement(const QString& tag, const QByteArray& xml)
{
    if (!m_chain.factoryForTag(tag))
        throw ModuleError(ModuleError::Kind::Value,
                          QStringLiteral("no plug-in in %1 offers the \"%2\" filter kind (kinds "
                                         "there: %3)")
                              .arg(m_folder, tag, kinds().join(QStringLiteral(", "))));
    const int position = m_chain.count() + 1;
    m_prepared.reset();
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    const FilterChain::Result result = m_chain.appendFromElement(&reader);
    if (result.ok()) {
        // Compared with the element it was read from, as a document's filters are (an
        // attribute it does not take); such a record has no line.
        if (m_sources.size() == position - 1)
            m_sources.append(FilterRecord::fromXml(xml));
        return;
    }
    // The filter refused its settings (an expression the parser does not take) or
    // failed reading them.
    ModuleError failure(result.error == FilterChain::Error::FilterRefused
                            ? ModuleError::Kind::Expression
                            : ModuleError::Kind::Value,
                        result.message);
    failure.filterPosition = position;
    failure.reason = result.reason;
    throw failure;
}

ChainHandle::Result ChainHandle::apply(const DataGrid& grid, QVector<Diagnostic>* warnings)
{
    ChainDiagnostics diagnostics = prepared();
    QStringList order;
    // Each filter is also checked before its apply, on the grid the filters before it
    // left, as the runner checks it: a fit short of points warns before it fails.
    if (m_chain.count() > 0)
        *warnings += diagnostics.beforeApply(0, *m_chain.at(0), grid, VariableMap());
    // A filter inserts or replaces; a name keeps the place where it first came.
    const ChainRun::Outcome outcome = ChainRun::run(
        m_chain, grid, -1,
        [&](int index, DataFilter* filter, qint64, const DataGrid& seen, const DataGrid& made,
            const VariableMap& variables) {
            // Checked against the grid the filter saw, as the runner checks it.
            *warnings += diagnostics.afterApply(index, *filter, seen, variables, &made);
            if (index + 1 < m_chain.count())
                *warnings +=
                    diagnostics.beforeApply(index + 1, *m_chain.at(index + 1), made, variables);
            for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
                if (!order.contains(it.key()))
                    order.append(it.key());
            }
        });
    if (!outcome.ok()) {
        const int position = outcome.failedIndex + 1;
        DataFilter* filter = m_chain.at(outcome.failedIndex);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const mu::ParserError& e) {
            throw expressionError(position, filter, e);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error((filterLabel(position, filter) + QStringLiteral(": ") +
                                      QString::fromLocal8Bit(e.what()))
                                         .toStdString());
        }
    }
    const VariableMap& variables = outcome.variables;
    Result result;
    result.reserve(order.size());
    for (const QString& name : order)
        result.append({name, variables.value(name)});
    return result;
}

// Blocks of a grid, for a chain applied chunk by chunk.

ChainHandle::BlockResult ChainHandle::applyFilter(int index, const DataGrid& block,
                                                  const VariableMap& variables, bool rowMeans)
{
    if (index < 0 || index >= m_chain.count())
        throw ModuleError(
            ModuleError::Kind::Value,
            QStringLiteral("no filter %1 in a chain of %2").arg(index + 1).arg(m_chain.count()));
    DataFilter* filter = m_chain.at(index);
    BlockResult result{variables, block, {}, {}};
    try {
        if (rowMeans) {
            if (filter->tagname() != RangeVariableRecord::tagName())
                throw ModuleError(ModuleError::Kind::Value,
                                  filterLabel(index + 1, filter) +
                                      QStringLiteral(": only a \"Define a variable\" filter's "
                                                     "one number is a mean of row means"));
            // The same filter giving its rows: the means it weighs, bit for bit.
            const FilterRecord record = FilterRecord::of(*filter).with(
                RangeVariableRecord::typeAttribute(),
                RangeVariableRecord::text(RangeVariableRecord::Type::Row));
            const std::unique_ptr<DataFilter> rows = FilterProbe::make(*filter, record);
            rows->apply(block, result.variables);
            if (const FilterDescription* description = FilterDescription::of(rows.get())) {
                result.selectedCounts = description->selectedCounts();
                result.nanCounts = description->nanCounts();
            }
            return result;
        } else if (GridTransform* transform = GridTransform::of(filter)) {
            result.grid = transform->transformGrid(block, result.variables);
        } else {
            filter->apply(block, result.variables);
        }
    } catch (const mu::ParserError& e) {
        throw expressionError(index + 1, filter, e);
    }
    if (const FilterDescription* description = FilterDescription::of(filter)) {
        result.selectedCounts = description->selectedCounts();
        result.nanCounts = description->nanCounts();
    }
    return result;
}

QVector<Diagnostic> ChainHandle::blockWarnings(int index, const QVector<double>& xs,
                                               const QVector<double>& ys,
                                               const VariableMap& variables,
                                               const QVector<qint64>& selectedCounts,
                                               const FilterDescription::NanCounts& nanCounts)
{
    if (index < 0 || index >= m_chain.count())
        throw ModuleError(
            ModuleError::Kind::Value,
            QStringLiteral("no filter %1 in a chain of %2").arg(index + 1).arg(m_chain.count()));
    ChainDiagnostics diagnostics = prepared();
    return diagnostics.afterBlocks(index, *m_chain.at(index), xs, ys, variables, selectedCounts,
                                   nanCounts);
}

QVector<qint32> ChainHandle::selectedPerRow(int index, const DataGrid& block)
{
    if (index < 0 || index >= m_chain.count())
        throw ModuleError(
            ModuleError::Kind::Value,
            QStringLiteral("no filter %1 in a chain of %2").arg(index + 1).arg(m_chain.count()));
    DataFilter* filter = m_chain.at(index);
    QString range;
    bool found = false;
    if (const FilterDescription* description = FilterDescription::of(filter)) {
        const FilterRecord record = FilterRecord::of(*filter);
        for (const FilterDescription::Expression& expression : description->expressions()) {
            if (expression.role == FilterDescription::Role::Range) {
                range = record.value(expression.attribute);
                found = true;
                break;
            }
        }
    }
    if (!found)
        throw ModuleError(ModuleError::Kind::Value,
                          filterLabel(index + 1, filter) +
                              QStringLiteral(": the filter has no range expression"));
    const QVector<double>& xs = block.xValues();
    const QVector<double>& ys = block.yValues();
    const int nx = int(xs.size());
    QVector<qint32> counts(ys.size(), 0);
    if (nx == 0 || ys.isEmpty())
        return counts;
    double x = xs[0];
    double y = ys[0];
    double z = block.zData()[0];
    mu::Parser parser;
    ExpressionLanguage::configure(parser);
    try {
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.DefineVar("z", &z);
        parser.SetExpr(range.toStdString());
        // The parser parses at its first evaluation, as the filter's own run does.
        parser.Eval();
        BlockKernel kernel;
        const bool blocks = kernel.compile(parser, {&x, &y, &z}) && !kernel.expression().assigns();
        for (int j = 0; j < ys.size(); ++j) {
            const double* row = block.zData() + qsizetype(j) * nx;
            qint32 count = 0;
            if (blocks) {
                for (int i0 = 0; i0 < nx; i0 += BlockKernel::blockSize) {
                    const int n = std::min(BlockKernel::blockSize, nx - i0);
                    const BlockKernel::Operand inputs[] = {
                        BlockKernel::Operand::of(xs.constData() + i0),
                        BlockKernel::Operand::all(ys[j]), BlockKernel::Operand::of(row + i0)};
                    const BlockKernel::Operand selected = kernel.evaluate(inputs, n);
                    for (int k = 0; k < n; ++k)
                        count += selected.at(k) != 0 ? 1 : 0;
                }
            } else {
                // An expression that assigns, point by point in the filter's order.
                y = ys[j];
                for (int i = 0; i < nx; ++i) {
                    x = xs[i];
                    z = row[i];
                    const double selected =
                        kernel.isCompiled() ? kernel.evaluatePoint() : parser.Eval();
                    count += selected != 0 ? 1 : 0;
                }
            }
            counts[j] = count;
        }
    } catch (const mu::ParserError& e) {
        throw expressionError(index + 1, filter, e);
    }
    return counts;
}
