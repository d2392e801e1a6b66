#include "hdf5childreader.h"

#include "netcdfgridreader.h"
#include "netcdflibrary.h"

#include <QFileInfo>
#include <QVector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#ifndef RUNNING_ON_VALGRIND
#define RUNNING_ON_VALGRIND 0
#endif

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define TOLMARA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLMARA_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

// What the child writes before the strings and the numbers.
struct Header
{
    char magic[8];
    std::int32_t error;
    std::int32_t field;
    std::int64_t line;
    std::uint64_t nx;
    std::uint64_t ny;
    std::uint64_t messageBytes;
    std::uint64_t xNameBytes;
    std::uint64_t yNameBytes;
    std::uint64_t metadataBytes;
};

constexpr char magic[8] = {'t', 'o', 'l', 'g', 'r', 'i', 'd', '2'};
constexpr std::uint64_t longestText = std::uint64_t(1) << 20;

GridFile::Result failure(const QString& sourceName, GridFile::Error error, const QString& what)
{
    GridFile::Result result;
    result.error = error;
    result.layout = GridFile::Layout::NetCdf;
    result.message = QStringLiteral("%1: %2").arg(sourceName, what);
    return result;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const void* data, size_t bytes)
{
    const char* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t written = ::write(fd, at, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        bytes -= size_t(written);
    }
    return true;
}

// The child's end: the result in the order Header says.
bool writeResult(int fd, const GridFile::Result& result)
{
    const QByteArray message = result.message.toUtf8();
    const QByteArray xName = result.grid.xName().toUtf8();
    const QByteArray yName = result.grid.yName().toUtf8();
    const QByteArray metadata = result.metadata.toJson();
    Header header = {};
    std::memcpy(header.magic, magic, sizeof magic);
    header.error = std::int32_t(result.error);
    header.field = result.field;
    header.line = result.line;
    header.nx = result.ok() ? std::uint64_t(result.grid.xCount()) : 0;
    header.ny = result.ok() ? std::uint64_t(result.grid.yCount()) : 0;
    header.messageBytes = std::uint64_t(message.size());
    header.xNameBytes = std::uint64_t(xName.size());
    header.yNameBytes = std::uint64_t(yName.size());
    header.metadataBytes = std::uint64_t(metadata.size());
    const QVector<double>& x = result.grid.xValues();
    const QVector<double>& y = result.grid.yValues();
    const QVector<double>& z = result.grid.zValues();
    return writeAll(fd, &header, sizeof header) &&
           writeAll(fd, message.constData(), size_t(message.size())) &&
           writeAll(fd, xName.constData(), size_t(xName.size())) &&
           writeAll(fd, yName.constData(), size_t(yName.size())) &&
           writeAll(fd, metadata.constData(), size_t(metadata.size())) &&
           (!result.ok() || (writeAll(fd, x.constData(), size_t(x.size()) * sizeof(double)) &&
                             writeAll(fd, y.constData(), size_t(y.size()) * sizeof(double)) &&
                             writeAll(fd, z.constData(), size_t(z.size()) * sizeof(double))));
}

// The parent's end of the pipe, read against a deadline.
class ChildOutput
{
public:
    ChildOutput(int fd, Clock::time_point deadline) : m_fd(fd), m_deadline(deadline) {}

    // False at the end of the output, on an error, or when time runs out (timedOut()).
    bool read(void* data, size_t bytes)
    {
        char* at = static_cast<char*>(data);
        while (bytes > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0) {
                m_timedOut = true;
                return false;
            }
            pollfd wait = {m_fd, POLLIN, 0};
            const int ready = ::poll(&wait, 1, int(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            const ssize_t got = ::read(m_fd, at, bytes);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                return false;
            at += got;
            bytes -= size_t(got);
        }
        return true;
    }
    bool timedOut() const { return m_timedOut; }

private:
    int m_fd;
    Clock::time_point m_deadline;
    bool m_timedOut = false;
};

// Owns the child until it is reaped: every way out of read() ends it.
class Child
{
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            reap(true);
        }
    }
    pid_t& pid() { return m_pid; }

    // Waits for the child until @p deadline, then stops it; its wait status, or -1.
    int waitUntil(Clock::time_point deadline, bool* stopped)
    {
        *stopped = false;
        while (m_pid > 0) {
            if (reap(false))
                break;
            if (Clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                *stopped = true;
                reap(true);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return m_status;
    }

private:
    bool reap(bool block)
    {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0)
            return false;
        // ECHILD: someone else reaped it (SIGCHLD ignored); its status is lost.
        m_status = done == m_pid ? status : -1;
        m_pid = -1;
        return true;
    }

    pid_t m_pid = -1;
    int m_status = -1;
};

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int get() const { return m_fd; }
    int& ref() { return m_fd; }

