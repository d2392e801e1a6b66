#ifndef TOLMARA_PARALLELTEXTREADER_H
#define TOLMARA_PARALLELTEXTREADER_H

#include "textgridreader.h"
#include "tolmaraio_export.h"

#include <QArrayDataPointer>

#include <memory>
#include <vector>

class BlockLineReader;

/**
 * Reads the rows of a text grid on one thread or several: takes the text in spans of
 * whole lines, splits each span at line ends into a few parts per thread, has each part
 * read by a reader of its own (on the first thread free) straight into its room in the
 * grid's z (so that the first touch of z's memory is shared out too), and joins the
 * parts in text order into the grid's reader: the checks across parts in order. The numbers, the
 * line numbers and the messages are those of one thread reading it all line by line.
 *
 * A mapped file's text comes in spans of mappedSpan bytes, a text read into a buffer in
 * spans of at most spanBudget bytes; each span is cut into parts of at most partBytes,
 * and each part is joined to those before it as soon as they are read, on whichever
 * thread finds it so, while the other threads read on.
 *
 * Memory: z, and the text of the parts being read (a mapped file's pages are given back
 * part by part) or of one span.
 */
class TOLMARAIO_EXPORT ParallelTextReader
{
public:
    /** The bytes of text that one span may take (its rows go straight into z). */
    static constexpr qint64 spanBudget = qint64(16) << 20;
    /**
     * The bytes of a mapped text that one span may take, on several threads: its pages
     * are given back part by part, and the room its parts are promised in z beyond their
     * rows is kept within roomMargin.
     */
    static constexpr qint64 mappedSpan = qint64(64) << 20;
    /**
     * The bytes of z that a span's parts may be promised beyond the rows its text
     * promises (touched in large pages, so resident while the span is read): half for a
     * quarter more rows (less where that would be more), half for two rows a part (fewer
     * parts where the rows are long).
     */
    static constexpr qint64 roomMargin = qint64(8) << 20;
    /** The parts a span is cut into for each thread, taken by the threads as they go. */
    static constexpr int partsPerThread = 4;
    /** A text smaller than this is read on one thread unless more are asked for. */
    static constexpr qint64 smallText = qint64(1) << 20;

    /**
     * @p reader: the grid's reader, which has read the first rows (readsInParts()).
     * @p sizeHint: the size of the whole text in bytes if known, or -1.
     */
    ParallelTextReader(TextGridReader& reader, int threads, qint64 sizeHint);
    ~ParallelTextReader();

    /**
     * Reads spans from @p lines for as long as it gives them (see
     * BlockLineReader::nextLines()); the lines left are for the caller to read one by one.
     * False once the text is found bad: the grid's reader holds the fault.
     */
    bool read(BlockLineReader& lines);

    /**
     * The cores this process may run on (its CPU affinity), at most 8: the default
     * number of threads.
     */
    static int defaultThreads();

    /** The bytes of text a part takes at most, where a span is cut into more parts. */
    static constexpr qint64 partBytes = qint64(1) << 20;

private:
    struct Part;
    struct Joins;
    enum class Joined
    {
        All,           ///< every part joined
        Stopped,       ///< the lines from the part that stopped the span are left to read
        Fault,         ///< the text is bad
        FirstOutOfRoom ///< the first part's rows outgrew their room: nothing joined
    };

    static void readPart(Part* part);
    static void giveBackPages(const char* from, const char* upTo);
    bool readSpans(BlockLineReader& lines);
    bool readSpan(BlockLineReader& lines, const char* begin, const char* end);
    Joined readParts(size_t count, BlockLineReader& lines, const char* begin, const char* end);
    void joinReady(Joins& joins, bool last);
    bool joinPart(Joins& joins, Part& part);
    void clearParts(size_t count);
    void makeRoom(qsizetype values);
    double rowsPerByteAt(const char* begin, const char* end) const;

    TextGridReader& m_reader;
    int m_threads;
    qint64 m_sizeHint;
    qint64 m_bytesRead = 0;
    qint64 m_rowsRead = 0; ///< the rows of the spans read
    std::vector<std::unique_ptr<Part>> m_parts;
    /** The grid's z values while the spans are read: filled without zeroing first. */
    QArrayDataPointer<double> m_values;
};

#endif
