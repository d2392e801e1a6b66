#ifndef TOLMARA_PLUGINREGISTRY_H
#define TOLMARA_PLUGINREGISTRY_H

#include <QHash>
#include <QString>
#include <QVector>

class DataFilterFactory;

/**
 * The plug-ins of the Python module's process: each folder is loaded once, through
 * the host's plug-in loader, and its factories are kept for the rest of the process
 * (a loaded plug-in library stays loaded).
 */
class PluginRegistry
{
public:
    /**
     * The factories of the plug-ins in @p folder, loading them on first use. Throws
     * ModuleError when the folder holds no filter plug-in; plug-ins that fail to load
     * are listed by skipped().
     */
    static QVector<DataFilterFactory*> factories(const QString& folder);
    /** The messages of the plug-ins of @p folder that could not be loaded. */
    static QStringList skipped(const QString& folder);

    /**
     * The folder the module's own plug-ins are in: the first of the folders the
     * build gave relative to the module's file that exists.
     */
    static QString defaultFolder();

private:
    struct Folder
    {
        QVector<DataFilterFactory*> factories;
        QStringList skipped;
    };
    static QHash<QString, Folder>& folders();
    static const Folder& folder(const QString& name);
};

#endif
