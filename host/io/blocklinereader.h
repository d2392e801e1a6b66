#ifndef TOLMARA_BLOCKLINEREADER_H
#define TOLMARA_BLOCKLINEREADER_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

class QIODevice;

/**
 * Reads the lines of a text from a device in large blocks into one reused buffer,
 * without a copy per line.
 *
 * A line ends at LF, CR LF or a lone CR (old Mac files); a UTF-8 byte-order mark at
 * the start is dropped. A NUL byte anywhere is binary data: reading stops at the line
 * that holds it. A line longer than maxLineLength bytes stops reading too, so a stream
 * without line ends cannot take all memory. Line numbers are 64-bit.
 */
class TOLMARAIO_EXPORT BlockLineReader
{
public:
    static constexpr qsizetype blockSize = qsizetype(1) << 20;
    static constexpr qsizetype maxLineLength = qsizetype(64) << 20;

    enum class Status
    {
        Ok,
        Binary,      ///< a NUL byte; errorOffset() is its byte offset
        LineTooLong, ///< a line longer than maxLineLength
        ReadError,   ///< the device failed; errorString() says why
    };

    explicit BlockLineReader(QIODevice* device);

    /**
     * The first @p size bytes of the text (fewer when it is shorter), read ahead
     * without taking them.
     */
    QByteArray peek(qsizetype size);
    /**
     * Reads all that is left of the device after the last line taken, or its first
     * @p limit bytes (when not negative), into memory; the reader is done after it.
     * Returns false on a read error.
     */
    bool readAll(QByteArray* data, qint64 limit = -1);

    /**
     * The next line, without its line end, in [@p begin, @p end): valid until the next
     * call. False at the end of the text and on an error (see status()).
     */
    bool nextLine(const char** begin, const char** end);

    /**
     * The next whole lines, up to @p size bytes, as one span [@p begin, @p end) that
     * ends just after an LF: valid until the next call. The caller splits them into lines
     * as nextLine() does and reports them with tookLines(). False, taking nothing, when
     * there is no such span to give: at the end of the text, before a NUL byte, for a line
     * longer than @p size, and on an error; nextLine() then goes on from the same place.
     */
    bool nextLines(qsizetype size, const char** begin, const char** end);
    /**
     * Counts @p count lines taken through nextLines(), and the kinds of line end they
     * held.
     */
    void tookLines(qint64 count, bool sawCr, bool sawLf);

    /** The number of the line last returned, or of the line at fault. */
    qint64 lineNumber() const { return m_lineNumber; }
    Status status() const { return m_status; }
    /** The byte offset of the NUL byte (Status::Binary). */
    qint64 errorOffset() const { return m_errorOffset; }
    QString errorString() const { return m_errorString; }
    /** True once a lone CR has ended a line. */
    bool sawCrLineEnds() const { return m_sawCr; }
    /** True once LF (or CR LF) has ended a line. */
    bool sawLfLineEnds() const { return m_sawLf; }

private:
    bool fill();

    QIODevice* m_device;
    QByteArray m_buffer;
    qsizetype m_begin = 0;     ///< start of the bytes not yet taken
    qsizetype m_end = 0;       ///< end of the bytes read
    qsizetype m_nul = -1;      ///< position of the first NUL in the buffer, or -1
    qint64 m_bufferOffset = 0; ///< the byte offset in the text of m_buffer[0]
    qint64 m_lineNumber = 0;
    qint64 m_errorOffset = -1;
    bool m_atEnd = false;
    bool m_started = false;
    bool m_sawCr = false;
    bool m_sawLf = false;
    Status m_status = Status::Ok;
    QString m_errorString;
};

#endif
