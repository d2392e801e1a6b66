#include "paralleltextreader.h"

#include "blocklinereader.h"
#include "readerthreads.h"

#include <sched.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

struct ParallelTextReader::Part
{
    std::unique_ptr<TextGridReader> reader;
    const char* begin = nullptr;
    const char* end = nullptr;
    qint64 firstLine = 0; ///< the number of the line before the part's first
    qint64 lines = 0;
    const char* nul = nullptr; ///< the part's first NUL byte, where the span is unchecked
    bool anyCr = false;
    bool sawCr = false;
    bool sawLf = false;
    bool failed = false;
    qsizetype offset = 0; ///< where the part's z values go, from the span's first
    /** Where the part's z values of the span before go, while they wait to be copied. */
    double* pending = nullptr;
};

namespace {

// The line ends of [p, end) as BlockLineReader takes them (LF, CR LF, a lone CR), in one
// pass over the bytes: @p anyCr says whether a CR is there at all; with @p findNul set,
// @p nul gets the first NUL byte (the count then stops there and means nothing).
qint64 scanPart(const char* p, const char* end, bool findNul, bool* anyCr, const char** nul)
{
    qint64 count = 0;
    bool cr = false;
    *nul = nullptr;
#ifdef __SSE2__
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i zeros = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lfs)));
        const unsigned crMask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs)));
        if (findNul) {
            const unsigned zero = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zeros)));
            if (zero) {
                *nul = p + __builtin_ctz(zero);
                *anyCr = cr;
                return count;
            }
        }
        count += __builtin_popcount(lf);
        if (crMask) {
            cr = true;
            // A CR is a line end of its own unless an LF follows it; one at the very end
            // is one.
            unsigned nextLf = lf >> 1;
            if (end - p > 16 && p[16] == '\n')
                nextLf |= 1u << 15;
            count += __builtin_popcount(crMask & ~nextLf);
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n') {
            ++count;
        } else if (*p == '\r') {
            cr = true;
            if (p + 1 == end || p[1] != '\n')
                ++count;
        } else if (*p == 0 && findNul) {
            *nul = p;
            break;
        }
    }
    *anyCr = cr;
    return count;
}

// The kinds of line end of the first @p lines lines of [p, end), as BlockLineReader
// takes them.
void lineEnds(const char* p, const char* end, qint64 lines, bool* sawCr, bool* sawLf)
{
    for (qint64 line = 0; line < lines && p < end; ++line) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
        if (cr && cr + 1 != lf) {
            *sawCr = true;
            p = cr + 1;
            continue;
        }
        if (lf)
            *sawLf = true;
        p = lf ? lf + 1 : end;
    }
}

// Room for @p capacity values, none of them written; std::bad_alloc as for a vector.
QArrayDataPointer<double> allocateValues(qsizetype capacity)
{
    QArrayDataPointer<double> values(QTypedArrayData<double>::allocate(capacity));
    if (capacity > 0 && !values.data())
        throw std::bad_alloc();
    return values;
}

// Runs @p task for every part, the first on this thread, and passes on the first
// exception a part threw (std::bad_alloc) once every thread is done. A thread that
// cannot be started leaves its part to this thread.
template <typename Parts, typename Task> void forEachPart(Parts& parts, size_t count, Task task)
{
    std::vector<std::exception_ptr> errors(count);
    ReaderThreads::run(count, [&](size_t i) {
        try {
            task(parts[i].get());
        } catch (...) {
            errors[i] = std::current_exception();
        }
    });
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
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
        // A part without a CR (most files) need not look for one in every line.
        const char* cr = part->anyCr
                             ? static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)))
                             : nullptr;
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
    {
        const QVector<double> start = m_reader.takeValues();
        m_values = allocateValues(std::max(start.capacity(), start.size()));
        TextGridReader::adviseLargePages(m_values.data(), m_values.constAllocatedCapacity());
        std::copy_n(start.constData(), start.size(), m_values.data());
        m_values.size = start.size();
    }
    const bool ok = readSpans(lines);
    if (!m_parts.empty())
        forEachPart(m_parts, m_parts.size(), copyPending);
    m_reader.putValues(QVector<double>(std::move(m_values)));
    return ok;
}

