// tolmara-apply: loads the filter plug-ins and lists the filter kinds they offer.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <memory>

#include "datafilter.h"
#include "datafilterfactory.h"
#include "pluginloader.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolmara-apply"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLMARA_VERSION));

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Loads the filter plug-ins and lists the filter kinds they offer."));
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption pluginsOption(
        QStringLiteral("plugins"), QStringLiteral("Load plug-ins from <dir>."), QStringLiteral("dir"),
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral(TOLMARA_PLUGIN_DIR_FROM_BIN)));
    options.addOption(pluginsOption);
    options.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString folder = options.value(pluginsOption);
    int loaded = 0;
    for (const PluginLoader::Result& result : PluginLoader::loadFolder(folder)) {
        if (!result.ok()) {
            err << "tolmara-apply: " << result.message << Qt::endl;
            continue;
        }
        ++loaded;
        const std::unique_ptr<DataFilter> filter(result.factory->create());
        out << "kind:         " << result.factory->name() << '\n'
            << "tag name:     " << result.factory->tagname() << '\n'
            << "description:  " << result.factory->description() << '\n'
            << "a new filter: " << filter->name() << '\n';
    }
    if (loaded == 0) {
        err << "tolmara-apply: no filter plug-in found in " << folder << Qt::endl;
        return 69;
    }
    return 0;
}
