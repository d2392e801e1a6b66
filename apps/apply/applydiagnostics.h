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
     * The first expression of @p chain that does not parse, with its hint; or nothing.
     * Also compares the document's filters with its elements, which needs no grid.
     */
    std::optional<ChainDiagnostics::SyntaxProblem> checkBeforeApplying(const FilterChain& chain);

    /**
     * Starts a new application of the chain, to another grid; its warnings start with
     * @p prefix (the grid file's name when there are several).
     */
    void startGrid(const QString& prefix);

    /**
     * Checks the filter at @p index (from 0) before its apply to @p grid with
     * @p variables, and prints its warnings.
     */
    void beforeApply(int index, DataFilter& filter, const DataGrid& grid,
                     const VariableMap& variables);

    /**
     * Checks the filter at @p index (from 0) after its apply to @p grid, which left
     * @p result, and prints its warnings.
     */
    void afterApply(int index, DataFilter& filter, const DataGrid& grid, const DataGrid& result,
                    const VariableMap& variables);

    /**
     * True when --strict is given and there were warnings; then also says so on the
     * error stream.
     */
    bool failsStrict();

    int warningCount() const { return m_warningCount; }

private:
    void print(const QVector<Diagnostic>& found);
    // Reads the elements of the --filters document, if any, so that the filters read from
    // it are compared with what it holds. A document that cannot be read again is simply
    // not compared.
    void readSources();

    const ApplyOptions& m_options;
    QTextStream& m_errors;
    // What the checks before applying found; each grid starts from a copy of it.
    ChainDiagnostics m_prepared;
    ChainDiagnostics m_diagnostics;
    QString m_prefix;
    int m_warningCount = 0;
};

#endif
