// tolmara-view: a window over a data grid and a filter chain. Edit the filters'
// settings, apply the chain, look at the variables it defines, save the chain.

#include "datafilterfactory.h"
#include "escapedtext.h"
#include "gridfile.h"
#include "pluginloader.h"
#include "viewerwindow.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTextStream>

#include <cstring>
#include <memory>

namespace {

// Exit codes of --screenshot, besides 0.
constexpr int exitUsage = 64;
constexpr int exitShownError = 2;
constexpr int exitImageNotWritten = 1;

struct Options
{
    QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("Load the arguments, apply the chain once, write a picture of the window "
                       "to <file> (PNG) and exit. Exits with 0 when all went well, 2 when the "
                       "window shows an error (the picture is still written), 1 when the "
                       "picture cannot be written. Needs no display."),
        QStringLiteral("file")};
    QCommandLineOption layout{QStringLiteral("layout"),
                              QStringLiteral("Read the grid as <layout>: matrix or columns. By "
                                             "default matrix is tried first, then columns."),
                              QStringLiteral("layout")};
    QCommandLineOption plugins{QStringLiteral("plugins"),
                               QStringLiteral("Load plug-ins from <dir>."), QStringLiteral("dir")};

    void addTo(QCommandLineParser& parser)
    {
        parser.setApplicationDescription(
            QStringLiteral("Shows a filter chain over a data grid: edit the filters' settings, "
                           "apply the chain (Ctrl+Return), look at the variables it defines and "
                           "save the chain."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(screenshot);
        parser.addOption(layout);
        parser.addOption(plugins);
        parser.addPositionalArgument(QStringLiteral("grid"),
                                     QStringLiteral("A grid file to open (optional)."),
                                     QStringLiteral("[GRID"));
        parser.addPositionalArgument(QStringLiteral("doc"),
                                     QStringLiteral("A filter-chain document to open (optional)."),
                                     QStringLiteral("[DOC]]"));
    }
};

bool asks(int argc, char* argv[], const char* longName, const char* shortName)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], longName) == 0 || std::strcmp(argv[i], shortName) == 0)
            return true;
    }
    return false;
}

void setUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("tolmara-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLMARA_VERSION));
}

// QCommandLineParser::process() ends the program with status 1 on a bad option, the
// status of a picture that cannot be written; a bad command line is 64.
bool parseArguments(QCommandLineParser& parser, QCoreApplication& app)
{
    if (!parser.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << "tolmara-view: " << parser.errorText() << " (see --help)"
                            << Qt::endl;
        return false;
    }
    parser.process(app); // answers --help and --version
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Help and version are answered without a display.
    if (asks(argc, argv, "--help", "-h") || asks(argc, argv, "--version", "-v") ||
        asks(argc, argv, "--help-all", "-?")) {
        QCoreApplication app(argc, argv);
        setUpApplication();
        QCommandLineParser parser;
        Options options;
        options.addTo(parser);
        return parseArguments(parser, app) ? 0 : exitUsage;
    }
    // A screenshot is drawn off screen unless the caller chose a platform.
    if (asks(argc, argv, "--screenshot", "--screenshot") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--screenshot=", 13) == 0 &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    setUpApplication();
    QCommandLineParser parser;
    Options options;
    options.addTo(parser);
    if (!parseArguments(parser, app))
        return exitUsage;

    QTextStream err(stderr);
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > 2) {
        err << "tolmara-view: at most two arguments, a grid and a document; see --help" << Qt::endl;
        return exitUsage;
    }
    GridFile::Layout layout = GridFile::Layout::Matrix;
    if (parser.isSet(options.layout) &&
        !GridFile::layoutFromName(parser.value(options.layout), &layout)) {
        err << "tolmara-view: unknown layout \"" << EscapedText::of(parser.value(options.layout))
            << "\"; use matrix or columns" << Qt::endl;
        return exitUsage;
    }

    ViewerWindow window;
    if (parser.isSet(options.layout))
        window.setGridLayout(layout);

    const QString folder = parser.isSet(options.plugins)
                               ? parser.value(options.plugins)
                               : QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral(TOLMARA_PLUGIN_DIR_FROM_BIN));
    QStringList problems;
    int kinds = 0;
    if (!QFileInfo(folder).isDir())
        problems
            << QStringLiteral("%1: no such folder (the plug-in folder, --plugins DIR)").arg(folder);
    for (const PluginLoader::Result& result : PluginLoader::loadFolder(folder)) {
        if (result.ok()) {
            window.addFactory(result.factory);
            ++kinds;
        } else {
            problems << result.message;
        }
    }
    if (kinds == 0 && QFileInfo(folder).isDir())
        problems << QStringLiteral("no filter plug-in found in %1").arg(folder);
    for (const QString& problem : problems)
        err << "tolmara-view: " << problem << Qt::endl;
    if (!problems.isEmpty())
        window.showError(problems.join(QLatin1Char('\n')));

    bool loaded = true;
    if (!arguments.isEmpty() && !window.openGrid(arguments.at(0))) {
        err << "tolmara-view: " << window.messageText() << Qt::endl;
        loaded = false;
    }
    if (arguments.size() > 1 && !window.openChain(arguments.at(1))) {
        err << "tolmara-view: " << window.messageText() << Qt::endl;
        loaded = false;
    }

    if (!parser.isSet(options.screenshot)) {
        window.resize(1200, 760);
        window.show();
        return app.exec();
    }

    window.resize(1200, 760);
    window.show();
    QCoreApplication::processEvents();
    // After a failed read the picture shows why; applying would only hide it.
    bool applied = false;
    if (loaded && problems.isEmpty()) {
        applied = window.applyChain();
        if (!applied)
            err << "tolmara-view: " << window.messageText() << Qt::endl;
    }
    QCoreApplication::processEvents();
    const QString file = parser.value(options.screenshot);
    if (!window.grab().save(file, "PNG")) {
        err << "tolmara-view: cannot write the picture " << file << Qt::endl;
        return exitImageNotWritten;
    }
    return applied && !window.showsError() ? 0 : exitShownError;
}
