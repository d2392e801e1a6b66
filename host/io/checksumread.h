#ifndef TOLMARA_CHECKSUMREAD_H
#define TOLMARA_CHECKSUMREAD_H

#include "gridfile.h"
#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * Reads a grid file as GridFile::read() does and computes the SHA-256 of the file's
 * bytes beside the reading: every block the reader takes is handed to a thread of its
 * own that hashes it (through libcrypto, which uses the processor's SHA instructions
 * where it has them, loaded by CryptoLibrary the first time a file is hashed); what the reader
 * leaves unread (a NetCDF file's bytes past its variables) is then read for the hash alone. No byte
 * of the file is read twice.
 */
class TOLMARAIO_EXPORT ChecksumRead
{
public:
    struct Outcome
    {
        GridFile::Result result;
        /** The SHA-256 of the whole file, 64 lower-case hex digits; empty on failure. */
        QByteArray sha256;
        /** The bytes hashed. */
        qint64 bytes = 0;
        /** Why there is no checksum (the file could not be read to its end). */
        QString error;
    };

    static Outcome read(const QString& fileName, const GridFile::Options& options);
    /** The SHA-256 of @p data, as hex digits (documents, tests). */
    static QByteArray sha256(const QByteArray& data);
};

#endif
