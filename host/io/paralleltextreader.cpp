#include "paralleltextreader.h"

#include "blocklinereader.h"
#include "readerthreads.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

struct ParallelTextReader::Part
{
    std::unique_ptr<TextGridReader> reader;
    const char* from = nullptr; ///< where the span was cut for the part: its lines start after
    const char* to = nullptr;   ///< where the span was cut for the next part
    const char* begin = nullptr;
    const char* end = nullptr;
    qint64 firstLine = 0;       ///< the number of the line before the part's first
    const char* next = nullptr; ///< where the part's reading stopped: its end, unless not done
    qint64 lastLine = 0;        ///< the number of the last line taken
    const char* nul = nullptr;  ///< the part's first NUL byte, where the reading stopped
    bool sawCr = false;
    bool sawLf = false;
    bool failed = false;
    bool givesBack = false;        ///< gives back the mapped pages of its text once read
    qsizetype offset = 0;          ///< where the part's room in z starts, from the span's first
    qsizetype inRoom = 0;          ///< the z values written there; those past it are the reader's
    std::atomic<bool> done{false}; ///< read, and ready to be joined
};

// The joins of one span's parts, in text order, while they are read.
struct ParallelTextReader::Joins
{
    enum class Stop
    {
        None,
        Fault,    ///< the part's rows hold a fault, or repeat a y value before them
        Nul,      ///< the part holds a NUL byte
        OutOfRoom ///< the part's rows outgrew their room
    };

    std::mutex lock;               ///< held by the thread joining
    std::atomic<size_t> next{0};   ///< the first part not joined
    std::atomic<bool> stop{false}; ///< the parts after the one that stopped are not read
    Stop why = Stop::None;
    size_t count = 0;
    double* z = nullptr;  ///< the room of the span's first z value
    qsizetype values = 0; ///< the z values joined
    qint64 line = 0;      ///< the number of the last line joined
    qint64 taken = 0;     ///< the lines joined
    bool sawCr = false;
    bool sawLf = false;
    const char* begin = nullptr; ///< the span
    const char* end = nullptr;
};

