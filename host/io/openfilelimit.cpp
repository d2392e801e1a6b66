#include "openfilelimit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

bool OpenFileLimit::reached(QString* text)
{
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    if (errno == ENFILE) {
        *text = QStringLiteral("too many open files in the system (ENFILE)");
        return true;
    }
    if (errno != EMFILE)
        return false;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        *text = QStringLiteral("too many open files (the limit of this process is %1 open files; "
                               "ulimit -n raises it)")
                    .arg(qulonglong(limit.rlim_cur));
    else
        *text = QStringLiteral("too many open files");
    return true;
}
