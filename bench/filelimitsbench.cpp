// What hostile and damaged files cost: tolmara-apply on classic NetCDF headers that claim
// more than their file holds, sparse files behind a NetCDF signature, a netCDF-4 file
// that crashes the HDF5 library (alone and in a --keep-going batch), and a plug-in folder
// holding a 2 GiB file; each run's wall time, peak resident set and exit status. Then
// the price of reading netCDF-4 files in a child process: the same files read in this
// process and through the child, best of --repeat.
//
//   tolmara-filelimitsbench [--apply PATH] [--repeat 3] [--quick]
//
// --apply names the runner to measure (default: the one beside this program), so that
// an older build can be measured the same way; --quick leaves out the large files.

#include "classicnetcdf.h"
#include "gridfile.h"
#include "hdf5childreader.h"
#include "netcdfgridreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Run
{
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// One run of a program, its output thrown away; its children's memory counts too.
Run runOnce(const QStringList& command)
{
    std::vector<QByteArray> bytes;
    for (const QString& argument : command)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        std::FILE* out = std::freopen("/dev/null", "w", stdout);
        std::FILE* err = std::freopen("/dev/null", "w", stderr);
        (void)out;
        (void)err;
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void write(const QString& name, const QByteArray& bytes, qint64 size = 0)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        (size > bytes.size() && !file.resize(size))) {
        std::fprintf(stderr, "tolmara-filelimitsbench: cannot write %s\n", qPrintable(name));
        std::exit(1);
    }
}

QString ncgen(const QTemporaryDir& dir, const char* name, const QByteArray& cdl)
{
    const QString text = dir.filePath(QLatin1String(name) + QStringLiteral(".cdl"));
    const QString out = dir.filePath(QLatin1String(name) + QStringLiteral(".nc"));
    write(text, cdl);
    if (QProcess::execute(QStringLiteral("ncgen"), {QStringLiteral("-k"), QStringLiteral("nc4"),
                                                    QStringLiteral("-o"), out, text}) != 0) {
        std::fprintf(stderr, "tolmara-filelimitsbench: ncgen failed on %s\n", name);
        std::exit(1);
    }
    return out;
}

double bestSeconds(int repeat, const std::function<void()>& work)
{
    double best = 0;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (i == 0 || seconds < best)
            best = seconds;
    }
    return best;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString apply =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tolmara-apply"));
    int repeat = 3;
    bool quick = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--apply") && i + 1 < arguments.size())
            apply = arguments[++i];
        else if (arguments[i] == QLatin1String("--repeat") && i + 1 < arguments.size())
            repeat = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--quick"))
            quick = true;
        else {
            std::printf("Usage: tolmara-filelimitsbench [--apply PATH] [--repeat N] [--quick]\n");
            return arguments[i] == QLatin1String("--help") ? 0 : 64;
        }
    }
    QTemporaryDir dir;
    using Cdf = ClassicNetcdf;
    const QString records = dir.filePath(QStringLiteral("records.nc"));
    write(records,
          Cdf::file(60000000, {{"t", 0}, {"x", 1}}, {{"z", {0, 1}, {}, Cdf::doubles({1})}}), 65536);
    const QString sparse1 = dir.filePath(QStringLiteral("sparse1.nc"));
    write(sparse1, "CDF\x01", quick ? qint64(64) << 20 : qint64(1) << 30);
    const QString sparse3 = dir.filePath(QStringLiteral("sparse3.nc"));
    write(sparse3, "CDF\x01", quick ? qint64(64) << 20 : qint64(3) << 30);
    const QString crash = QStringLiteral(TOLMARA_HOST_DATA_DIR "/netcdf4-crash.nc");
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    write(good, "xy 1 2\n10 1 2\n20 3 4\n");
    // The plug-in folder: the real plug-ins, linked, and one huge file beside them.
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    QDir().mkpath(plugins);
    const QDir real(QStringLiteral(TOLMARA_PLUGIN_OUTPUT_DIRECTORY));
    for (const QString& name : real.entryList({QStringLiteral("*.so")}, QDir::Files))
        QFile::link(real.filePath(name), QDir(plugins).filePath(name));
    write(QDir(plugins).filePath(QStringLiteral("zz-huge.so")),
          "\x7f"
          "ELF",
          quick ? qint64(300) << 20 : qint64(2) << 30);

    const QStringList filter = {QStringLiteral("--range"), QStringLiteral("1")};
    const struct
    {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"64 KiB classic file claiming 6e7 records", filter + QStringList{records}},
        {"sparse file, NetCDF signature, 1 GiB", filter + QStringList{sparse1}},
        {"sparse file, NetCDF signature, 3 GiB", filter + QStringList{sparse3}},
        {"netCDF-4 file that crashes HDF5", filter + QStringList{crash}},
        {"--keep-going: good, crashing, good",
         filter + QStringList{QStringLiteral("--keep-going"), good, crash, good}},
        {"plug-in folder with a 2 GiB file",
         QStringList{QStringLiteral("--plugins"), plugins} + filter + QStringList{good}},
    };
    std::printf("runner: %s%s\n%-42s %9s %10s %6s\n", qPrintable(apply),
                quick ? " (quick: small files)" : "", "case", "seconds", "peak MiB", "exit");
    for (const auto& c : cases) {
        Run best;
        for (int i = 0; i < repeat; ++i) {
            const Run run = runOnce(QStringList{apply} + c.arguments);
            if (i == 0 || run.seconds < best.seconds)
                best.seconds = run.seconds;
            best.peakKiB = std::max(best.peakKiB, run.peakKiB);
            best.status = run.status;
        }
        std::printf("%-42s %9.3f %10.1f %6d\n", c.what, best.seconds, best.peakKiB / 1024.0,
                    best.status);
    }

    // netCDF-4 read in this process and through the child, the file already in memory.
    std::printf("\n%-42s %12s %12s\n", "netCDF-4 file", "in process", "child");
    const struct
    {
        const char* what;
        QByteArray cdl;
    } files[] = {
        {"2 x 2 values", "netcdf s {\ndimensions:\n\ty = 2 ;\n\tx = 2 ;\nvariables:\n\tdouble "
                         "z(y, x) ;\ndata:\n\tz = 1, 2, 3, 4 ;\n}\n"},
        {"2500 x 2500 values (compressed)",
         "netcdf b {\ndimensions:\n\ty = 2500 ;\n\tx = 2500 ;\nvariables:\n\tdouble z(y, x) "
         ";\n\t\tz:_DeflateLevel = 9 ;\n\t\tz:_ChunkSizes = 500, 500 ;\n}\n"},
    };
    for (const auto& f : files) {
        if (quick && f.cdl.contains("2500"))
            continue;
        QFile file(ncgen(dir, "read", f.cdl));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        GridFile::Options options;
        bool ok = true;
        const double inProcess = bestSeconds(repeat, [&] {
            ok = ok && NetcdfGridReader::readInProcess(bytes, QStringLiteral("f.nc"), options).ok();
        });
        const double child = bestSeconds(repeat, [&] {
            ok = ok && Hdf5ChildReader::read(bytes, QStringLiteral("f.nc"), options).ok();
        });
        if (!ok) {
            std::fprintf(stderr, "tolmara-filelimitsbench: a netCDF-4 read failed\n");
            return 1;
        }
        std::printf("%-42s %9.2f ms %9.2f ms\n", f.what, inProcess * 1e3, child * 1e3);
    }
    return 0;
}
