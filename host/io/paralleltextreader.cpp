#include "paralleltextreader.h"

#include "blocklinereader.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

struct ParallelTextReader::Part
{
    std::unique_ptr<TextGridReader> reader;
    const char* begin = nullptr;
    const char* end = nullptr;
    qint64 firstLine = 0; ///< the number of the line before the part's first
    qint64 lines = 0;
    bool sawCr = false;
    bool sawLf = false;
    bool failed = false;
};

namespace {

// The line ends of [begin, end) as BlockLineReader takes them: LF, CR LF, a lone CR.
qint64 countLines(const char* p, const char* end)
{
    qint64 count = 0;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q))));
         ++q)
        ++count;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', size_t(end - q))));
         ++q) {
        if (q + 1 == end || q[1] != '\n')
            ++count;
    }
    return count;
}

// Runs @p task for every part, the first on this thread.
template <typename Parts, typename Task> void forEachPart(Parts& parts, size_t count, Task task)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (size_t i = 1; i < count; ++i)
        threads.emplace_back(task, parts[i].get());
    task(parts[0].get());
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

// Reads the lines of one part, stopping at the first that the part's reader refuses.
void ParallelTextReader::readPart(Part* part)
{
    const char* p = part->begin;
    const char* end = part->end;
    qint64 line = part->firstLine;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
        const char* lineEnd = stop;
        const char* next = lf ? lf + 1 : end;
        if (cr) {
            lineEnd = cr;
            if (cr + 1 == lf) {
                part->sawLf = true;
            } else {
                next = cr + 1;
                part->sawCr = true;
            }
        } else if (lf) {
            part->sawLf = true;
        }
        if (!part->reader->addLine(p, lineEnd, ++line)) {
            part->failed = true;
            return;
        }
        p = next;
    }
}

ParallelTextReader::ParallelTextReader(TextGridReader& reader, int threads, qint64 sizeHint)
    : m_reader(reader), m_threads(std::clamp(threads, 1, 64)), m_sizeHint(sizeHint)
{
}

ParallelTextReader::~ParallelTextReader() = default;

int ParallelTextReader::defaultThreads()
{
    int cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores <= 0)
        cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 8);
}

bool ParallelTextReader::read(BlockLineReader& lines)
{
    // The span and its z values within the budget: a number of B bytes is 8 bytes of z,
    // in the part's reader first.
    for (;;) {
        const qint64 bytesPerValue =
            m_bytesRead > 0 && m_reader.valueCount() > 0
                ? std::max<qint64>(2, m_bytesRead / std::max<qint64>(1, m_reader.valueCount()))
                : 2;
        qint64 span = spanBudget * bytesPerValue / (bytesPerValue + qint64(sizeof(double)));
        span = std::clamp<qint64>(span, qint64(64) << 10, qint64(m_threads) << 20);
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!lines.nextLines(qsizetype(span), &begin, &end))
            return true;
        if (!readSpan(lines, begin, end))
            return false;
    }
}

bool ParallelTextReader::readSpan(BlockLineReader& lines, const char* begin, const char* end)
{
    // One part per thread, each ending just after an LF.
    const qint64 size = end - begin;
    size_t count = 0;
    const char* from = begin;
    for (int i = 0; i < m_threads && from < end; ++i) {
        const char* cut = begin + size * (i + 1) / m_threads;
        if (cut < from)
            cut = from;
        if (i + 1 == m_threads || cut >= end) {
            cut = end;
        } else {
            const void* lf = std::memchr(cut > begin ? cut - 1 : cut, '\n', size_t(end - cut + 1));
            cut = lf ? static_cast<const char*>(lf) + 1 : end;
        }
        if (count == m_parts.size()) {
            m_parts.push_back(std::make_unique<Part>());
            m_parts.back()->reader = m_reader.partReader();
        }
        Part& part = *m_parts[count++];
        part.begin = from;
        part.end = cut;
        part.sawCr = part.sawLf = part.failed = false;
        from = cut;
    }

    // The lines of each part, for the numbers of their first lines.
    forEachPart(m_parts, count,
                [](Part* part) { part->lines = countLines(part->begin, part->end); });
    qint64 line = lines.lineNumber();
    for (size_t i = 0; i < count; ++i) {
        m_parts[i]->firstLine = line;
        line += m_parts[i]->lines;
    }
    forEachPart(m_parts, count, readPart);

    m_bytesRead += size;
    const qint64 bytesLeft = m_sizeHint > 0 ? std::max<qint64>(0, m_sizeHint - m_bytesRead) : 0;
    bool sawCr = false;
    bool sawLf = false;
    qint64 taken = 0;
    for (size_t i = 0; i < count; ++i) {
        Part& part = *m_parts[i];
        sawCr = sawCr || part.sawCr;
        sawLf = sawLf || part.sawLf;
        // A tenth more than the rows so far say, as for the first row.
        const qint64 valuesLeft = qint64(double(bytesLeft) * double(m_reader.valueCount() + 1) /
                                         double(m_bytesRead) * 1.1);
        if (!m_reader.appendPart(*part.reader, valuesLeft)) {
            lines.tookLines(part.reader->fault().line - lines.lineNumber(), sawCr, sawLf);
            return false;
        }
        taken += part.lines;
    }
    lines.tookLines(taken, sawCr, sawLf);
    return true;
}
