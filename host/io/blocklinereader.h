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
 *
 * A regular file may be read through a mapping of it instead (mapFile()): no copy of
 * its bytes into the buffer, pages taken where they are read (by whichever thread reads
 * them) and given back behind the lines taken, so the resident set stays that of a
 * span or two.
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
    ~BlockLineReader();
    BlockLineReader(const BlockLineReader&) = delete;
    BlockLineReader& operator=(const BlockLineReader&) = delete;

    /**
     * Reads the rest of the text through a read-only mapping of the device's file, where
     * the device is a file opened on a regular file of at least mapMinimum bytes and
     * nothing but its first block has been read (peek() of up to blockSize bytes).
     * False, changing nothing, where it cannot: the lines then come through read() as
     * before. Standard input, pipes, FIFOs and devices are never mapped by the readers,
     * which call this only for a file they opened by name.
     */
    bool mapFile();
    /** True once the text is read through a mapping (mapFile()). */
    bool mapsFile() const { return m_map != nullptr; }
    /**
     * True once the mapped file turned out shorter than when it was mapped: another
     * program cut it short while it was read. The pages past its new end read as NUL
     * bytes (MappingFaults), so the reading has stopped at one.
     */
    bool cutShort() const;
    /** A smaller file is read through the buffer: a mapping would save nothing. */
    static constexpr qint64 mapMinimum = qint64(1) << 20;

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
     *
     * Where the file is mapped (mapsFile()), the span's bytes have not been looked at:
     * the caller looks for a NUL byte in them (on as many threads as it likes) and gives
     * a span that holds one back with giveBack(), before anything else is called.
     */
    bool nextLines(qsizetype size, const char** begin, const char** end);
    /**
     * Gives back the lines from @p begin on of the span that nextLines() returned (the
     * place just after an LF, or the span's start): they are not taken, and come from
     * the next call. @p nul: the first NUL byte in them, or null where none was found;
     * the lines up to a NUL byte come from nextLine().
     */
    void giveBack(const char* begin, const char* nul);
    /**
     * Notes that the pages of the mapping from the one that holds @p from up to the one
     * that holds @p upTo (that one not) were given back by the caller (madvise()
     * MADV_DONTNEED, on whatever thread read them), so they need not be again. Where
     * pages before @p from are still held, it notes nothing: they go with the rest.
     */
    void pagesGivenBack(const char* from, const char* upTo);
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
    const char* data() const { return m_map ? m_map : m_buffer.constData(); }
    void releaseTaken();
    void checkMapped();

    QIODevice* m_device;
    QByteArray m_buffer;
    const char* m_map = nullptr; ///< the mapped file, or null
    qint64 m_mapSize = 0;
    qsizetype m_checked = 0;   ///< bytes of the mapping looked at for a NUL byte (or handed out)
    qsizetype m_released = 0;  ///< bytes of the mapping whose pages were given back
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
