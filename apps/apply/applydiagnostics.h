#ifndef TOLMARA_APPLYDIAGNOSTICS_H
#define TOLMARA_APPLYDIAGNOSTICS_H

#include "chaindiagnostics.h"

#include <QString>

#include <optional>

class ApplyOptions;
class DataFilter;
class DataGrid;
class FilterChain;
class QTextStream;

/**
 * tolmara-apply's side of the host's diagnostics: checks the chain's expressions before
 * anything is applied, checks each filter after its apply and prints the warnings, one
 * line each, "tolmara-apply: warning: filter N (define NAME): ...", unless --quiet; and
 * tells whether --strict makes them fail the run.
 */
class ApplyDiagnostics
{
public:
    ApplyDiagnostics(const ApplyOptions& options, QTextStream& errors);

    /**
     * Reads the elements of the --filters document, if any, so that the filters read from
     * it are compared with what it holds. A document that cannot be read again is simply
     * not compared.
     */
    void readSources();

    /**
     * The first expression of @p chain that does not parse, with its hint; or nothing.
     * Also compares the document's filters with its elements, which needs no grid.
     */
    std::optional<ChainDiagnostics::SyntaxProblem> checkBeforeApplying(const FilterChain& chain);

    /** Checks the filter at @p index (from 0) after its apply and prints its warnings. */
    void afterApply(int index, DataFilter& filter, const DataGrid& grid,
                    const VariableMap& variables);

    /**
     * True when --strict is given and there were warnings; then also says so on the
     * error stream.
     */
    bool failsStrict();

    int warningCount() const { return int(m_diagnostics.warnings().size()); }

private:
    const ApplyOptions& m_options;
    QTextStream& m_errors;
    ChainDiagnostics m_diagnostics;
};

#endif
