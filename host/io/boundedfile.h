#ifndef TOLMARA_BOUNDEDFILE_H
#define TOLMARA_BOUNDEDFILE_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * Reads a whole file, or as much of it as a reader may need to refuse it: no more than
 * a size limit and one byte, and nothing past the first block that holds a NUL byte (no
 * text file holds one). So /dev/zero or an endless pipe is read for milliseconds, not
 * until memory runs out.
 */
class TOLMARAIO_EXPORT BoundedFile
{
public:
    struct Result
    {
        /** The bytes read. */
        QByteArray data;
        /** The file could not be opened or read; message says why. */
        bool unreadable = false;
        /** More than the limit is there; data holds the limit and one byte. */
        bool tooLarge = false;
        /** "FILE: cannot open: REASON" or "FILE: cannot read: REASON" when unreadable. */
        QString message;
        /** The same without the file: "cannot open: REASON". */
        QString reason;
    };

    /** Reads @p fileName, at most @p limit bytes and one more. */
    static Result read(const QString& fileName, qint64 limit);
};

#endif