private:
    int m_fd;
};

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 17);
}

QString memoryText(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

// Reads the grid the child wrote; false (with @p result untouched) when it is incomplete.
bool readResult(ChildOutput& in, qint64 fileBytes, const QString& sourceName,
                GridFile::Result* result)
{
    Header header = {};
    if (!in.read(&header, sizeof header) || std::memcmp(header.magic, magic, sizeof magic) != 0)
        return false;
    const std::uint64_t limit = NetcdfGridReader::valueLimit(fileBytes);
    if (header.messageBytes > longestText || header.xNameBytes > longestText ||
        header.yNameBytes > longestText || header.metadataBytes > 64 * longestText ||
        header.nx > limit || header.ny > limit || (header.ny > 0 && header.nx > limit / header.ny))
        return false;
    QByteArray message(qsizetype(header.messageBytes), '\0');
    QByteArray xName(qsizetype(header.xNameBytes), '\0');
    QByteArray yName(qsizetype(header.yNameBytes), '\0');
    QByteArray metadata(qsizetype(header.metadataBytes), '\0');
    if (!in.read(message.data(), size_t(message.size())) ||
        !in.read(xName.data(), size_t(xName.size())) ||
        !in.read(yName.data(), size_t(yName.size())) ||
        !in.read(metadata.data(), size_t(metadata.size())))
        return false;
    GridFile::Result read;
    read.layout = GridFile::Layout::NetCdf;
    if (header.error != std::int32_t(GridFile::Error::None)) {
        read.error = header.error == std::int32_t(GridFile::Error::Unreadable)
                         ? GridFile::Error::Unreadable
                         : GridFile::Error::BadContent;
        read.message = QString::fromUtf8(message);
        read.line = header.line;
        read.field = header.field;
        if (read.message.isEmpty())
            read.message = QStringLiteral("%1: the netCDF-4 reader gave no reason").arg(sourceName);
        *result = read;
        return true;
    }
    QVector<double> x(qsizetype(header.nx));
    QVector<double> y(qsizetype(header.ny));
    QVector<double> z(qsizetype(header.nx * header.ny));
    if (!in.read(x.data(), size_t(x.size()) * sizeof(double)) ||
        !in.read(y.data(), size_t(y.size()) * sizeof(double)) ||
        !in.read(z.data(), size_t(z.size()) * sizeof(double)))
        return false;
    read.grid = DataGrid(std::move(x), std::move(y), std::move(z));
    read.grid.setAxisNames(QString::fromUtf8(xName), QString::fromUtf8(yName));
    if (!GridMetadata::fromJson(metadata, &read.metadata))
        return false;
    *result = std::move(read);
    return true;
}

QString signalText(int signal)
{
    const char* name = sigabbrev_np(signal);
    const char* description = sigdescr_np(signal);
    if (!name || !description)
        return QStringLiteral("signal %1").arg(signal);
    return QStringLiteral("signal %1, SIG%2: %3")
        .arg(signal)
        .arg(QString::fromLatin1(name), QString::fromLatin1(description));
}

} // namespace

QString Hdf5ChildReader::helperPath()
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&Hdf5ChildReader::helperPath), &info) == 0 ||
        !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
           QStringLiteral("/tolmara/tolmara-read-hdf5");
}

GridFile::Result Hdf5ChildReader::read(QByteArray data, const QString& sourceName,
                                       const GridFile::Options& options)
{
    return read(std::move(data), sourceName, options, Limits());
}

GridFile::Result Hdf5ChildReader::read(QByteArray data, const QString& sourceName,
                                       const GridFile::Options& options, const Limits& limits)
{
    return readFrom(std::move(data), -1, 0, sourceName, options, limits);
}

