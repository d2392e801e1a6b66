#ifndef TOLMARA_CHAINHANDLE_H
#define TOLMARA_CHAINHANDLE_H

#include "filterchain.h"
#include "rangevariablerecord.h"
#include "variable.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <mutex>

class DataGrid;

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
     * last value. The caller holds mutex() (filters serve one caller at a time).
     */
    Result apply(const DataGrid& grid);
    std::mutex& mutex() { return m_mutex; }

private:
    void appendElement(const QString& tag, const QByteArray& xml);

    FilterChain m_chain;
    QString m_folder;
    std::mutex m_mutex;
};

#endif
