// Times tolmara-apply reading a grid file against tolmara-gridreadlimit, a minimal
// single-thread 1 MiB-block std::from_chars reader of the same file (the limit), and
// reports each run's wall time and peak resident set.
//
// The files are N x N matrices (or W x H: W columns, H rows, for --sizes 60000x150)
// written as numpy's savetxt writes them (blanks, LF),
// with "%.18e" (savetxt's default) or "%.17g" (the shortest text that keeps every
// bit): a matrix file with a first row of x values and a first column of y values
// (corner 0), a bare one of z values only, and a columns one of x y z lines, x changing
// fastest (read with --layout columns). They are written into the folder given
// (default: a temporary folder, removed at the end), read once to warm the disk
// cache, then each program runs --repeat times; the best time counts. The runner runs
// on the first C of the cores this program may use, for each C of --cores, with its
// default of threads (one per core it may use); the limit runs on one.
//
// The runs alternate: in each round the limit runs once, then every runner on every
// count of cores, so that a stretch of load on the shared machine falls on all of them.
// --apply names other builds of the runner to time in the same rounds (a build of the
// code before a change, say); their rows say which.
//
// Peak memory: "over z" is the runner's peak resident set less its peak on a grid of
// one point (its code and libraries) and less z's 8 bytes a point.
//
//   tolmara-gridbench [--sizes 2000,4000,60000x150] [--formats 18e,17g] [--cores 1,4]
//                     [--layouts matrix,bare,columns] [--repeat 3] [--dir DIR] [--keep]
//                     [--apply RUNNER,...]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Run
{
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// One run of a program on @p cores of the cores this program may use (0: all of
// them); its output goes to /dev/null.
Run runOnce(const QStringList& command, int cores)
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
        cpu_set_t allowed;
        if (cores > 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            cpu_set_t chosen;
            CPU_ZERO(&chosen);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
                if (CPU_ISSET(cpu, &allowed)) {
                    CPU_SET(cpu, &chosen);
                    ++taken;
                }
            }
            sched_setaffinity(0, sizeof chosen, &chosen);
        }
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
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

// Keeps the best time and the largest peak of the runs of one command.
void keepBest(Run* result, const Run& run, const QStringList& command, bool first)
{
    if (run.status != 0) {
        std::fprintf(stderr, "tolmara-gridbench: %s failed with status %d\n",
                     qPrintable(command.join(QLatin1Char(' '))), run.status);
        std::exit(1);
    }
    if (first || run.seconds < result->seconds)
        result->seconds = run.seconds;
    result->peakKiB = std::max(result->peakKiB, run.peakKiB);
    result->status = 0;
}

const char* numberFormat = "%.18e";

void writeNumber(std::FILE* out, double value)
{
    std::fprintf(out, numberFormat, value);
}

double zAt(int n, int i, int j)
{
    return std::sin(0.001 * (double(i) + double(n) * j));
}

// numpy.savetxt(FILE, a, fmt) of an m x n array (n columns, m rows), with or without the
// axes around it; or of its points as rows of x, y and z.
void writeGrid(const QString& name, int n, int m, const QString& layout)
{
    std::FILE* out = std::fopen(QFile::encodeName(name).constData(), "w");
    if (!out) {
        std::perror(qPrintable(name));
        std::exit(1);
    }
    if (layout == QLatin1String("columns")) {
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) {
                writeNumber(out, 400 + 0.2 * i);
                std::fputc(' ', out);
                writeNumber(out, 0.5 * j);
                std::fputc(' ', out);
                writeNumber(out, zAt(n, i, j));
                std::fputc('\n', out);
            }
        std::fclose(out);
        return;
    }
    const bool axes = layout == QLatin1String("matrix");
    if (axes) {
        writeNumber(out, 0);
        for (int i = 0; i < n; ++i) {
            std::fputc(' ', out);
            writeNumber(out, 400 + 0.2 * i);
        }
        std::fputc('\n', out);
    }
    for (int j = 0; j < m; ++j) {
        if (axes) {
            writeNumber(out, 0.5 * j);
            std::fputc(' ', out);
        }
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                std::fputc(' ', out);
            writeNumber(out, zAt(n, i, j));
        }
        std::fputc('\n', out);
    }
    std::fclose(out);
}

