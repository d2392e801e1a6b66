// tolmara-view: a window over a data grid and a filter chain. Edit the filters'
// settings, apply the chain, look at the variables it defines, save the chain.

#include "commandline.h"
#include "datafilterfactory.h"
#include "escapedtext.h"
#include "filename.h"
#include "gridfile.h"
#include "gridreadoptions.h"
#include "openfilelimit.h"
#include "pluginloader.h"
#include "safesave.h"
#include "viewerwindow.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <memory>

namespace {

// Exit codes besides 0.
constexpr int exitUsage = 64;
constexpr int exitNoDisplay = 69;
constexpr int exitShownError = 2;
constexpr int exitImageNotWritten = 1;

struct Options
{
    QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("Load the arguments, apply the chain once, write a picture of the window "
                       "to <file> (PNG or JPEG, by its suffix: .png, .jpg, .jpeg) and exit. Exits "
                       "with 0 when all went well, 2 when the "
                       "window shows an error (the picture is still written), 1 when the "
                       "picture cannot be written. Needs no display."),
        QStringLiteral("file")};
    QCommandLineOption plugins{QStringLiteral("plugins"),
                               QStringLiteral("Load plug-ins from <dir>."), QStringLiteral("dir")};

    void addTo(QCommandLineParser& parser)
    {
        parser.setApplicationDescription(
            QStringLiteral("Shows a filter chain over a data grid: the grid as a heat map with "
                           "the points the selected filter's range selects, the chain to edit "
                           "(with undo and redo), the variables applying it (Ctrl+Return) "
                           "defines, a plot of them to export as PNG, SVG or CSV, and the "
                           "chain to save. Exit status 64 for a bad command line, 69 when no "
                           "display is available."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(screenshot);
        GridReadOptions::addTo(parser);
        parser.addOption(plugins);
        parser.addPositionalArgument(QStringLiteral("grid"),
                                     QStringLiteral("A grid file to open (optional)."),
                                     QStringLiteral("[GRID"));
        parser.addPositionalArgument(QStringLiteral("doc"),
                                     QStringLiteral("A filter-chain document to open (optional)."),
                                     QStringLiteral("[DOC]]"));
    }
};

void setUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("tolmara-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLMARA_VERSION));
}

// The format a picture's name asks for, or null for a suffix we do not write.
const char* pictureFormat(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "PNG";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "JPEG";
    return nullptr;
}

// Whether the platform Qt will pick can show windows. Without a display the X11 and
// Wayland platforms end the program with an abort; we say so and exit instead.
bool displayAvailable(const QString& platformOption)
{
    const QString platform =
        platformOption.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : platformOption;
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) &&
        !platform.startsWith(QLatin1String("wayland")))
        return true; // offscreen, vnc, ...: no display needed
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !platform.startsWith(QLatin1String("xcb")))
        return true;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return false;
    // A local display ":N" or "unix:N" has its socket; a remote one is taken on trust.
    if (display.startsWith(QLatin1Char(':')) || display.startsWith(QLatin1String("unix:"))) {
        QString number = display.mid(display.indexOf(QLatin1Char(':')) + 1);
        number = number.left(number.indexOf(QLatin1Char('.')));
        return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
    }
    return true;
}

struct Settings
{
    QStringList arguments;
    QString screenshot;
    /** The grid reader's options, as the runner takes them. */
    GridFile::Options grid;
    QString plugins;
    /** The value of Qt's own -platform option, if given. */
    QString platform;
};

// The command line without the options QApplication takes for itself (see --help-all),
// which it removes before we would see them; @p platform gets -platform's value.
QStringList withoutQtOptions(const QStringList& arguments, QString* platform)
{
    static const QStringList withValue{
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet")};
    static const QStringList plain{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"), QStringLiteral("dograb")};
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("--")) {
            kept << argument;
            if (argument == QLatin1String("--")) {
                kept << arguments.mid(i + 1);
                break;
            }
            continue;
        }
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (plain.contains(name))
            continue;
        if (withValue.contains(name) && i + 1 < arguments.size()) {
            if (name == QLatin1String("platform"))
                *platform = arguments[i + 1];
            ++i;
            continue;
        }
        kept << argument;
    }
    return kept;
}

