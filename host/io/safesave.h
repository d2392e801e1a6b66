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
 * Links are followed by the kernel's protected-symlinks rule: a link in a sticky
 * folder that everyone may write to (/tmp) is followed only when it belongs to the
 * caller or to the folder's owner, so nobody can plant a link there that makes root
 * replace a file of root's.
 *
 * Names are file names as FileName holds them, so every byte reaches the file system
 * as given. Messages are the system's reason ("No space left on device", "Too many
 * levels of symbolic links", "Permission denied") or say which link was refused.
 *
 * Several outputs that must all be written or none: make one SafeSave per file, call
 * prepare() on each (every temporary file is then complete), and commit() each only
 * when all prepared. An object destroyed before commit() removes its temporary file.
 */
class TOLMARAIO_EXPORT SafeSave
{
public:
    explicit SafeSave(const QString& fileName);
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    /**
     * Checks that the file can be written where it would go (links followed, the folder
     * there, a regular file writable), without writing anything. False, with @p reason
     * set, when it cannot.
     */
    bool check(QString* reason) const;
    /**
     * Writes @p data to a temporary file beside the file (for a node that is no regular
     * file: keeps it to write through on commit()). False, with @p reason set, on any
     * failure; nothing is left behind then.
     */
    bool prepare(const QByteArray& data, QString* reason);
    /** Renames the prepared temporary file over the file, or writes through. */
    bool commit(QString* reason);

    /** Writes @p data to @p fileName: prepare() and commit(). */
    static bool write(const QString& fileName, const QByteArray& data, QString* reason);

    /**
     * True when @p fileName, followed through links, is the regular file that the open
     * descriptor @p fd writes to; saving over it would unlink what the descriptor holds.
     */
    static bool isSameRegularFile(const QString& fileName, int fd);

    /**
     * From now on SIGTERM and SIGINT, where their action is still the default one, first
     * remove every temporary file a SafeSave holds at that moment and then end the
     * process as the signal does, so an interrupted save (a batch job's time limit)
     * leaves the old file and no hidden temporary one.
     */
    static void removeTemporariesOnSignals();

private:
    QByteArray m_path;      ///< the name as given, in bytes
    QByteArray m_target;    ///< what the data replaces: the name links lead to
    QByteArray m_temporary; ///< the prepared temporary file, or empty
    QByteArray m_through;   ///< the data to write through a node that is no regular file
    bool m_writeThrough = false;
    int m_slot = -1; ///< the temporary file's entry for the signal handler
};

#endif