namespace {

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

// Where the lines of a part cut at @p cut of the span [@p begin, @p end) start: just
// after the first LF from the byte before the cut on (the span's start and end stay).
const char* lineStart(const char* begin, const char* end, const char* cut)
{
    if (cut <= begin || cut >= end)
        return cut <= begin ? begin : end;
    const void* lf = std::memchr(cut - 1, '\n', size_t(end - cut + 1));
    return lf ? static_cast<const char*>(lf) + 1 : end;
}

std::intptr_t pageSize()
{
    static const std::intptr_t size = std::max<std::intptr_t>(4096, ::sysconf(_SC_PAGESIZE));
    return size;
}

// Room for @p capacity values, none of them written; std::bad_alloc as for a vector.
QArrayDataPointer<double> allocateValues(qsizetype capacity)
{
    QArrayDataPointer<double> values(QTypedArrayData<double>::allocate(capacity));
    if (capacity > 0 && !values.data())
        throw std::bad_alloc();
    return values;
}

// Runs @p task for every part on up to @p threads threads, this one among them, each
// taking the next part not yet taken as it is done with one (a thread slowed by other
// work on its core takes fewer), and passes on the first exception a part threw
// (std::bad_alloc) once every thread is done. A thread that cannot be started leaves its
// parts to the others.
template <typename Parts, typename Task>
void forEachPart(Parts& parts, size_t count, int threads, Task task)
{
    std::vector<std::exception_ptr> errors(count);
    std::atomic<size_t> next{0};
    ReaderThreads::run(std::min(count, size_t(threads)), [&](size_t) {
        for (size_t i = next++; i < count; i = next++) {
            try {
                task(parts[i].get());
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    });
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

} // namespace

// Reads the lines of one part from where it stopped, up to the first line that the
// part's reader refuses (a fault, or no room left) or that holds a NUL byte.
void ParallelTextReader::readPart(Part* part)
{
    TextGridReader& reader = *part->reader;
    const char* p = part->next;
    const char* end = part->end;
    qint64 line = part->lastLine;
    // A part of long lines gives back its pages as it goes, a part's worth at a time.
    const char* given = part->next;
    while (p < end) {
        if (part->givesBack && p - given >= partBytes) {
            giveBackPages(given, p);
            given = p;
        }
        // Most lines are rows of numbers, read with their line end in one pass.
        if (const char* after = reader.readRow(p, end, line + 1)) {
            ++line;
            part->sawLf = true;
            p = after;
            continue;
        }
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
        const char* lineEnd = stop;
        const char* next = lf ? lf + 1 : end;
        const bool loneCr = cr && cr + 1 != lf;
        if (cr) {
            lineEnd = cr;
            if (loneCr)
                next = cr + 1;
        }
        // The bytes of a mapped file are looked at here first; those of the rows read
        // above hold none.
        if (const void* nul = std::memchr(p, 0, size_t(lineEnd - p))) {
            part->nul = static_cast<const char*>(nul);
            break;
        }
        if (!reader.addLine(p, lineEnd, line + 1)) {
            part->failed = !reader.outOfRoom();
            break;
        }
        ++line;
        if (loneCr)
            part->sawCr = true;
        else if (lf)
            part->sawLf = true;
        p = next;
    }
    part->next = p;
    part->lastLine = line;
    if (part->givesBack && !reader.outOfRoom())
        giveBackPages(given, p);
}

// The pages of the mapped text [@p from, @p upTo), from the one @p from is in: read once,
// they would only swell the resident set. A page that a part still reads comes back from
// the page cache when it is touched again.
void ParallelTextReader::giveBackPages(const char* from, const char* upTo)
{
    const auto page = std::uintptr_t(pageSize() - 1);
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(from) & ~page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(upTo) & ~page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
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
    m_reader.putValues(QVector<double>(std::move(m_values)));
    return ok;
}

bool ParallelTextReader::readSpans(BlockLineReader& lines)
{
    // The rows go straight into z: a span's memory is its text alone. A mapped text is
    // read on several threads in large spans (each part gives back its pages once read),
    // so that the threads seldom wait for each other between spans; the z room a span's
    // parts are promised beyond their rows stays within that of one span.
    const qint64 span =
        m_threads > 1 && lines.mapsFile()
            ? mappedSpan
            : std::clamp<qint64>(qint64(m_threads) << 22, qint64(64) << 10, spanBudget);
    for (;;) {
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
    // A tenth more than the rows so far say are left, as for the first row (before the
    // first span, half as much again).
    const qint64 bytesLeft =
        m_sizeHint > 0 && m_bytesRead > 0 ? std::max<qint64>(0, m_sizeHint - m_bytesRead) : 0;
    const qint64 guess =
        qint64(double(bytesLeft) * double(needed) / double(std::max<qint64>(1, m_bytesRead)) * 1.1);
    const qsizetype capacity = std::max(needed + qsizetype(guess), needed + needed / 2);
    if (m_sizeHint <= 0) {
        // A stream of unknown length grows z again and again: moved by the system (a
        // large block's pages remapped, not copied), so that the old room and the new
        // are never held at once.
        m_values.reallocateAndGrow(QArrayData::GrowsAtEnd, capacity - m_values.size);
        TextGridReader::adviseLargePages(m_values.data(), m_values.constAllocatedCapacity());
        return;
    }
    QArrayDataPointer<double> larger = allocateValues(capacity);
    TextGridReader::adviseLargePages(larger.data(), capacity);
    std::copy_n(m_values.data(), m_values.size, larger.data());
    larger.size = m_values.size;
    m_values.swap(larger);
}

// The rows a byte of text holds: as in the spans read so far, or, before the first, in
// the span's first lines (up to eight, or a part's worth).
double ParallelTextReader::rowsPerByteAt(const char* begin, const char* end) const
{
    if (m_bytesRead > 0 && m_rowsRead > 0)
        return double(m_rowsRead) / double(m_bytesRead);
    const char* look = begin + std::min<qint64>(end - begin, partBytes);
    const char* p = begin;
    qint64 found = 0;
    while (found < 8 && p < look) {
        const void* lf = std::memchr(p, '\n', size_t(end - p));
        if (!lf)
            break;
        p = static_cast<const char*>(lf) + 1;
        ++found;
    }
    return p > begin ? double(std::max<qint64>(1, found)) / double(p - begin) : 0.0;
}

// Reads each of the @p count parts of the span [@p begin, @p end) at once into its room in
// z, on the first thread free, the first to touch both the part's text and its room: the
// room of the rows that the rows so far (or the span's first lines) promise, a quarter
// more. Each part is joined to those before it as soon as they are all read, on the
// thread that finds it so (its rows moved up to theirs, its line numbers shifted into
// place, the checks across parts made), so that the joins overlap the reading of the
// parts after it and no thread waits for the slowest part of a span before the next.
// The joins stop at the first part at fault, with a NUL byte, or whose rows outgrew their
// room; the parts after it are not read.
ParallelTextReader::Joined ParallelTextReader::readParts(size_t count, BlockLineReader& lines,
                                                         const char* begin, const char* end)
{
    const qsizetype width = m_reader.rowWidth();
    const qsizetype start = m_values.size;
    const double rowsPerByte = rowsPerByteAt(begin, end);
    // A quarter more than the rows so far promise, less where a quarter of the span's
    // rows would be more than half the margin.
    const double spanValues = double(end - begin) * rowsPerByte * double(width);
    const double more =
        std::min(0.25, double(roomMargin / 2 / qint64(sizeof(double))) / std::max(1.0, spanValues));
    qsizetype room = 0;
    for (size_t i = 0; i < count; ++i) {
        Part& part = *m_parts[i];
        const qint64 bytes = part.to - part.from + 1; // its lines may reach a little past
        // A row takes at least a byte a value with its separators and line end.
        const qint64 rows = std::min<qint64>(bytes / std::max<qsizetype>(1, width),
                                             qint64(double(bytes) * rowsPerByte * (1 + more)) + 2);
        part.offset = room;
        room += qsizetype(rows) * width;
    }
    // Room that z does not have is made only where the rows surely need it.
    const qsizetype free = m_values.constAllocatedCapacity() - start;
    if (room > free && qint64(room) * 4 / 5 <= free) {
        for (size_t i = 0; i < count; ++i)
            m_parts[i]->offset = qsizetype(qint64(m_parts[i]->offset) * free / room);
        room = free;
    }
    makeRoom(room);
    double* z = m_values.data() + start;
    for (size_t i = 0; i < count; ++i) {
        Part& part = *m_parts[i];
        part.firstLine = part.lastLine = 0;
        const qsizetype next = i + 1 < count ? m_parts[i + 1]->offset : room;
        part.reader->writeRowsTo(z + part.offset, next - part.offset);
    }

    Joins joins;
    joins.count = count;
    joins.z = z;
    joins.line = lines.lineNumber();
    joins.begin = begin;
    joins.end = end;
    forEachPart(m_parts, count, m_threads, [this, &joins](Part* part) {
        if (joins.stop.load(std::memory_order_relaxed))
            return; // a part before it stopped the span
        part->begin = part->next = lineStart(joins.begin, joins.end, part->from);
        part->end = lineStart(joins.begin, joins.end, part->to);
        readPart(part);
        part->inRoom = part->reader->valuesWritten();
        part->done.store(true, std::memory_order_release);
        joinReady(joins, false);
    });
    joinReady(joins, true);
    m_values.size = start + joins.values;
    m_rowsRead += joins.values / std::max<qsizetype>(1, width);
    const size_t at = joins.next.load();
    const char* joinedEnd = at < count ? m_parts[at]->begin : end;
    m_bytesRead += joinedEnd - begin;
    lines.pagesGivenBack(begin, joinedEnd);

    Joined joined = Joined::All;
    switch (joins.why) {
    case Joins::Stop::None:
        break;
    case Joins::Stop::Fault: {
        // The line ends up to the line at fault, as one thread would have seen them.
        Part& part = *m_parts[at];
        const qint64 faultLine = m_reader.fault().line;
        lineEnds(part.begin, part.end, faultLine - part.firstLine, &joins.sawCr, &joins.sawLf);
        lines.tookLines(faultLine - lines.lineNumber(), joins.sawCr, joins.sawLf);
        clearParts(count);
        return Joined::Fault;
    }
    case Joins::Stop::Nul:
        // Binary data: the lines from the part that holds it on are read one by one, as
        // where nothing is mapped.
        lines.tookLines(joins.taken, joins.sawCr, joins.sawLf);
        lines.giveBack(m_parts[at]->begin, m_parts[at]->nul);
        clearParts(count);
        return Joined::Stopped;
    case Joins::Stop::OutOfRoom:
        // A part's rows outgrew the room they were promised (their lines far shorter than
        // those before): the text from it on is read again, with room judged by all the
        // rows so far; the first part of a span, as one part, z growing as it fills.
        joined = at == 0 ? Joined::FirstOutOfRoom : Joined::Stopped;
        break;
    }
    lines.tookLines(joins.taken, joins.sawCr, joins.sawLf);
    if (joins.why == Joins::Stop::OutOfRoom && at > 0)
        lines.giveBack(m_parts[at]->begin, nullptr);
    clearParts(count);
    return joined;
}

// Joins the parts read, in text order, from the first not yet joined: on the thread that
// holds the joins' lock, while the other threads read on (@p last: all are done).
void ParallelTextReader::joinReady(Joins& joins, bool last)
{
    for (;;) {
        std::unique_lock<std::mutex> held(joins.lock, std::defer_lock);
        if (last)
            held.lock();
        else if (!held.try_lock())
            return; // joined by the thread joining, or by the next to finish a part
        size_t next = joins.next.load(std::memory_order_relaxed);
        while (joins.why == Joins::Stop::None && next < joins.count) {
            Part& part = *m_parts[next];
            if (!part.done.load(std::memory_order_acquire))
                break;
            if (!joinPart(joins, part))
                break;
            joins.next.store(++next, std::memory_order_release);
        }
        held.unlock();
        // A part done meanwhile, whose thread found the lock held, is joined now (one
        // missed here waits for the next part done, or for the last call).
        if (last || joins.stop.load(std::memory_order_relaxed) || next >= joins.count ||
            !m_parts[next]->done.load(std::memory_order_acquire))
            return;
    }
}

// Joins one part to those before it; false, joining nothing, where it stops the span.
bool ParallelTextReader::joinPart(Joins& joins, Part& part)
{
    const auto stop = [&joins](Joins::Stop why) {
        joins.why = why;
        joins.stop.store(true, std::memory_order_relaxed);
        return false;
    };
    if (part.nul)
        return stop(Joins::Stop::Nul);
    if (part.reader->outOfRoom())
        return stop(Joins::Stop::OutOfRoom);
    part.reader->shiftLines(joins.line);
    part.firstLine = joins.line;
    part.lastLine += joins.line;
    if (!m_reader.appendRows(*part.reader))
        return stop(Joins::Stop::Fault);
    joins.line = part.lastLine;
    // Its rows moved up to those before where their room was larger than they took: no
    // part after it writes there.
    if (part.offset != joins.values)
        std::memmove(joins.z + joins.values, joins.z + part.offset,
                     size_t(part.inRoom) * sizeof(double));
    joins.values += part.inRoom;
    joins.sawCr = joins.sawCr || part.sawCr;
    joins.sawLf = joins.sawLf || part.sawLf;
    joins.taken += part.lastLine - part.firstLine;
    return true;
}

void ParallelTextReader::clearParts(size_t count)
{
    for (size_t i = 0; i < count; ++i)
        m_parts[i]->reader->clearPart();
}

bool ParallelTextReader::readSpan(BlockLineReader& lines, const char* begin, const char* end)
{
    // Parts of about a quarter of a thread's share, at most partBytes each, each ending
    // just after an LF.
    const qint64 size = end - begin;
    const qint64 parts = m_threads == 1 ? 1
                                        : std::max<qint64>(partsPerThread * m_threads,
                                                           (size + partBytes - 1) / partBytes);
    // Each part finds its own first and last line ends, on its thread (see lineStart()):
    // the bytes of a mapped text are first looked at there.
    // Each part's room holds two rows more than its lines promise: no more parts than
    // keep those rows within half the margin (long lines make fewer, larger parts).
    const qint64 rowBytes =
        qint64(std::max<qsizetype>(1, m_reader.rowWidth())) * qint64(sizeof(double));
    const qint64 roomParts = std::max<qint64>(1, roomMargin / 2 / (2 * rowBytes));
    const size_t count = size_t(std::max<qint64>(1, std::min({parts, size, roomParts})));
    for (size_t i = 0; i < count; ++i) {
        if (i == m_parts.size()) {
            m_parts.push_back(std::make_unique<Part>());
            m_parts.back()->reader = m_reader.partReader();
        }
        Part& part = *m_parts[i];
        part.from = begin + qint64(size * qint64(i) / qint64(count));
        part.to = i + 1 == count ? end : begin + qint64(size * qint64(i + 1) / qint64(count));
        part.begin = part.next = part.end = nullptr;
        part.nul = nullptr;
        part.sawCr = part.sawLf = part.failed = false;
        part.done.store(false, std::memory_order_relaxed);
        part.givesBack = lines.mapsFile();
        part.inRoom = 0;
    }
    if (count == 1) {
        m_parts[0]->begin = m_parts[0]->next = begin;
        m_parts[0]->end = end;
    }

    const char* oneEnd = end; // the end of the text read as one part
    if (count > 1) {
        switch (readParts(count, lines, begin, end)) {
        case Joined::All:
        case Joined::Stopped:
            return true;
        case Joined::Fault:
            return false;
        case Joined::FirstOutOfRoom:
            oneEnd = m_parts[0]->end;
            break;
        }
    }

    // One part: its rows go to the end of z, which grows when they fill it.
    const qsizetype width = m_reader.rowWidth();
    const qsizetype start = m_values.size;
    Part& part = *m_parts[0];
    part.next = begin;
    part.end = oneEnd;
    part.nul = nullptr;
    part.sawCr = part.sawLf = part.failed = false;
    part.givesBack = lines.mapsFile();
    part.firstLine = part.lastLine = lines.lineNumber();
    for (;;) {
        part.reader->writeRowsTo(m_values.data() + m_values.size,
                                 m_values.constAllocatedCapacity() - m_values.size);
        readPart(&part);
        m_values.size += part.reader->valuesWritten();
        if (!part.reader->outOfRoom())
            break;
        makeRoom(width);
    }
    if (part.nul) {
        // Binary data: the lines up to it are read one by one, as where nothing is mapped.
        m_values.size = start;
        clearParts(1);
        lines.giveBack(begin, part.nul);
        return true;
    }
    if (!m_reader.appendRows(*part.reader)) {
        // The line ends up to the line at fault, as one thread would have seen them.
        const qint64 faultLine = m_reader.fault().line;
        bool sawCr = false;
        bool sawLf = false;
        lineEnds(part.begin, part.end, faultLine - part.firstLine, &sawCr, &sawLf);
        lines.tookLines(faultLine - lines.lineNumber(), sawCr, sawLf);
        clearParts(1);
        return false;
    }
    m_bytesRead += oneEnd - begin;
    m_rowsRead += (m_values.size - start) / std::max<qsizetype>(1, width);
    clearParts(1);
    lines.pagesGivenBack(begin, oneEnd);
    lines.tookLines(part.lastLine - part.firstLine, part.sawCr, part.sawLf);
    if (oneEnd != end)
        lines.giveBack(oneEnd, nullptr); // the rest as a span of its own
    return true;
}
