#include "applydiagnostics.h"

#include "applyoptions.h"
#include "filterrecord.h"

#include <QFile>
#include <QTextStream>

ApplyDiagnostics::ApplyDiagnostics(const ApplyOptions& options, QTextStream& errors)
    : m_options(options), m_errors(errors)
{
}

void ApplyDiagnostics::readSources()
{
    if (m_options.filtersDocument.isEmpty())
        return;
    QFile file(m_options.filtersDocument);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_diagnostics.setSources(FilterRecord::readDocument(file.readAll()), m_options.filtersDocument);
}

std::optional<ChainDiagnostics::SyntaxProblem>
ApplyDiagnostics::checkBeforeApplying(const FilterChain& chain)
{
    std::optional<ChainDiagnostics::SyntaxProblem> problem = m_diagnostics.checkSyntax(chain);
    if (!problem)
        m_diagnostics.checkSources(chain);
    return problem;
}

void ApplyDiagnostics::afterApply(int index, DataFilter& filter, const DataGrid& grid,
                                  const VariableMap& variables)
{
    const QVector<Diagnostic> found = m_diagnostics.afterApply(index, filter, grid, variables);
    if (m_options.quiet)
        return;
    for (const Diagnostic& diagnostic : found)
        m_errors << "tolmara-apply: warning: " << diagnostic.text() << Qt::endl;
}

bool ApplyDiagnostics::failsStrict()
{
    if (!m_options.strict || m_diagnostics.warnings().isEmpty())
        return false;
    const int count = warningCount();
    m_errors << "tolmara-apply: " << count << (count == 1 ? " warning" : " warnings")
             << " and --strict: nothing is written" << Qt::endl;
    return true;
}
