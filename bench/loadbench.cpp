// tolmara-loadbench: applies one "Define a variable" filter many times in a row, first
// to the same grid, then to grids of changing sizes, and shows that memory stays flat
// and results stay identical. Prints the heap in use and the resident set (current and
// peak) at checkpoints; exits with status 1 if a result differs from the first one of
// its grid or if the heap in use grows.

#include "datagrid.h"
#include "rangevariablefilter.h"
#include "rangevariablerecord.h"
#include "testgrids.h"
#include "variable.h"
#include "variablemap.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>
#include <QTextStream>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <malloc.h>
#include <muParser.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct Memory
{
    double heapKiB = 0; // bytes handed out by malloc and not yet freed
    long rssKiB = 0;
    long peakRssKiB = 0;
};

// Reads the process's memory without allocating, so that measuring does not show up
// in what is measured.
long statusField(const char* status, const char* name)
{
    const char* at = std::strstr(status, name);
    return at ? std::strtol(at + std::strlen(name), nullptr, 10) : -1;
}

Memory memoryNow()
{
    Memory memory;
    const struct mallinfo2 info = mallinfo2();
    memory.heapKiB = double(info.uordblks + info.hblkhd) / 1024.0;
    char status[8192];
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd >= 0) {
        const ssize_t length = ::read(fd, status, sizeof status - 1);
        ::close(fd);
        status[length > 0 ? length : 0] = '\0';
        memory.rssKiB = statusField(status, "VmRSS:");
        memory.peakRssKiB = statusField(status, "VmHWM:");
    }
    return memory;
}

void printMemory(QTextStream& out, const char* phase, int run, const Memory& m)
{
    out << QStringLiteral("%1  run %2  heap in use %3 KiB  RSS %4 KiB  peak RSS %5 KiB\n")
               .arg(QString::fromLatin1(phase), -14)
               .arg(run, 6)
               .arg(m.heapKiB, 10, 'f', 1)
               .arg(m.rssKiB, 8)
               .arg(m.peakRssKiB, 8);
    out.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolmara-loadbench"));
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "Applies one filter many times to the same grid and to grids of changing sizes;\n"
        "prints the heap in use and the resident set size, and fails if a result changes\n"
        "or the heap grows."));
    options.addHelpOption();
    const QCommandLineOption iterationsOption(QStringLiteral("iterations"),
                                              QStringLiteral("Runs per phase (default 10000)."),
                                              QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("x and y count of the fixed grid (default "
                                                       "300x200)."),
                                        QStringLiteral("NXxNY"), QStringLiteral("300x200"));
    const QCommandLineOption rangeOption(
        QStringLiteral("range"),
        QStringLiteral("The filter's range expression (default: one that reads z, so that\n"
                       "every point is evaluated)."),
        QStringLiteral("expr"), QStringLiteral("x > 620 and x < 680 and z > -0.5"));
    const QCommandLineOption valueOption(QStringLiteral("value"),
                                         QStringLiteral("The filter's value expression."),
                                         QStringLiteral("expr"), QStringLiteral("z * 2 + sin(y)"));
    options.addOption(iterationsOption);
    options.addOption(sizeOption);
    options.addOption(rangeOption);
    options.addOption(valueOption);
    options.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool ok = false;
    const int iterations = options.value(iterationsOption).toInt(&ok);
    const QStringList size = options.value(sizeOption).split(QLatin1Char('x'));
    int nx = 0, ny = 0;
    if (ok && size.size() == 2)
        nx = size[0].toInt(&ok), ok = ok && nx > 0, ny = ok ? size[1].toInt(&ok) : 0;
    if (!ok || iterations < 200 || ny <= 0) {
        err << "tolmara-loadbench: --iterations needs a number of at least 200 and --size "
               "NXxNY two positive counts\n";
        return 64;
    }

    // The filter is set up the way a document sets it up: from its XML element.
    RangeVariableFilter filter;
    {
        RangeVariableRecord::Settings settings;
        settings.range = options.value(rangeOption);
        settings.value = options.value(valueOption);
        QXmlStreamReader reader(RangeVariableRecord::element(settings));
        reader.readNextStartElement();
        filter.unserializeFromXml(&reader);
    }
    const QString name = QStringLiteral("parameter0");
    int failures = 0;
    const int checkpoint = std::max(1, iterations / 10);
    // The heap may grow while the allocator and Qt warm up; after that it must not.
    const int warmUp = std::max(100, iterations / 100);

    auto runPhase = [&](const char* phase, auto&& gridFor) {
        VariableMap variables;
        QMap<QPair<int, int>, Variable> firstResults;
        Memory settled;
        std::vector<std::pair<int, Memory>> samples;
        samples.reserve(16);
        for (int run = 1; run <= iterations; ++run) {
            // The grid and the result are gone before memory is sampled below.
            {
                const DataGrid grid = gridFor(run);
                filter.apply(grid, variables);
                const QPair<int, int> key(grid.xCount(), grid.yCount());
                const Variable result = variables.value(name);
                auto first = firstResults.constFind(key);
                if (first == firstResults.constEnd())
                    firstResults.insert(key, result);
                else if (*first != result && failures++ < 5)
                    err << "tolmara-loadbench: " << phase << " run " << run
                        << ": the result on the " << key.first << " x " << key.second
                        << " grid differs from its first one\n";
            }
            if (variables.size() != 1 && failures++ < 5)
                err << "tolmara-loadbench: " << phase << " run " << run << ": the table holds "
                    << variables.size() << " variables\n";
            if (run == warmUp)
                settled = memoryNow();
            if (run % checkpoint == 0 || run == 1)
                samples.emplace_back(run, memoryNow());
        }
        const Memory end = memoryNow();
        for (const auto& sample : samples)
            printMemory(out, phase, sample.first, sample.second);
        const double growth = end.heapKiB - settled.heapKiB;
        out << QStringLiteral("%1  heap growth after run %2: %3 KiB; peak RSS %4 KiB; %5 distinct "
                              "grids\n\n")
                   .arg(QString::fromLatin1(phase), -14)
                   .arg(warmUp)
                   .arg(growth, 0, 'f', 1)
                   .arg(end.peakRssKiB)
                   .arg(firstResults.size());
        out.flush();
        // A leak of even 8 bytes a run would show as 78 KiB over 10,000 runs.
        if (growth > 16.0) {
            err << "tolmara-loadbench: " << phase << ": the heap grew by " << growth << " KiB\n";
            ++failures;
        }
    };

    try {
        const DataGrid fixed = TestGrids::wave(nx, ny);
        runPhase("same grid", [&](int) { return fixed; });

        // 64 sizes, empty axes included, visited in a scrambled order that comes back to
        // each size every 64 runs; so every run is compared with the first run on its size.
        const int xCounts[] = {0, 1, 2, 7, 40, 150, 300, 601};
        const int yCounts[] = {0, 1, 3, 10, 50, 120, 200, 333};
        runPhase("changing grids", [&](int run) {
            const int index = (run * 37) % 64;
            return TestGrids::wave(xCounts[index % 8], yCounts[index / 8]);
        });
    } catch (const mu::ParserError& error) {
        err << "tolmara-loadbench: " << QString::fromStdString(error.GetMsg()) << '\n';
        return 65;
    }

    if (failures > 0) {
        err << "tolmara-loadbench: " << failures << " failed checks\n";
        return 1;
    }
    out << "tolmara-loadbench: results identical, heap flat\n";
    return 0;
}
