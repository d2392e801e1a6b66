// tolmara-apply: applies a chain of filters to a grid file and prints the variables
// they define.

#include "applyoptions.h"
#include "applyrunner.h"
#include "batchrunner.h"
#include "commandline.h"
#include "filename.h"
#include "rerun.h"
#include "safesave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

namespace {

// The folder of this program, as QCoreApplication::applicationDirPath() gives it, found
// before the application object is made; empty where /proc does not say.
QString programFolder()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).path();
}

int runProgram(int& argc, char** argv, const QStringList& arguments, QTextStream& errors)
{
    // Made once the grid file is being read (below), or first where this program's
    // folder can only be had from it; it outlives the runner, whose reading may still
    // run when a step before it fails.
    std::optional<QCoreApplication> app;
    // The application object sets the locale from the environment: set here first, as
    // it would set it, for all that runs before it. Qt's first thread, which it takes for
    // the main thread, is this one, not the reader's.
    std::setlocale(LC_ALL, "");
    QThread::currentThread();
    QString folder = programFolder();
    if (folder.isEmpty()) {
        app.emplace(argc, argv);
        folder = QCoreApplication::applicationDirPath();
    }
    const QString pluginFolder =
        QDir::cleanPath(QDir(folder).filePath(QStringLiteral(TOLMARA_PLUGIN_DIR_FROM_BIN)));
    ApplyOptions options(pluginFolder);
    const ApplyOptions::Outcome parsed = options.parse(arguments);
    // A run on one grid file checks its outputs and starts reading the file before the
    // application object is made.
    std::optional<ApplyRunner> runner;
    int started = ApplyRunner::Success;
    if (parsed == ApplyOptions::Outcome::Run && options.rerunFile.isEmpty() &&
        !options.batchOutput()) {
        runner.emplace(options, errors);
        started = runner->start();
    }
    if (!app)
        app.emplace(argc, argv);
    QTextStream out(stdout);
    switch (parsed) {
    case ApplyOptions::Outcome::Help:
        out << options.helpText();
        out.flush();
        return ApplyRunner::Success;
    case ApplyOptions::Outcome::Version:
        out << "tolmara-apply " << QCoreApplication::applicationVersion() << '\n';
        out.flush();
        return ApplyRunner::Success;
    case ApplyOptions::Outcome::UsageError:
        errors << "tolmara-apply: " << options.errorText() << '\n'
               << ApplyOptions::usageLine() << " (see --help)" << Qt::endl;
        return ApplyRunner::UsageError;
    case ApplyOptions::Outcome::Run:
        break;
    }

    // A reader that has had enough (| head) is no error worth a message.
    auto write = [&errors](const QByteArray& output) {
        errno = 0;
        if (std::fwrite(output.constData(), 1, size_t(output.size()), stdout) ==
                size_t(output.size()) &&
            std::fflush(stdout) == 0)
            return true;
        if (errno != EPIPE)
            errors << "tolmara-apply: cannot write standard output: "
                   << QString::fromLocal8Bit(std::strerror(errno)) << Qt::endl;
        return false;
    };
    QByteArray output;
    const int status = !options.rerunFile.isEmpty()
                           ? Rerun(options, errors).run(write, &output, ApplyRunner::OutputError)
                       : options.batchOutput()
                           ? BatchRunner(options, errors).run(write, ApplyRunner::OutputError)
                       : started != ApplyRunner::Success ? started
                                                         : runner->run(&output);
    if (status == ApplyRunner::UsageError) // settings of a command-line filter the filter refused
        errors << ApplyOptions::usageLine() << " (see --help)" << Qt::endl;
    if (!output.isEmpty() && !write(output))
        return ApplyRunner::OutputError;
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // A closed pipe on standard output is reported by write(), not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A time limit (SIGTERM) or Ctrl+C during a save leaves no temporary file behind.
    SafeSave::removeTemporariesOnSignals();
    // File names are bytes: QCoreApplication::arguments() would replace the bytes of a
    // name that is no UTF-8.
    const QStringList arguments = FileName::arguments(argc, argv);
    CommandLine::setArguments(arguments);
    QCoreApplication::setApplicationName(QStringLiteral("tolmara-apply"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLMARA_VERSION));
    QTextStream errors(stderr);
    // Nothing may end the program with an exception: say what happened instead.
    try {
        return runProgram(argc, argv, arguments, errors);
    } catch (const std::bad_alloc&) {
        std::fputs("tolmara-apply: out of memory\n", stderr);
    } catch (const std::exception& e) {
        errors << "tolmara-apply: internal error: " << e.what() << Qt::endl;
    } catch (...) {
        std::fputs("tolmara-apply: internal error: an unknown exception\n", stderr);
    }
    return ApplyRunner::SoftwareError;
}
