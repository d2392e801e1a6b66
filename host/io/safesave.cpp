#include "safesave.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Follows @p path through symbolic links to the name that holds (or will hold) the data;
// a link to a file that does not exist yet gives the name the file will have. False
// with errno set when a link cannot be read or they loop.
bool followLinks(const QByteArray& path, QByteArray* target, struct stat* status, bool* exists)
{
    QByteArray current = path;
    for (int hops = 0; hops <= maxLinks; ++hops) {
        if (::lstat(current.constData(), status) != 0) {
            if (errno != ENOENT)
                return false;
            *exists = false;
            *target = current;
            return true;
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            *target = current;
            return true;
        }
        QByteArray link(qsizetype(status->st_size > 0 ? status->st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return false;
        if (length >= link.size()) { // the link changed while it was read; read again
            --hops;
            status->st_size = length * 2;
            continue;
        }
        link.truncate(length);
        current = link.startsWith('/') ? link : folderOf(current) + '/' + link;
    }
    errno = ELOOP;
    return false;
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

// Writes a temporary file beside @p target and renames it over @p target.
bool replaceAtomically(const QByteArray& target, const QByteArray& data, mode_t mode,
                       const struct stat* old, int* error)
{
    const QByteArray folder = folderOf(target);
    const qsizetype slash = target.lastIndexOf('/');
    // Hidden, and short enough for any file system's name limit.
    QByteArray name = folder + "/." + target.mid(slash + 1).left(200) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    bool ok = writeAll(fd, data);
    if (ok && ::fchmod(fd, mode) != 0)
        ok = false;
    if (ok && old && ::geteuid() == 0) {
        // Keep the owner of a file that root saves over; failure is no reason to stop.
        [[maybe_unused]] const int ignored = ::fchown(fd, old->st_uid, old->st_gid);
    }
    // A file system that cannot sync (EINVAL) has nothing more to write.
    if (ok && ::fsync(fd) != 0 && errno != EINVAL)
        ok = false;
    *error = errno;
    if (::close(fd) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    if (ok && ::rename(name.constData(), target.constData()) != 0) {
        *error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(name.constData());
        return false;
    }
    // Make the rename itself last; a folder that cannot be synced is not an error.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

bool SafeSave::write(const QString& fileName, const QByteArray& data, QString* reason)
{
    const auto fail = [reason](int error) {
        if (reason)
            *reason = systemReason(error);
        return false;
    };
    if (fileName.isEmpty())
        return fail(ENOENT);
    const QByteArray path = QFile::encodeName(fileName);
    int error = 0;
    // What the name finally stands for. Nodes that are no regular file are written
    // through by their own name, which also serves the kernel's own links such as
    // /dev/stdout to a pipe.
    struct stat status;
    if (::stat(path.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(status.st_mode)) {
            if (!writeThrough(path, data, &error))
                return fail(error);
            return true;
        }
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    QByteArray target;
    bool exists = false;
    if (!followLinks(path, &target, &status, &exists))
        return fail(errno);
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (!replaceAtomically(target, data, 0666 & ~mask, nullptr, &error))
            return fail(error);
        return true;
    }
    if (!S_ISREG(status.st_mode)) // it changed since it was looked at
        return fail(EBUSY);
    // Renaming needs only the folder's permission; the file's own must hold too.
    if (::access(target.constData(), W_OK) != 0)
        return fail(errno);
    if (!replaceAtomically(target, data, status.st_mode & 07777, &status, &error))
        return fail(error);
    return true;
}

bool SafeSave::isSameRegularFile(const QString& fileName, int fd)
{
    struct stat open;
    struct stat named;
    if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode))
        return false;
    if (::stat(QFile::encodeName(fileName).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
