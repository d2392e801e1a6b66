#ifndef TOLMARA_CHAINDIAGNOSTICS_H
#define TOLMARA_CHAINDIAGNOSTICS_H

#include "diagnostic.h"
#include "filterdescription.h"
#include "filterrecord.h"
#include "tolmaradiagnostics_export.h"
#include "variablemap.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <muParserError.h>

#include <optional>

class DataFilter;
class DataGrid;
class FilterChain;

/**
 * The host's checks of a filter chain against a grid. A filter computes exactly what it
 * is asked; these checks find the results that are most likely not what its user meant
 * (a range that selects nothing, "=" typed for "==", numbers that stop being read, an
 * attribute the filter never took, NaN in a mean, ...) and say so as Diagnostic values.
 *
 * Everything is learnt from the filters' public faces: what a kind says of itself
 * (FilterDescription: its attributes, its expressions and their names, the checks that
 * apply to it), its XML record and apply() on probe filters of the same kind. A kind
 * that does not describe itself is not checked. The chain's filters, their results and the variable
 * table are never changed. A check takes what the filter's apply computed where the kind
 * tells it (the points selected per slice, FilterDescription::selectedCounts()); otherwise
 * it costs at most one extra apply of the filter, and only when the filter's own result
 * leaves the question open.
 *
 * Use: checkSyntax() before applying anything; then, while applying the chain in order,
 * beforeApply() before each filter's apply and afterApply() after it.
 */
class TOLMARADIAGNOSTICS_EXPORT ChainDiagnostics
{
public:
    /** An expression that does not parse, found before anything was applied. */
    struct SyntaxProblem
    {
        /** The filter's place in the chain, from 1, and its display name. */
        int filter = 0;
        QString filterName;
        /** The expression's part: Range, Value or Formula. */
        Diagnostic::Part part = Diagnostic::Part::Range;
        /** The filter's own error for the expression, with its position. */
        mu::ParserError error;
        /**
         * For an unknown name: the names that exist, a name close to it, and whether it
         * is a variable of an earlier filter (which some expressions cannot use). Empty
         * otherwise.
         */
        QString hint;
    };

    ChainDiagnostics();

    /**
     * The elements of the document the first filters of the chain were read from, in
     * order, and its name for messages. The filters are compared with them: attributes
     * a filter did not take or could not read are reported with the element's line.
     */
    void setSources(const QVector<FilterRecord>& records, const QString& fileName);

    /**
     * Checks every expression of every filter of @p chain that describes itself,
     * including those this grid would never evaluate, each with the names of the
     * variables the filters before it define. The first expression that does not parse,
     * or nothing.
     */
    std::optional<SyntaxProblem> checkSyntax(const FilterChain& chain) const;

    /**
     * Compares the filters of @p chain read from the sources with the elements they were
     * read from; needs no grid. afterApply() reports what was found with the filter's
     * other warnings, and does this comparison itself for a filter not compared before.
     * Done before applying, its probe filters come and go before the chain's filters
     * compute.
     */
    void checkSources(const FilterChain& chain);

    /**
     * Checks the filter at @p index (from 0) that is about to be applied to @p grid, with
     * @p variables the table the filters before it left: for a kind that fits each slice
     * (FilterDescription::fitting()), a range that selects fewer points in a slice than
     * the fit needs, which would fail the apply. Counts the points with the block kernel;
     * applies nothing. Returns the new warnings, which warnings() keeps.
     */
    QVector<Diagnostic> beforeApply(int index, DataFilter& filter, const DataGrid& grid,
                                    const VariableMap& variables);

    /**
     * Checks the filter at @p index (from 0) that has just been applied to @p grid, with
     * @p variables the table after its apply, and @p result, if the caller has it, the
     * grid the filter left (ChainRun::ResultObserver): for a transform that changed a
     * point it spares the probe of its range. The filters before it must have been
     * passed here already, in order. Returns the new warnings, which warnings() keeps.
     * Throws what the filter's apply would throw (only std::bad_alloc, for a filter that
     * applied without error).
     */
    QVector<Diagnostic> afterApply(int index, DataFilter& filter, const DataGrid& grid,
                                   const VariableMap& variables, const DataGrid* result = nullptr);

