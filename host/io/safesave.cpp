#include "safesave.h"

#include "filename.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Links followed at most, as the kernel does (MAXSYMLINKS).
constexpr int maxLinks = 40;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// The temporary files in the making, for the signal handler: it may only read what a
// plain store made visible, so each entry is a fixed buffer and a lock-free flag.
struct TemporaryEntry
{
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 a file to remove
    char path[4096];
};
constexpr int temporaryEntries = 16;
TemporaryEntry temporaries[temporaryEntries];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the flags");

int registerTemporary(const QByteArray& path)
{
    if (path.size() >= qsizetype(sizeof temporaries[0].path))
        return -1;
    for (int i = 0; i < temporaryEntries; ++i) {
        int expected = 0;
        if (!temporaries[i].state.compare_exchange_strong(expected, 1))
            continue;
        std::memcpy(temporaries[i].path, path.constData(), size_t(path.size()) + 1);
        temporaries[i].state.store(2);
        return i;
    }
    return -1; // more at once than the table holds: such a file is not removed on a signal
}

void unregisterTemporary(int slot)
{
    if (slot >= 0)
        temporaries[slot].state.store(0);
}

extern "C" void removeTemporariesAndDie(int signalNumber)
{
    const int saved = errno;
    for (TemporaryEntry& entry : temporaries) {
        if (entry.state.load() == 2)
            ::unlink(entry.path);
    }
    errno = saved;
    // SA_RESETHAND gave the signal its default action back: once this handler returns,
    // the signal raised here ends the process as it would have without us.
    ::raise(signalNumber);
}

// Blocks SIGTERM and SIGINT while a temporary file is made and entered in the table,
// so that none is made and not yet known to the handler.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
};

struct Failure
{
    int error = 0;
    QString text; ///< set for a refusal that is no system error
};

bool fail(Failure* failure, int error)
{
    failure->error = error;
    return false;
}

bool effectiveAccess(const QByteArray& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

// The kernel's protected-symlinks rule, for a link we follow ourselves: in a sticky
// folder that everyone may write to, a link is followed only when it belongs to the
// caller or to the folder's owner.
bool mayFollow(const QByteArray& link, const struct stat& linkStatus, Failure* failure)
{
    struct stat folder;
    if (::stat(folderOf(link).constData(), &folder) != 0)
        return fail(failure, errno);
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folder.st_uid)
        return true;
    failure->error = EACCES;
    failure->text = QStringLiteral("refusing to follow the symbolic link %1: it belongs to "
                                   "another user (uid %2) and lies in a sticky folder that "
                                   "everyone may write to")
                        .arg(FileName::shown(FileName::fromBytes(link)))
                        .arg(linkStatus.st_uid);
    return false;
}