// Reads the command line before any window system is touched, so that a bad command
// line is status 64 with the usage also without a display. Answers --help and
// --version. Returns -1 to go on, else the status to exit with.
int readCommandLine(int argc, char* argv[], Settings& settings)
{
    QCoreApplication app(argc, argv);
    setUpApplication();
    QCommandLineParser parser;
    Options options;
    options.addTo(parser);
    QTextStream err(stderr);
    // File names are bytes: QCoreApplication::arguments() would replace those of a name
    // that is no UTF-8.
    if (!parser.parse(withoutQtOptions(FileName::arguments(argc, argv), &settings.platform))) {
        const QString usage = parser.helpText().section(QLatin1Char('\n'), 0, 0);
        err << "tolmara-view: " << parser.errorText() << '\n'
            << usage << "\n(see --help)" << Qt::endl;
        return exitUsage;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    settings.arguments = parser.positionalArguments();
    if (settings.arguments.size() > 2) {
        err << "tolmara-view: at most two arguments, a grid and a document; see --help" << Qt::endl;
        return exitUsage;
    }
    QString error;
    if (!GridReadOptions::takeFrom(parser, settings.grid, &error)) {
        err << "tolmara-view: " << error << Qt::endl;
        return exitUsage;
    }
    if (parser.isSet(options.screenshot)) {
        settings.screenshot = parser.value(options.screenshot);
        if (!pictureFormat(settings.screenshot)) {
            err << "tolmara-view: --screenshot " << EscapedText::of(settings.screenshot)
                << ": the name must end in .png, .jpg or .jpeg, the formats written" << Qt::endl;
            return exitUsage;
        }
    }
    settings.plugins = parser.isSet(options.plugins)
                           ? parser.value(options.plugins)
                           : QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral(TOLMARA_PLUGIN_DIR_FROM_BIN));
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    Settings settings;
    const int status = readCommandLine(argc, argv, settings);
    if (status >= 0)
        return status;

    // A screenshot is drawn off screen unless the caller chose a platform.
    const bool screenshot = !settings.screenshot.isEmpty();
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!displayAvailable(settings.platform)) {
        QTextStream(stderr) << "tolmara-view: no display is available (DISPLAY is not set or "
                               "cannot be reached); --screenshot FILE draws the window without "
                               "one"
                            << Qt::endl;
        return exitNoDisplay;
    }

    QApplication app(argc, argv);
    setUpApplication();
    // The record beside an exported CSV names the viewer's command line.
    CommandLine::setProgram(QStringLiteral("tolmara-view"));
    CommandLine::setArguments(QCoreApplication::arguments());
    QTextStream err(stderr);
    // Closing a terminal or a job's time limit during a save leaves no temporary file.
    SafeSave::removeTemporariesOnSignals();

    ViewerWindow window;
    window.setGridOptions(settings.grid);

    const QString folder = settings.plugins;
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
    QString limit;
    if (kinds == 0 && OpenFileLimit::reached(&limit))
        problems << QStringLiteral("cannot load the plug-ins of %1: %2").arg(folder, limit);
    else if (kinds == 0 && QFileInfo(folder).isDir())
        problems << QStringLiteral("no filter plug-in found in %1").arg(folder);
    for (const QString& problem : problems)
        err << "tolmara-view: " << problem << Qt::endl;
    if (!problems.isEmpty())
        window.showError(problems.join(QLatin1Char('\n')));

    // Given both, the chain is applied to the grid at once, unless a plug-in is missing:
    // then the window shows why, which applying would hide.
    const QStringList& arguments = settings.arguments;
    const bool both = arguments.size() > 1 && problems.isEmpty();
    bool loaded = window.openFiles(arguments.value(0), both ? arguments.value(1) : QString());
    if (arguments.size() > 1 && !both)
        loaded = window.openChain(arguments.at(1)) && loaded;
    if (!loaded)
        err << "tolmara-view: " << window.messageText() << Qt::endl;

    window.resize(1400, 820);
    window.show();
    if (!screenshot)
        return app.exec();

    QCoreApplication::processEvents();
    // After a failed read the picture shows why; applying would only hide it.
    bool applied = both && loaded;
    if (loaded && !both && problems.isEmpty()) {
        applied = window.applyChain();
        if (!applied)
            err << "tolmara-view: " << window.messageText() << Qt::endl;
    }
    window.updateSelection();
    QCoreApplication::processEvents();
    // The selected filter's preview is worked out on a worker: the picture waits for it.
    const QDeadlineTimer deadline(10000);
    while (window.previewPending() && !deadline.hasExpired()) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const QString& file = settings.screenshot;
    if (!window.grab().save(file, pictureFormat(file))) {
        err << "tolmara-view: cannot write the picture " << file << Qt::endl;
        return exitImageNotWritten;
    }
    return applied && !window.showsError() ? 0 : exitShownError;
}
