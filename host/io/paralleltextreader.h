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
 * Memory: z, and the text of one span, at most spanBudget bytes.
 */
class TOLMARAIO_EXPORT ParallelTextReader
{
public:
    /** The bytes of text that one span may take (its rows go straight into z). */
    static constexpr qint64 spanBudget = qint64(16) << 20;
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

private:
    struct Part;

    static void readPart(Part* part);
    bool readSpans(BlockLineReader& lines);
    bool readSpan(BlockLineReader& lines, const char* begin, const char* end);
    bool readParts(size_t count, const char* begin, const char* end);
    void makeRoom(qsizetype values);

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
