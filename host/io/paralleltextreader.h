#ifndef TOLMARA_PARALLELTEXTREADER_H
#define TOLMARA_PARALLELTEXTREADER_H

#include "textgridreader.h"
#include "tolmaraio_export.h"

#include <QArrayDataPointer>

#include <memory>
#include <vector>

class BlockLineReader;

/**
 * Reads the rows of a text grid on several threads: takes the text in spans of whole
 * lines, splits each span at line ends into one part per thread, has each part read by
 * a reader of its own, and joins the parts in text order into the grid's reader: the
 * checks across parts in order, then each part's z values copied into the grid's z on
 * its own thread (so that the first touch of z's memory is shared out too). The
 * numbers, the line numbers and the messages are those of one thread reading it all.
 *
 * Memory: z, and the span with the z values of one span, kept within spanBudget bytes
 * together.
 */
class TOLMARAIO_EXPORT ParallelTextReader
{
public:
    /** The bytes of text and of its z values that one span may take together. */
    static constexpr qint64 spanBudget = qint64(24) << 20;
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
    static void copyPending(Part* part);
    bool readSpans(BlockLineReader& lines);
    bool readSpan(BlockLineReader& lines, const char* begin, const char* end);
    void makeRoom(qsizetype values);

    TextGridReader& m_reader;
    int m_threads;
    qint64 m_sizeHint;
    qint64 m_bytesRead = 0;
    std::vector<std::unique_ptr<Part>> m_parts;
    /** The grid's z values while the spans are read: filled without zeroing first. */
    QArrayDataPointer<double> m_values;
};

#endif
