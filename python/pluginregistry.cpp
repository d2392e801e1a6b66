#include "pluginregistry.h"

#include "filename.h"
#include "moduleerror.h"
#include "openfilelimit.h"
#include "pluginloader.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

QHash<QString, PluginRegistry::Folder>& PluginRegistry::folders()
{
    static QHash<QString, Folder> loaded;
    return loaded;
}

const PluginRegistry::Folder& PluginRegistry::folder(const QString& name)
{
    const QString key = QFileInfo(name).absoluteFilePath();
    auto it = folders().find(key);
    if (it != folders().end())
        return *it;
    Folder loaded;
    for (const PluginLoader::Result& result : PluginLoader::loadFolder(name)) {
        if (result.ok())
            loaded.factories.append(result.factory);
        else
            loaded.skipped.append(result.message);
    }
    QString limit;
    if (loaded.factories.isEmpty() && OpenFileLimit::reached(&limit))
        throw ModuleError(
            ModuleError::Kind::Unreadable,
            QStringLiteral("cannot load the plug-ins of %1: %2").arg(FileName::shown(name), limit));
    if (loaded.factories.isEmpty()) {
        QString message = QStringLiteral("no filter plug-in found in %1").arg(name);
        if (!loaded.skipped.isEmpty())
            message += QStringLiteral(" (") + loaded.skipped.join(QStringLiteral("; ")) +
                       QStringLiteral(")");
        throw ModuleError(ModuleError::Kind::Unreadable, message);
    }
    return *folders().insert(key, loaded);
}

QVector<DataFilterFactory*> PluginRegistry::factories(const QString& name)
{
    return folder(name).factories;
}

QStringList PluginRegistry::skipped(const QString& name)
{
    return folder(name).skipped;
}

QString PluginRegistry::defaultFolder()
{
    Dl_info info;
    const QStringList candidates =
        QString::fromLatin1(TOLMARA_PLUGIN_DIRS_FROM_MODULE).split(QLatin1Char(':'));
    if (dladdr(reinterpret_cast<void*>(&PluginRegistry::defaultFolder), &info) == 0 ||
        !info.dli_fname)
        return candidates.first();
    const QDir moduleFolder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
    for (const QString& candidate : candidates) {
        const QString path = QDir::cleanPath(moduleFolder.filePath(candidate));
        if (QFileInfo(path).isDir())
            return path;
    }
    return QDir::cleanPath(moduleFolder.filePath(candidates.last()));
}