GridFile::Result Hdf5ChildReader::readFile(int fileHandle, qint64 fileBytes,
                                           const QString& sourceName,
                                           const GridFile::Options& options)
{
    return readFrom(QByteArray(), fileHandle, fileBytes, sourceName, options, Limits());
}

GridFile::Result Hdf5ChildReader::readFrom(QByteArray data, int fileHandle, qint64 handleBytes,
                                           const QString& sourceName,
                                           const GridFile::Options& options, const Limits& limits)
{
    const QString helper = limits.helper.isEmpty() ? helperPath() : limits.helper;
    const QByteArray helperFile = QFile::encodeName(helper);
    if (helper.isEmpty() || ::access(helperFile.constData(), X_OK) != 0)
        return failure(sourceName, GridFile::Error::Unreadable,
                       QStringLiteral("cannot read netCDF-4 files: their reader %1 is missing")
                           .arg(helper.isEmpty() ? QStringLiteral("tolmara-read-hdf5") : helper));
    const bool onDisk = fileHandle >= 0;
    const qint64 fileBytes = onDisk ? handleBytes : data.size();
    // Large files may take longer and map more: the limits grow with the file.
    const int seconds = limits.seconds + int(fileBytes / Hdf5ChildReader::bytesPerExtraSecond);
    const qint64 memoryBytes = limits.memoryBytes + fileBytes;

    // A file on disk goes as itself; bytes in a memory file.
    Fd input(onDisk ? ::fcntl(fileHandle, F_DUPFD_CLOEXEC, 0)
                    : ::memfd_create("tolmara-netcdf4", MFD_CLOEXEC));
    if (input.get() < 0 ||
        (!onDisk && (!writeAll(input.get(), data.constData(), size_t(data.size())) ||
                     ::lseek(input.get(), 0, SEEK_SET) != 0)))
        return failure(sourceName, GridFile::Error::Unreadable,
                       QStringLiteral("cannot hand the file to the netCDF-4 reader: %1")
                           .arg(systemError(errno)));
    data = QByteArray(); // the memory file holds it now
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return failure(
            sourceName, GridFile::Error::Unreadable,
            QStringLiteral("cannot start the netCDF-4 reader: %1").arg(systemError(errno)));
    Fd output(pipeEnds[0]);
    Fd childEnd(pipeEnds[1]);
    // A wider pipe: a grid of many megabytes passes in fewer, larger writes.
    ::fcntl(output.get(), F_SETPIPE_SZ, 1 << 20);

    const std::vector<QByteArray> arguments = {
        helperFile,
        sourceName.toUtf8(),
        options.variable.toUtf8(),
        options.xDimension.toUtf8(),
        number(options.xAxis.first),
        number(options.xAxis.step),
        number(options.yAxis.first),
        number(options.yAxis.step),
        QByteArray::number(memoryBytes),
    };
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, childEnd.get(), 1);
    // Descriptors a caller left inheritable (Python's, say) stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    Child child;
    const int spawned = ::posix_spawn(&child.pid(), helperFile.constData(), &actions, &attributes,
                                      argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        child.pid() = -1;
        return failure(sourceName, GridFile::Error::Unreadable,
                       QStringLiteral("cannot start the netCDF-4 reader %1: %2")
                           .arg(helper, systemError(spawned)));
    }
    childEnd.close();
    input.close();

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    ChildOutput in(output.get(), deadline);
    GridFile::Result result;
    const bool complete = readResult(in, fileBytes, sourceName, &result);
    output.close();
    bool stopped = false;
    const int status =
        child.waitUntil(complete ? Clock::now() + std::chrono::seconds(1) : deadline, &stopped);
    if (complete)
        return result;
    const QString limitsText =
        QStringLiteral("(limits: %1 s, %2)").arg(seconds).arg(memoryText(memoryBytes));
    if (in.timedOut() || stopped)
        return failure(sourceName, GridFile::Error::BadContent,
                       QStringLiteral("the netCDF-4 reader took longer than %1 s, its time limit, "
                                      "and was stopped: the file is damaged or too large")
                           .arg(seconds));
    if (status >= 0 && WIFSIGNALED(status))
        return failure(sourceName, GridFile::Error::BadContent,
                       QStringLiteral("the netCDF-4 (HDF5) library crashed reading it (%1, "
                                      "within the reader's memory limit of %2): the file is "
                                      "damaged, or needs more memory")
                           .arg(signalText(WTERMSIG(status)), memoryText(memoryBytes)));
    return failure(sourceName, GridFile::Error::BadContent,
                   QStringLiteral("the netCDF-4 reader %1 ended without a result (%2) %3")
                       .arg(helper,
                            status >= 0 && WIFEXITED(status)
                                ? QStringLiteral("exit status %1").arg(WEXITSTATUS(status))
                                : QStringLiteral("its status is unknown"),
                            limitsText));
}

