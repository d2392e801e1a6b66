#ifndef TOLMARA_FILENAME_H
#define TOLMARA_FILENAME_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

/**
 * File names as the bytes the file system holds, carried in a QString.
 *
 * A name is UTF-8 where it is valid UTF-8; each byte that is not part of a valid UTF-8
 * sequence is held as the lone surrogate U+DC80 + (byte - 0x80), as Python's
 * os.fsdecode() holds it ("surrogateescape"). So every name, a Latin-1 "M\xe4rz.txt"
 * too, goes from the command line, a dialog or Python to the file system and back
 * byte for byte, while names in UTF-8 are the plain text they always were.
 * QFile::encodeName() and QCoreApplication::arguments() would put U+FFFD in place of
 * such a byte, and then name another file.
 */
class TOLMARAIO_EXPORT FileName
{
public:
    /** The name for the bytes @p bytes. */
    static QString fromBytes(const QByteArray& bytes);
    /** The bytes of @p name; the inverse of fromBytes(). */
    static QByteArray toBytes(const QString& name);
    /** The program's arguments, each by fromBytes(), the program name first. */
    static QStringList arguments(int argc, const char* const* argv);
    /** @p text with every escaped byte as U+FFFD, as Qt decodes bytes that are no UTF-8. */
    static QString asText(const QString& text);
    /**
     * @p name with every escaped byte shown as "\xHH" and nothing else changed: for
     * output formats that escape the rest themselves.
     */
    static QString withBytesShown(const QString& name);
    /**
     * @p name for a one-line message: control characters and backslashes escaped as
     * EscapedText does, each byte that is no UTF-8 as "\xHH".
     */
    static QString shown(const QString& name);
    /**
     * Opens @p name for reading into @p file, by its bytes; false with errno set when it
     * cannot be opened. @p file owns the descriptor afterwards.
     */
    static bool openForReading(QFile& file, const QString& name,
                               QIODevice::OpenMode mode = QIODevice::ReadOnly);
    /**
     * The name a file dialog means by @p name. Qt's dialogs list a folder through
     * QFile::decodeName(), which turns each byte that is no UTF-8 into U+FFFD; a part of
     * @p name holding U+FFFD that names nothing is matched against the folder's entries
     * so decoded, and replaced by the one entry that matches. Any other name is returned
     * as it is.
     */
    static QString fromDialog(const QString& name);
    /** The byte a character of a name stands for, or -1 for a character of text. */
    static int escapedByte(QChar c);
};

#endif