void warm(const QString& name)
{
    QFile file(name);
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.read(1 << 20).isEmpty()) {
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList sizes{QStringLiteral("2000"), QStringLiteral("4000")};
    QStringList formats{QStringLiteral("18e"), QStringLiteral("17g")};
    QStringList cores{QStringLiteral("1"), QStringLiteral("4")};
    QStringList layouts{QStringLiteral("matrix"), QStringLiteral("bare"),
                        QStringLiteral("columns")};
    int repeat = 3;
    QString dir;
    bool keep = false;
    QStringList runners;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes = args[++i].split(QLatin1Char(','));
        } else if (args[i] == QLatin1String("--formats") && i + 1 < args.size()) {
            formats = args[++i].split(QLatin1Char(','));
        } else if (args[i] == QLatin1String("--cores") && i + 1 < args.size()) {
            cores = args[++i].split(QLatin1Char(','));
        } else if (args[i] == QLatin1String("--layouts") && i + 1 < args.size()) {
            layouts = args[++i].split(QLatin1Char(','));
        } else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--dir") && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == QLatin1String("--keep")) {
            keep = true;
        } else if (args[i] == QLatin1String("--apply") && i + 1 < args.size()) {
            runners += args[++i].split(QLatin1Char(','));
        } else {
            std::printf(
                "Usage: tolmara-gridbench [--sizes 2000,4000,WxH] [--formats 18e,17g] "
                "[--cores 1,4] [--layouts matrix,bare,columns] [--repeat 3] [--dir DIR] "
                "[--keep] [--apply RUNNER,...]\nTimes tolmara-apply reading numpy.savetxt grid "
                "files on 1 "
                "and 4 cores against a minimal single-thread 1 MiB-block "
                "std::from_chars reader, in alternating rounds; --apply adds other builds of the "
                "runner to the rounds.\n");
            return args[i] == QLatin1String("--help") ? 0 : 64;
        }
    }
    QTemporaryDir temporary;
    if (dir.isEmpty())
        dir = temporary.path();
    temporary.setAutoRemove(!keep);
    const QString bin = QCoreApplication::applicationDirPath();
    runners.prepend(bin + QStringLiteral("/tolmara-apply"));
    const QString limit = bin + QStringLiteral("/tolmara-gridreadlimit");

    // Each runner's own peak: a grid of one point.
    const QString tiny = dir + QStringLiteral("/tiny.txt");
    {
        QFile file(tiny);
        if (!file.open(QIODevice::WriteOnly) || file.write("1\n") != 2) {
            std::fprintf(stderr, "tolmara-gridbench: cannot write %s\n", qPrintable(tiny));
            return 1;
        }
    }
    std::vector<double> baseMiB;
    for (int r = 0; r < runners.size(); ++r) {
        const QStringList command{runners[r],
                                  QStringLiteral("--range"),
                                  QStringLiteral("1"),
                                  QStringLiteral("--type"),
                                  QStringLiteral("single"),
                                  tiny};
        Run base;
        keepBest(&base, runOnce(command, 0), command, true);
        baseMiB.push_back(double(base.peakKiB) / 1024.0);
        std::printf("runner %d: %s; its peak on one point: %.1f MiB\n", r, qPrintable(runners[r]),
                    baseMiB.back());
    }
    std::printf("%-7s %-4s %-10s %7s %8s %6s %5s %8s %6s %8s %7s %7s\n", "file", "fmt", "size",
                "MiB", "limit s", "runner", "cores", "apply s", "ratio", "peak MiB", "z MiB",
                "over z");
    for (const QString& sizeText : sizes) {
        // N, or W x H
        const QStringList shape = sizeText.split(QLatin1Char('x'));
        const int n = shape.first().toInt();
        const int m = shape.size() > 1 ? shape.at(1).toInt() : n;
        if (n <= 0 || m <= 0 || shape.size() > 2) {
            std::fprintf(stderr, "tolmara-gridbench: not a size: %s (N or WxH)\n",
                         qPrintable(sizeText));
            return 64;
        }
        for (const QString& format : formats) {
            const QByteArray printf = "%." + format.toLatin1();
            numberFormat = printf.constData();
            for (const QString& layout : layouts) {
                const QString name =
                    QStringLiteral("%1/%2-%3-%4.txt").arg(dir, layout, sizeText, format);
                if (!QFileInfo::exists(name))
                    writeGrid(name, n, m, layout);
                warm(name);
                const QStringList limitCommand{limit, name};
                Run bound;
                std::vector<Run> runs(size_t(runners.size() * cores.size()));
                for (int round = 0; round < repeat; ++round) {
                    keepBest(&bound, runOnce(limitCommand, 1), limitCommand, round == 0);
                    for (int r = 0; r < runners.size(); ++r) {
                        for (int c = 0; c < cores.size(); ++c) {
                            const QStringList command{runners[r],
                                                      QStringLiteral("--layout"),
                                                      layout,
                                                      QStringLiteral("--range"),
                                                      QStringLiteral("1"),
                                                      QStringLiteral("--type"),
                                                      QStringLiteral("single"),
                                                      name};
                            keepBest(&runs[size_t(r * cores.size() + c)],
                                     runOnce(command, cores[c].toInt()), command, round == 0);
                        }
                    }
                }
                for (int r = 0; r < runners.size(); ++r) {
                    for (int c = 0; c < cores.size(); ++c) {
                        const Run& run = runs[size_t(r * cores.size() + c)];
                        const double zMiB = double(n) * m * 8 / 1048576.0;
                        const double peakMiB = double(run.peakKiB) / 1024.0;
                        std::printf(
                            "%-7s %-4s %-10s %7.1f %8.3f %6d %5d %8.3f %6.2f %8.1f %7.1f %7.1f\n",
                            qPrintable(layout), qPrintable(format), qPrintable(sizeText),
                            double(QFileInfo(name).size()) / 1048576.0, bound.seconds, r,
                            cores[c].toInt(), run.seconds, run.seconds / bound.seconds, peakMiB,
                            zMiB, peakMiB - baseMiB[size_t(r)] - zMiB);
                    }
                }
                std::fflush(stdout);
                if (!keep)
                    QFile::remove(name);
            }
        }
    }
    return 0;
}
