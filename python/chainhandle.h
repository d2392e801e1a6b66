#ifndef TOLMARA_CHAINHANDLE_H
#define TOLMARA_CHAINHANDLE_H

#include "chaindiagnostics.h"
#include "datagrid.h"
#include "diagnostic.h"
#include "filterchain.h"
#include "filterdescription.h"
#include "filterrecord.h"
#include "rangevariablerecord.h"
#include "variable.h"
#include "variablemap.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <mutex>
#include <optional>

/**
 * The C++ side of tolmara.Chain: a filter chain built from the plug-ins of one folder,
 * filled from a document or filter by filter, and applied to grids. Failures are
 * thrown as ModuleError.
 */
class ChainHandle
{
public:
    /** One filter's setting, as an attribute of its element. */
    using Attribute = QPair<QString, QString>;
    /** A variable and its name, in the order the chain defined them. */
    using Result = QVector<QPair<QString, Variable>>;

    /** Loads the plug-ins of @p pluginFolder (the module's own folder when empty). */
    explicit ChainHandle(const QString& pluginFolder);
    ChainHandle(const ChainHandle&) = delete;
    ChainHandle& operator=(const ChainHandle&) = delete;

    QString pluginFolder() const { return m_folder; }
    /** The document the chain was loaded from, as warnings name it; empty if none. */
    QString sourceName() const { return m_sourceFile; }
    /** That document's text, with which the filters read from it are compared. */
    QByteArray sourceDocument() const { return m_sourceData; }
    /**
     * Takes @p document, named @p fileName, as the document the chain's first filters
     * were read from (for a chain rebuilt from its own document elsewhere).
     */
    void setSources(const QByteArray& document, const QString& fileName);
    /** The tag names of the filter kinds the plug-ins offer. */
    QStringList kinds() const;
    int count() const { return m_chain.count(); }
    /** Tag name and display name of each filter, in order. */
    QVector<QPair<QString, QString>> filters() const;

    /** Replaces the chain by the document @p fileName. */
    void load(const QString& fileName);
    /** Replaces the chain by the document @p data; @p sourceName names it in messages. */
    void loadData(const QByteArray& data, const QString& sourceName);
    void save(const QString& fileName) const;
    QByteArray toXml() const { return m_chain.toXml(); }

    /** Appends a "Define a variable" filter with @p settings (the others its defaults). */
    void define(const RangeVariableRecord::Settings& settings);
    /**
     * Appends a filter of the kind @p tag, read from the element that a document would
     * hold for it, with @p attributes. Settings not given keep the filter's defaults.
     */
    void append(const QString& tag, const QVector<Attribute>& attributes);

    /**
     * Applies every filter in order to @p grid with one new variable table. The
     * result lists each variable once, where the chain first defined it, with its
     * last value. As tolmara-apply does, every expression is checked before anything
     * is applied (a malformed one throws, also where this grid would never evaluate
     * it), and each filter is checked after its apply: @p warnings receives what the
     * host's diagnostics found, the results are not changed by it. The caller holds
     * mutex() (filters serve one caller at a time).
     */
    Result apply(const DataGrid& grid, QVector<Diagnostic>* warnings);
    std::mutex& mutex() { return m_mutex; }

    /** The checks made before any apply: a malformed expression throws, as in apply(). */
    void checkExpressions() { prepared(); }

    /** What one filter made of a block of the grid. */
    struct BlockResult
    {
        /** The variable table after the filter. */
        VariableMap variables;
        /** The grid the filter left: its own result for a transform, else the block. */
        DataGrid grid;
        /** What the filter's apply counted (FilterDescription), for the checks. */
        QVector<qint64> selectedCounts;
        FilterDescription::NanCounts nanCounts;
    };
    /**
     * Applies the filter at @p index (from 0) alone to @p block with a copy of
     * @p variables, as ChainRun applies it within the chain. With @p rowMeans, a
     * "Define a variable" filter of one number gives instead the means of the rows it
     * weighs (its variable as a function of y). Errors are those of apply(). The caller
     * holds mutex().
     */
    BlockResult applyFilter(int index, const DataGrid& block, const VariableMap& variables,
                            bool rowMeans);
    /**
     * The number of points of each row of @p block that the range expression of the
     * filter at @p index selects (its result not zero, NaN included), through the same
     * parsed range and the shared block kernel. The caller holds mutex().
     */
    QVector<qint32> selectedPerRow(int index, const DataGrid& block);
    /**
     * The host's checks of the filter at @p index that a chain applied block by block
     * can make (ChainDiagnostics::afterBlocks()), from its whole result in @p variables
     * and its blocks' counts joined. The caller holds mutex().
     */
    QVector<Diagnostic> blockWarnings(int index, const QVector<double>& xs,
                                      const QVector<double>& ys, const VariableMap& variables,
                                      const QVector<qint64>& selectedCounts,
                                      const FilterDescription::NanCounts& nanCounts);

    /** The filter at @p index (from 0); the caller holds mutex(). */
    DataFilter* filterAt(int index) const { return m_chain.at(index); }

private:
    void appendElement(const QString& tag, const QByteArray& xml);
    /** The checks before applying, done once for each state of the chain. */
    const ChainDiagnostics& prepared();

    FilterChain m_chain;
    /** The elements of the document the chain was loaded from, compared with its filters. */
    QVector<FilterRecord> m_sources;
    QByteArray m_sourceData;
    QString m_sourceFile;
    std::optional<ChainDiagnostics> m_prepared;
    QString m_folder;
    std::mutex m_mutex;
};

#endif