// Copies the part's z values of the span before into z, on the part's own thread (so
// that the first touch of z's memory is shared out too), and empties the part.
void ParallelTextReader::copyPending(Part* part)
{
    if (!part->pending)
        return;
    const TextGridReader& reader = *part->reader;
    std::copy_n(reader.values().constData(), reader.rowCount() * reader.rowWidth(), part->pending);
    part->reader->clearPart();
    part->pending = nullptr;
}

bool ParallelTextReader::readSpans(BlockLineReader& lines)
{
    for (;;) {
        // The span and its z values within the budget: a number of B bytes is 8 bytes of
        // z, in the part's reader first.
        const qint64 bytesPerValue =
            m_bytesRead > 0 && m_values.size > 0
                ? std::max<qint64>(2, m_bytesRead / std::max<qint64>(1, m_values.size))
                : 2;
        qint64 span = spanBudget * bytesPerValue / (bytesPerValue + qint64(sizeof(double)));
        span = std::clamp<qint64>(span, qint64(64) << 10, qint64(m_threads) << 22);
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!lines.nextLines(qsizetype(span), &begin, &end))
            return true;
        if (!readSpan(lines, begin, end))
            return false;
    }
}

// Room for @p values more z values; a copy only when the first guess was short.
void ParallelTextReader::makeRoom(qsizetype values)
{
    const qsizetype needed = m_values.size + values;
    if (needed <= m_values.constAllocatedCapacity())
        return;
    // A tenth more than the rows so far say are left, as for the first row.
    const qint64 bytesLeft = m_sizeHint > 0 ? std::max<qint64>(0, m_sizeHint - m_bytesRead) : 0;
    const qint64 guess =
        qint64(double(bytesLeft) * double(needed) / double(std::max<qint64>(1, m_bytesRead)) * 1.1);
    const qsizetype capacity = std::max(needed + qsizetype(guess), needed + needed / 2);
    QArrayDataPointer<double> larger = allocateValues(capacity);
    TextGridReader::adviseLargePages(larger.data(), capacity);
    std::copy_n(m_values.data(), m_values.size, larger.data());
    larger.size = m_values.size;
    m_values.swap(larger);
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

    // The lines of each part, for the numbers of their first lines; where the file is
    // mapped, each part's thread is the first to touch its pages, and looks for a NUL
    // byte there.
    // The z values of the span before are copied in the same pass.
    const bool unchecked = lines.mapsFile();
    for (size_t i = count; i < m_parts.size(); ++i)
        m_parts[i]->begin = m_parts[i]->end = nullptr;
    forEachPart(m_parts, m_parts.size(), [unchecked](Part* part) {
        copyPending(part);
        part->nul = nullptr;
        part->lines =
            part->begin ? scanPart(part->begin, part->end, unchecked, &part->anyCr, &part->nul) : 0;
    });
    for (size_t i = 0; i < count; ++i) {
        if (m_parts[i]->nul) {
            // Binary data: the lines up to it are read one by one, as where nothing is
            // mapped.
            lines.giveBack(begin, m_parts[i]->nul);
            return true;
        }
    }
    qint64 line = lines.lineNumber();
    for (size_t i = 0; i < count; ++i) {
        m_parts[i]->firstLine = line;
        line += m_parts[i]->lines;
    }
    forEachPart(m_parts, count, readPart);
    m_bytesRead += size;

    // In text order: the checks across parts, and each part's place in z.
    bool sawCr = false;
    bool sawLf = false;
    qint64 taken = 0;
    qsizetype values = 0;
    for (size_t i = 0; i < count; ++i) {
        Part& part = *m_parts[i];
        if (!m_reader.appendRows(*part.reader)) {
            // The line ends up to the line at fault, as one thread would have seen them.
            const qint64 faultLine = m_reader.fault().line;
            lineEnds(part.begin, part.end, faultLine - part.firstLine, &sawCr, &sawLf);
            lines.tookLines(faultLine - lines.lineNumber(), sawCr, sawLf);
            return false;
        }
        sawCr = sawCr || part.sawCr;
        sawLf = sawLf || part.sawLf;
        part.offset = values;
        values += part.reader->rowCount() * part.reader->rowWidth();
        taken += part.lines;
    }
    // Each part's z values go into z with the next span's first pass, or at the end.
    makeRoom(values);
    double* z = m_values.data() + m_values.size;
    for (size_t i = 0; i < count; ++i)
        m_parts[i]->pending = z + m_parts[i]->offset;
    m_values.size += values;
    lines.tookLines(taken, sawCr, sawLf);
    return true;
}