int Hdf5ChildReader::serve(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: tolmara-read-hdf5 SOURCE VARIABLE X-DIMENSION X-FIRST X-STEP Y-FIRST "
                    "Y-STEP MEMORY-BYTES\n"
                    "Reads the netCDF-4 file on standard input (a file that can be mapped) as a "
                    "grid and writes\nthe result to standard output, for the tolmara libraries, "
                    "which start it to keep a damaged\nfile's crash or hang out of their own "
                    "process. SOURCE names the file in messages.\n");
        return 0;
    }
    if (argc != 9) {
        std::fputs("tolmara-read-hdf5: wrong arguments (see --help)\n", stderr);
        return 64;
    }
    const qint64 memoryBytes = QByteArray(argv[8]).toLongLong();
#ifndef TOLMARA_ADDRESS_SANITIZER
    // (AddressSanitizer reserves terabytes of address space for its shadow memory, and
    // valgrind's own memory counts against the limit.)
    if (memoryBytes > 0 && !RUNNING_ON_VALGRIND) {
        const rlimit limit = {rlim_t(memoryBytes), rlim_t(memoryBytes)};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
    const QString source = QString::fromUtf8(argv[1]);
    GridFile::Options options;
    options.layout = GridFile::Layout::NetCdf;
    options.variable = QString::fromUtf8(argv[2]);
    options.xDimension = QString::fromUtf8(argv[3]);
    options.xAxis = {QByteArray(argv[4]).toDouble(), QByteArray(argv[5]).toDouble()};
    options.yAxis = {QByteArray(argv[6]).toDouble(), QByteArray(argv[7]).toDouble()};

    GridFile::Result result;
    try {
        struct stat file = {};
        if (::fstat(0, &file) != 0 || file.st_size <= 0) {
            result = failure(source, GridFile::Error::Unreadable,
                             QStringLiteral("the netCDF-4 reader got no file"));
        } else {
            // Read by the library from the file itself: no image of it in memory. Where it
            // cannot open it so, a private, writable image: the library may write to its
            // image, never to the file.
            bool opened = false;
            result =
                NetcdfGridReader::readInProcess(0, qint64(file.st_size), source, options, &opened);
            if (!opened) {
                void* mapped = ::mmap(nullptr, size_t(file.st_size), PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE, 0, 0);
                if (mapped == MAP_FAILED) {
                    result = failure(source, GridFile::Error::BadContent,
                                     QStringLiteral("the netCDF-4 reader cannot map the file: %1 "
                                                    "(within its memory limit of %2)")
                                         .arg(systemError(errno), memoryText(memoryBytes)));
                } else {
                    result = NetcdfGridReader::readInProcess(
                        QByteArray::fromRawData(static_cast<const char*>(mapped),
                                                qsizetype(file.st_size)),
                        source, options);
                }
            }
        }
        const NetcdfLibrary* netcdf = NetcdfLibrary::load();
        const QString noMemory =
            netcdf ? QString::fromUtf8(netcdf->nc_strerror(NC_ENOMEM)) : QString();
        if (!result.ok() && !noMemory.isEmpty() && result.message.contains(noMemory))
            result.message += QStringLiteral(" (more than %1, the memory limit of the netCDF-4 "
                                             "reader)")
                                  .arg(memoryText(memoryBytes));
    } catch (const std::bad_alloc&) {
        result = failure(source, GridFile::Error::BadContent,
                         QStringLiteral("reading it takes more than %1, the memory limit of the "
                                        "netCDF-4 reader")
                             .arg(memoryText(memoryBytes)));
    }
    const bool written = writeResult(1, result);
    // No exit handlers: the library's own might trip over what a damaged file left.
    std::fflush(stderr);
    ::_exit(written ? 0 : 74);
}
