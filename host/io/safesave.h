#ifndef TOLMARA_SAFESAVE_H
#define TOLMARA_SAFESAVE_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * Writes a file so that a failure never loses the old one.
 *
 * A regular file (or a new one) is written to a temporary file in the folder of the
 * file that ends up holding the data, checked at every write, flushed to the disk and
 * renamed over the old file only when all of it is there; on any failure the temporary
 * file is removed and the old file stays byte for byte as it was. A symbolic link is
 * followed: its final target is replaced and the link stays a link. Anything that is not
 * a regular file (a character device such as /dev/null, a FIFO, a terminal) is written
 * through, as a shell redirection would, and never replaced. A folder or a socket is
 * refused.
 *
 * Messages are the system's reason ("No space left on device", "Too many levels of
 * symbolic links", "Permission denied").
 */
class TOLMARAIO_EXPORT SafeSave
{
public:
    /** Writes @p data to @p fileName. False, with @p reason set, on any failure. */
    static bool write(const QString& fileName, const QByteArray& data, QString* reason);

    /**
     * True when @p fileName, followed through links, is the regular file that the open
     * descriptor @p fd writes to; saving over it would unlink what the descriptor holds.
     */
    static bool isSameRegularFile(const QString& fileName, int fd);
};

#endif