// Follows @p path through symbolic links to the name that holds (or will hold) the data;
// a link to a file that does not exist yet gives the name the file will have.
bool followLinks(const QByteArray& path, QByteArray* target, struct stat* status, bool* exists,
                 Failure* failure)
{
    QByteArray current = path;
    for (int hops = 0; hops <= maxLinks; ++hops) {
        if (::lstat(current.constData(), status) != 0) {
            if (errno != ENOENT)
                return fail(failure, errno);
            *exists = false;
            *target = current;
            return true;
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            *target = current;
            return true;
        }
        if (!mayFollow(current, *status, failure))
            return false;
        QByteArray link(qsizetype(status->st_size > 0 ? status->st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return fail(failure, errno);
        if (length >= link.size()) { // the link changed while it was read; read again
            --hops;
            status->st_size = length * 2;
            continue;
        }
        link.truncate(length);
        current = link.startsWith('/') ? link : folderOf(current) + '/' + link;
    }
    return fail(failure, ELOOP);
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) { // no progress and no reason: call it a full disk
            errno = ENOSPC;
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

// Writes through a node that is not a regular file, as "> node" in a shell would.
bool writeThrough(const QByteArray& path, const QByteArray& data, int* error)
{
    int fd;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const bool written = writeAll(fd, data);
    *error = errno;
    if (::close(fd) != 0 && written) {
        *error = errno;
        return false;
    }
    return written;
}

struct Plan
{
    QByteArray target;
    bool writeThrough = false;
    bool exists = false;
    struct stat status;
};

// Where the data of @p path goes, and whether it can go there.
bool planFor(const QByteArray& path, Plan* plan, Failure* failure)
{
    if (path.isEmpty())
        return fail(failure, ENOENT);
    if (!followLinks(path, &plan->target, &plan->status, &plan->exists, failure))
        return false;
    // What the name finally stands for. Nodes that are no regular file are written
    // through by their own name, which also serves the kernel's own links such as
    // /dev/stdout to a pipe.
    struct stat named;
    if (::stat(path.constData(), &named) == 0) {
        if (S_ISDIR(named.st_mode))
            return fail(failure, EISDIR);
        if (!S_ISREG(named.st_mode)) {
            plan->writeThrough = true;
            plan->target = path;
            return true;
        }
    } else if (errno != ENOENT) {
        return fail(failure, errno);
    }
    if (plan->exists) {
        if (!S_ISREG(plan->status.st_mode)) // it changed since it was looked at
            return fail(failure, EBUSY);
        // Renaming needs only the folder's permission; the file's own must hold too.
        if (!effectiveAccess(plan->target, W_OK))
            return fail(failure, errno);
    }
    if (!effectiveAccess(folderOf(plan->target), W_OK | X_OK))
        return fail(failure, errno);
    return true;
}

QString reasonOf(const Failure& failure)
{
    return failure.text.isEmpty() ? systemReason(failure.error) : failure.text;
}

} // namespace

SafeSave::SafeSave(const QString& fileName) : m_path(FileName::toBytes(fileName)) {}

SafeSave::~SafeSave()
{
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    unregisterTemporary(m_slot);
}

bool SafeSave::check(QString* reason) const
{
    Plan plan;
    Failure failure;
    if (planFor(m_path, &plan, &failure))
        return true;
    if (reason)
        *reason = reasonOf(failure);
    return false;
}

bool SafeSave::prepare(const QByteArray& data, QString* reason)
{
    Plan plan;
    Failure failure;
    const auto failed = [&](int error) {
        if (!m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
        m_temporary.clear();
        unregisterTemporary(m_slot);
        m_slot = -1;
        if (reason)
            *reason = error ? systemReason(error) : reasonOf(failure);
        return false;
    };
    if (!m_temporary.isEmpty())
        return failed(EBUSY);
    if (!planFor(m_path, &plan, &failure))
        return failed(0);
    m_target = plan.target;
    m_writeThrough = plan.writeThrough;
    if (m_writeThrough) {
        if (!effectiveAccess(m_target, W_OK))
            return failed(errno);
        m_through = data;
        return true;
    }

    mode_t mode = 0;
    if (plan.exists) {
        mode = plan.status.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const qsizetype slash = m_target.lastIndexOf('/');
    // Hidden, and short enough for any file system's name limit.
    QByteArray name = folderOf(m_target) + "/." + m_target.mid(slash + 1).left(200) + ".XXXXXX";
    int fd = -1;
    {
        const SignalsHeld held;
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            m_temporary = name;
            m_slot = registerTemporary(name);
        }
    }
    if (fd < 0)
        return failed(errno);
    bool ok = writeAll(fd, data);
    if (ok && ::fchmod(fd, mode) != 0)
        ok = false;
    if (ok && plan.exists && ::geteuid() == 0) {
        // Keep the owner of a file that root saves over; failure is no reason to stop.
        [[maybe_unused]] const int ignored = ::fchown(fd, plan.status.st_uid, plan.status.st_gid);
    }
    // A file system that cannot sync (EINVAL) has nothing more to write.
    if (ok && ::fsync(fd) != 0 && errno != EINVAL)
        ok = false;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok)
        return failed(error);
    return true;
}

bool SafeSave::commit(QString* reason)
{
    int error = 0;
    const auto failed = [&]() {
        if (reason)
            *reason = systemReason(error);
        return false;
    };
    if (m_writeThrough) {
        m_writeThrough = false;
        const QByteArray data = std::exchange(m_through, QByteArray());
        if (!writeThrough(m_target, data, &error))
            return failed();
        return true;
    }
    if (m_temporary.isEmpty()) {
        error = EINVAL; // nothing prepared
        return failed();
    }
    if (::rename(m_temporary.constData(), m_target.constData()) != 0) {
        error = errno;
        ::unlink(m_temporary.constData());
        m_temporary.clear();
        unregisterTemporary(std::exchange(m_slot, -1));
        return failed();
    }
    m_temporary.clear();
    unregisterTemporary(std::exchange(m_slot, -1));
    // Make the rename itself last; a folder that cannot be synced is not an error.
    const int dirFd = ::open(folderOf(m_target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool SafeSave::write(const QString& fileName, const QByteArray& data, QString* reason)
{
    SafeSave save(fileName);
    return save.prepare(data, reason) && save.commit(reason);
}

bool SafeSave::isSameRegularFile(const QString& fileName, int fd)
{
    struct stat open;
    struct stat named;
    if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode))
        return false;
    if (::stat(FileName::toBytes(fileName).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void SafeSave::removeTemporariesOnSignals()
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        struct sigaction old;
        if (::sigaction(signalNumber, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
            (old.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signalNumber, &action, nullptr);
    }
}
