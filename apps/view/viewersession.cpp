#include "viewersession.h"

#include "chaindiagnostics.h"
#include "chaindocument.h"
#include "chainedit.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "filename.h"
#include "gridtransform.h"
#include "labeltext.h"
#include "parsertext.h"

#include <QFile>

#include <muParserError.h>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace {

QString filterTitle(int index, const DataFilter* filter)
{
    return QStringLiteral("filter %1 (\"%2\")").arg(index + 1).arg(LabelText::of(filter->name()));
}

// What the failed filter threw, as one line that names the filter.
QString failureText(const ChainRun::Outcome& outcome, const FilterChain& chain)
{
    const int i = outcome.failedIndex;
    const DataFilter* filter = chain.at(i);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const mu::ParserError& error) {
        return QStringLiteral("%1: %2").arg(filterTitle(i, filter),
                                            ParserText::error(error).summary());
    } catch (const std::exception& error) {
        return QStringLiteral("%1: %2").arg(filterTitle(i, filter),
                                            QString::fromLocal8Bit(error.what()));
    } catch (...) {
    }
    return QStringLiteral("%1: failed").arg(filterTitle(i, filter));
}

} // namespace

ViewerSession::ViewerSession(QObject* parent)
    : QObject(parent), m_savedDocument(m_chain.toXml()), m_document(m_savedDocument)
{
}

ViewerSession::~ViewerSession()
{
    // The commands hold functions that restore this session's chain.
    m_undo.clear();
}

bool ViewerSession::addFactory(DataFilterFactory* factory)
{
    if (!factory || m_factories.contains(factory))
        return false;
    m_factories.append(factory);
    m_chain.addFactory(factory);
    return true;
}

ViewerSession::FileResult ViewerSession::openGrid(const QString& fileName)
{
    GridFile::Result result;
    try {
        // Read once, whatever the file is (a FIFO included): the layout is decided on
        // the way, from the first lines.
        result = GridFile::read(fileName, m_gridOptions);
    } catch (const std::bad_alloc&) {
        // A grid too big for this machine; the session and the grid shown go on.
        return {QStringLiteral("%1: not enough memory to read this grid").arg(fileName)};
    }
    if (!result.ok())
        return {result.message};
    m_grid = std::move(result.grid);
    m_gridFile = fileName;
    // The warnings were about the old grid, and so is what the selected filter saw.
    m_warnings.clear();
    forgetEntering();
    if (m_chain.count() == 0)
        m_variables.clear();
    return {QString(), result.layout};
}

ViewerSession::FileResult ViewerSession::openChain(const QString& fileName)
{
    takeFormValues();                  // a failed load keeps the chain, and what was typed into it
    Q_EMIT filtersAboutToBeReplaced(); // a successful load deletes the filters
    const FilterChain::Result loaded = m_chain.load(fileName);
    if (!loaded.ok())
        return {loaded.message};
    forgetEntering();
    m_selected = -1;
    m_chainFile = fileName;
    m_savedDocument = m_chain.toXml();
    m_document = m_savedDocument;
    m_undo.clear();
    QFile document;
    m_sources = FileName::openForReading(document, fileName)
                    ? FilterRecord::readDocument(document.readAll())
                    : QVector<FilterRecord>();
    m_warnings.clear();
    m_variables.clear();
    return {};
}

ViewerSession::FileResult ViewerSession::saveChain(const QString& fileName)
{
    recordEdit();
    const FilterChain::Result saved = m_chain.save(fileName);
    if (!saved.ok())
        return {saved.message};
    m_chainFile = fileName;
    m_savedDocument = m_chain.toXml();
    m_sources = FilterRecord::readDocument(m_savedDocument);
    return {};
}

void ViewerSession::addFilter(DataFilterFactory* factory)
{
    recordEdit();
    const ChainDocument before(m_document);
    m_chain.append(factory->create());
    ChainDocument after(m_chain.toXml());
    const int added = after.count() - 1;
    after.rename(added, before.unusedName(after.variableName(added)));
    editChain(QStringLiteral("Add filter %1").arg(added + 1), after, added);
}

void ViewerSession::removeFilter(int index)
{
    if (index < 0 || index >= m_chain.count())
        return;
    recordEdit();
    ChainDocument after(m_document);
    after.remove(index);
    editChain(QStringLiteral("Remove filter %1").arg(index + 1), after,
              std::min(index, after.count() - 1));
}

void ViewerSession::moveFilter(int from, int to)
{
    if (from < 0 || from >= m_chain.count() || to < 0 || to >= m_chain.count() || from == to)
        return;
    recordEdit();
    ChainDocument after(m_document);
    after.move(from, to);
    editChain(QStringLiteral("Move filter %1").arg(from + 1), after, to);
}

void ViewerSession::duplicateFilter(int index)
{
    if (index < 0 || index >= m_chain.count())
        return;
    recordEdit();
    ChainDocument after(m_document);
    after.duplicate(index);
    editChain(QStringLiteral("Duplicate filter %1").arg(index + 1), after, index + 1);
}

bool ViewerSession::recordEdit(int field)
{
    takeFormValues();
    const QByteArray now = m_chain.toXml();
    if (now == m_document)
        return false;
    pushEdit(QStringLiteral("Edit filter %1").arg(m_selected + 1), now, m_selected, true, field);
    m_document = now;
    return true;
}

