#include "applydiagnostics.h"

#include "applyoptions.h"
#include "filename.h"
#include "filterrecord.h"

#include <QFile>
#include <QTextStream>

ApplyDiagnostics::ApplyDiagnostics(const ApplyOptions& options, QTextStream& errors)
    : m_options(options), m_errors(errors)
{
}

void ApplyDiagnostics::readSources()
{
    if (m_options.filtersDocument.isEmpty() ||
        (m_options.filtersDocumentName && m_options.filtersDocumentName->isEmpty()))
        return;
    QFile file;
    if (!FileName::openForReading(file, m_options.filtersDocument))
        return;
    m_prepared.setSources(
        FilterRecord::readDocument(file.readAll()),
        m_options.filtersDocumentName.value_or(FileName::shown(m_options.filtersDocument)));
}

std::optional<ChainDiagnostics::SyntaxProblem>
ApplyDiagnostics::checkBeforeApplying(const FilterChain& chain)
{
    readSources();
    std::optional<ChainDiagnostics::SyntaxProblem> problem = m_prepared.checkSyntax(chain);
    if (!problem)
        m_prepared.checkSources(chain);
    m_diagnostics = m_prepared;
    return problem;
}

void ApplyDiagnostics::startGrid(const QString& prefix)
{
    m_diagnostics = m_prepared;
    m_prefix = prefix;
}

void ApplyDiagnostics::afterApply(int index, DataFilter& filter, const DataGrid& grid,
                                  const DataGrid& result, const VariableMap& variables)
{
    print(m_diagnostics.afterApply(index, filter, grid, variables, &result));
}

void ApplyDiagnostics::beforeApply(int index, DataFilter& filter, const DataGrid& grid,
                                   const VariableMap& variables)
{
    print(m_diagnostics.beforeApply(index, filter, grid, variables));
}

void ApplyDiagnostics::print(const QVector<Diagnostic>& found)
{
    m_warningCount += int(found.size());
    if (m_options.quiet)
        return;
    for (const Diagnostic& diagnostic : found)
        m_errors << "tolmara-apply: warning: " << m_prefix << diagnostic.text() << Qt::endl;
}

bool ApplyDiagnostics::failsStrict()
{
    if (!m_options.strict || m_warningCount == 0)
        return false;
    m_errors << "tolmara-apply: " << m_warningCount
             << (m_warningCount == 1 ? " warning" : " warnings")
             << " and --strict: nothing is written" << Qt::endl;
    return true;
}