    /**
     * The checks of afterApply() that need nothing of the grid but its axes, for the
     * filter at @p index applied block by block (blocks of whole slices, as a chain on
     * Dask runs): the slices its range leaves empty and NaN values in its means, from
     * @p variables, the table after its whole result, and what its applies to the blocks
     * counted, joined in slice order: @p selectedCounts, the points selected per slice of
     * the result (FilterDescription::selectedCounts()), and @p nanCounts, per row of the
     * grid (FilterDescription::nanCounts()). A check whose counts are not given, or do not
     * fit the axes, is not made: it would need the grid. The warnings are afterApply()'s
     * texts. Returns the new warnings, which warnings() keeps.
     */
    QVector<Diagnostic> afterBlocks(int index, DataFilter& filter, const QVector<double>& xs,
                                    const QVector<double>& ys, const VariableMap& variables,
                                    const QVector<qint64>& selectedCounts,
                                    const FilterDescription::NanCounts& nanCounts);

    /** Every warning found so far, in chain order. */
    const QVector<Diagnostic>& warnings() const { return m_warnings; }

    /**
     * Applies every filter of @p chain to @p grid in order into @p variables, each
     * checked before and after its apply, and returns the warnings. Throws what a filter's apply
     * throws.
     */
    static QVector<Diagnostic> applyChain(const FilterChain& chain, const DataGrid& grid,
                                          VariableMap& variables,
                                          const QVector<FilterRecord>& sources = {},
                                          const QString& fileName = QString());

private:
    /**
     * What the averaging checks take from an apply: the grid's axes, the counts the
     * filter told, and the grid to apply probes to where they are not told (null: no
     * probe, the check is not made).
     */
    struct Counts
    {
        QVector<double> xs;
        QVector<double> ys;
        QVector<qint64> selected;
        FilterDescription::NanCounts nans;
        const DataGrid* grid = nullptr;
    };

    void checkFitting(const FilterDescription& description, const FilterRecord& record,
                      const DataGrid& grid, const VariableMap& variables,
                      QVector<Diagnostic>& found) const;
    // Gives @p found the filter's place, name and source line.
    void place(int index, const DataFilter& filter, QVector<Diagnostic>& found) const;
    void checkSource(const DataFilter& filter, const FilterDescription& description,
                     const FilterRecord& source, QVector<Diagnostic>& found) const;
    void checkAssignments(const FilterDescription& description, const FilterRecord& record,
                          QVector<Diagnostic>& found) const;
    void checkNumbers(const DataFilter& filter, const FilterDescription& description,
                      const FilterRecord& record, const Variable& result,
                      QVector<Diagnostic>& found) const;
    void checkEmptySlices(const DataFilter& filter, const FilterDescription& description,
                          const FilterRecord& record, const Counts& told, const Variable& result,
                          QVector<Diagnostic>& found) const;
    void checkNanAveraged(const DataFilter& filter, const FilterDescription& description,
                          const FilterRecord& record, const Counts& told, const Variable& result,
                          QVector<Diagnostic>& found) const;
    void checkNothingKept(const DataFilter& filter, const FilterDescription& description,
                          const FilterRecord& record, const DataGrid& grid, const Variable& result,
                          QVector<Diagnostic>& found) const;
    void checkUnchangedGrid(const DataFilter& filter, const FilterDescription& description,
                            const FilterRecord& record, const DataGrid& grid,
                            const DataGrid* result, const VariableMap& variables,
                            QVector<Diagnostic>& found) const;
    QString hintFor(const DataFilter& filter, const FilterRecord& record,
                    const FilterDescription::Expression& expression, const mu::ParserError& error,
                    const QStringList& earlierNames, const VariableMap& table) const;

    QVector<FilterRecord> m_sources;
    /** What checkSources() found, by filter index. */
    QHash<int, QVector<Diagnostic>> m_sourceFindings;
    QString m_sourceFile;
    /** The variable name of each filter checked so far; null for those that define none. */
    QStringList m_names;
    QVector<Diagnostic> m_warnings;
};

#endif