void ViewerSession::restoreChain(const QByteArray& document, int selected)
{
    Q_EMIT filtersAboutToBeReplaced(); // what a form held is in the document
    const FilterChain::Result loaded =
        m_chain.loadFromData(document, QStringLiteral("the edited chain"));
    m_document = m_chain.toXml();
    m_warnings.clear(); // they name filters by their place, which may have changed
    forgetEntering();
    // What the filter sees is worked out when it is asked for (select(), enterFilter()).
    m_selected = selected >= 0 && selected < m_chain.count() ? selected : -1;
    Q_EMIT chainRestored(m_selected, loaded.message);
}

bool ViewerSession::select(int index)
{
    m_selected = index >= 0 && index < m_chain.count() ? index : -1;
    return enterFilter(m_selected);
}

bool ViewerSession::enterFilter(int index)
{
    if (index == m_enteringIndex)
        return false;
    // The chain before the filter runs only where it can change the grid the filter
    // sees, or the names a transform's editors know.
    bool needsRun = index >= 0 && GridTransform::of(m_chain.at(index));
    for (int i = 0; i < index && !needsRun; ++i)
        needsRun = GridTransform::of(m_chain.at(i)) != nullptr;
    if (needsRun) {
        takeEntering(index, ChainRun::run(m_chain, m_grid, index));
    } else {
        forgetEntering();
        m_enteringIndex = index;
    }
    return true;
}

QString ViewerSession::apply()
{
    recordEdit();
    // The document's elements tell about the filters only while the chain is the one
    // they hold.
    ChainDiagnostics diagnostics;
    if (!m_chainFile.isEmpty() && !hasUnsavedChanges())
        diagnostics.setSources(m_sources, m_chainFile);
    // On the way, what the selected filter sees.
    const int shown = m_selected;
    ChainRun::Outcome entering;
    bool seenShown = false;
    // Each filter is also checked before its apply, on the grid the filters before it left.
    if (m_chain.count() > 0)
        diagnostics.beforeApply(0, *m_chain.at(0), m_grid, VariableMap());
    const ChainRun::Outcome outcome = ChainRun::run(
        m_chain, m_grid, -1,
        [&](int index, DataFilter* filter, qint64, const DataGrid& seen, const DataGrid& made,
            const VariableMap& variables) {
            diagnostics.afterApply(index, *filter, seen, variables);
            if (index + 1 < m_chain.count())
                diagnostics.beforeApply(index + 1, *m_chain.at(index + 1), made, variables);
            if (index == shown - 1)
                entering.variables = variables;
            if (index == shown) {
                entering.grid = seen;
                seenShown = true;
            }
        });
    forgetEntering();
    if (shown >= 0)
        takeEntering(shown, seenShown ? entering : outcome);
    m_variables = outcome.variables;
    m_warnings.set(diagnostics.warnings());
    m_document = m_chain.toXml(); // applying takes over names typed into a form
    return outcome.ok() ? QString() : failureText(outcome, m_chain);
}

bool ViewerSession::hasUnsavedChanges()
{
    takeFormValues();
    return m_chain.toXml() != m_savedDocument;
}

ViewerSession::SliceRequest ViewerSession::slicePreview(int xIndex, int yIndex)
{
    SliceRequest request;
    if (m_selected < 0 || m_selected >= m_chain.count())
        return request;
    DataFilter* filter = m_chain.at(m_selected);
    SlicePreview* preview = SlicePreview::of(filter);
    const DataGrid& grid = m_enteringGrid;
    if (!preview || xIndex < 0 || yIndex < 0 || xIndex >= grid.xCount() || yIndex >= grid.yCount())
        return request;
    takeFormValues();
    request.along = preview->previewAlong();
    const bool alongX = request.along == SlicePreview::Along::X;
    request.index = alongX ? yIndex : xIndex;
    request.positions = alongX ? grid.xValues() : grid.yValues();
    const int points = int(request.positions.size());
    request.values.resize(points);
    for (int k = 0; k < points; ++k)
        request.values[k] = alongX ? grid.value(k, yIndex) : grid.value(xIndex, k);
    request.task = preview->previewTask(grid, m_enteringVariables, request.along, request.index);
    return request;
}

void ViewerSession::takeFormValues()
{
    if (m_takeFormValues)
        m_takeFormValues();
}

void ViewerSession::editChain(const QString& text, const ChainDocument& after, int selected)
{
    pushEdit(text, after.toXml(), selected, false, -1);
}

void ViewerSession::pushEdit(const QString& text, const QByteArray& after, int selected, bool done,
                             int field)
{
    m_undo.push(new ChainEdit(
        [this](const ChainEdit::State& state) { restoreChain(state.document, state.selected); },
        text, {m_document, m_selected}, {after, selected}, done, field));
}

void ViewerSession::forgetEntering()
{
    m_enteringIndex = -2;
    m_enteringGrid = m_grid;
    m_enteringVariables.clear();
    m_enteringNote.clear();
}

void ViewerSession::takeEntering(int index, const ChainRun::Outcome& outcome)
{
    m_enteringIndex = index;
    m_enteringVariables = outcome.variables;
    m_enteringGrid = outcome.grid;
    m_enteringNote.clear();
    if (outcome.ok() || outcome.failedIndex >= index)
        return;
    // The filters that ran left the grid as the filter sees it, unless a transform
    // from the failed one on would have changed it.
    for (int i = outcome.failedIndex; i < index; ++i) {
        if (GridTransform::of(m_chain.at(i))) {
            m_enteringGrid = m_grid;
            m_enteringNote =
                QStringLiteral("The heat map shows the grid as read, not as filter %1 sees it: "
                               "the chain fails before it, at filter %2.")
                    .arg(index + 1)
                    .arg(outcome.failedIndex + 1);
            return;
        }
    }
}
