#include "blocklinereader.h"

#include "mappingfaults.h"

#include <QFileDevice>
#include <QIODevice>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

qsizetype pageSize()
{
    static const qsizetype size = std::max<qsizetype>(4096, qsizetype(::sysconf(_SC_PAGESIZE)));
    return size;
}

} // namespace

BlockLineReader::BlockLineReader(QIODevice* device) : m_device(device) {}

BlockLineReader::~BlockLineReader()
{
    if (m_map) {
        MappingFaults::unwatch(m_map);
        ::munmap(const_cast<char*>(m_map), size_t(m_mapSize));
    }
}

bool BlockLineReader::mapFile()
{
    if (m_map || m_status != Status::Ok || m_atEnd || m_bufferOffset != 0 || m_end > blockSize)
        return false;
    const auto* file = qobject_cast<const QFileDevice*>(m_device);
    struct stat status;
    if (!file || file->handle() < 0 || ::fstat(file->handle(), &status) != 0 ||
        !S_ISREG(status.st_mode) || qint64(status.st_size) < mapMinimum ||
        qint64(status.st_size) <= qint64(m_end) ||
        quint64(status.st_size) > quint64(std::numeric_limits<qsizetype>::max()))
        return false;
    void* map = ::mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, file->handle(), 0);
    if (map == MAP_FAILED)
        return false;
    // The bytes read so far are those of the mapping's start: the same places.
    if (m_end > 0 && std::memcmp(map, m_buffer.constData(), size_t(m_end)) != 0) {
        ::munmap(map, size_t(status.st_size));
        return false;
    }
    // A file cut short by another program while it is read must not end this one.
    if (!MappingFaults::watch(map, size_t(status.st_size))) {
        ::munmap(map, size_t(status.st_size));
        return false;
    }
    ::madvise(map, size_t(status.st_size), MADV_SEQUENTIAL);
    m_map = static_cast<const char*>(map);
    m_mapSize = qint64(status.st_size);
    m_checked = m_end;
    m_buffer = QByteArray();
    return true;
}

bool BlockLineReader::cutShort() const
{
    return m_map && MappingFaults::cutShort(m_map);
}

// Looks for a NUL byte in the bytes of the mapping taken in and not yet looked at.
void BlockLineReader::checkMapped()
{
    if (m_checked >= m_end)
        return;
    if (m_nul < 0) {
        const void* nul = std::memchr(m_map + m_checked, 0, size_t(m_end - m_checked));
        if (nul)
            m_nul = static_cast<const char*>(nul) - m_map;
    }
    m_checked = m_end;
}

// Gives back the pages of the mapping before the bytes not yet taken: read once, they
// would only swell the resident set.
void BlockLineReader::releaseTaken()
{
    const qsizetype to = m_begin & ~(pageSize() - 1);
    if (to - m_released < blockSize)
        return;
    ::madvise(const_cast<char*>(m_map) + m_released, size_t(to - m_released), MADV_DONTNEED);
    m_released = to;
}

// Moves the untaken bytes to the front and reads one more block behind them; where the
// file is mapped, takes the next block of the mapping in.
bool BlockLineReader::fill()
{
    if (m_atEnd || m_status != Status::Ok)
        return false;
    if (m_map) {
        releaseTaken();
        if (m_end >= m_mapSize) {
            m_atEnd = true;
            return false;
        }
        const qsizetype end = qsizetype(std::min<qint64>(m_mapSize, qint64(m_end) + blockSize));
        m_end = end;
        checkMapped();
        if (!m_started) {
            m_started = true;
            if (m_end >= 3 && std::memcmp(m_map, "\xEF\xBB\xBF", 3) == 0)
                m_begin = 3;
        }
        return true;
    }
    if (m_begin > 0) {
        const qsizetype left = m_end - m_begin;
        if (left > 0)
            std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(left));
        m_bufferOffset += m_begin;
        if (m_nul >= 0)
            m_nul -= m_begin;
        m_end = left;
        m_begin = 0;
    }
    if (m_buffer.size() < m_end + blockSize)
        m_buffer.resize(m_end + blockSize);
    const qint64 got = m_device->read(m_buffer.data() + m_end, blockSize);
    if (got < 0) {
        m_status = Status::ReadError;
        m_errorString = m_device->errorString();
        return false;
    }
    if (got == 0) {
        const auto* file = qobject_cast<const QFileDevice*>(m_device);
        if (file && file->error() != QFileDevice::NoError) {
            m_status = Status::ReadError;
            m_errorString = file->errorString();
            return false;
        }
        m_atEnd = true;
        return false;
    }
    if (m_nul < 0) {
        const void* nul = std::memchr(m_buffer.constData() + m_end, 0, size_t(got));
        if (nul)
            m_nul = static_cast<const char*>(nul) - m_buffer.constData();
    }
    m_end += got;
    // A byte-order mark, which some spreadsheets write, counts only at the very start.
    if (!m_started && (m_bufferOffset > 0 || m_begin > 0))
        m_started = true;
    if (!m_started && m_end >= 3) {
        m_started = true;
        if (std::memcmp(m_buffer.constData(), "\xEF\xBB\xBF", 3) == 0)
            m_begin = 3;
    }
    return true;
}

QByteArray BlockLineReader::peek(qsizetype size)
{
    while (m_end - m_begin < size && fill()) {
    }
    return QByteArray(data() + m_begin, std::min(size, m_end - m_begin));
}

bool BlockLineReader::readAll(QByteArray* data, qint64 limit)
{
    if (m_map) {
        qint64 size = m_mapSize - m_begin;
        if (limit >= 0 && size > limit)
            size = limit;
        *data = QByteArray(m_map + m_begin, qsizetype(size));
        m_begin = m_end = qsizetype(m_mapSize);
        m_nul = -1;
        m_atEnd = true;
        return true;
    }
    while ((limit < 0 || m_end - m_begin < limit) && fill()) {
    }
    if (m_status == Status::ReadError)
        return false;
    qsizetype size = m_end - m_begin;
    if (limit >= 0 && size > limit)
        size = qsizetype(limit);
    // The buffer itself becomes the data: a file of gigabytes is not copied once more.
    m_buffer.truncate(m_begin + size);
    *data = std::move(m_buffer);
    if (m_begin > 0)
        data->remove(0, m_begin);
    m_buffer = QByteArray();
    m_bufferOffset += m_end;
    m_begin = m_end = 0;
    m_nul = -1;
    m_atEnd = true;
    return true;
}

bool BlockLineReader::nextLine(const char** begin, const char** end)
{
    if (m_status != Status::Ok)
        return false;
    if (!m_started)
        fill();
    if (m_map)
        checkMapped();           // bytes that a span took in but did not hand out
    qsizetype scanned = m_begin; // no line end before this position
    for (;;) {
        const char* base = data();
        const char* from = base + scanned;
        const char* bufferEnd = base + m_end;
        const char* lf =
            static_cast<const char*>(std::memchr(from, '\n', size_t(bufferEnd - from)));
        const char* stop = lf ? lf : bufferEnd;
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(stop - from)));
        const char* lineEnd = nullptr;
        const char* next = nullptr;
        if (cr) {
            if (cr + 1 < bufferEnd) {
                lineEnd = cr;
                if (cr[1] == '\n') {
                    next = cr + 2;
                    m_sawLf = true;
                } else {
                    next = cr + 1;
                    m_sawCr = true;
                }
            } else if (m_atEnd) {
                lineEnd = cr;
                next = cr + 1;
                m_sawCr = true;
            }
        } else if (lf) {
            lineEnd = lf;
            next = lf + 1;
            m_sawLf = true;
        } else if (m_atEnd) {
            if (m_begin == m_end)
                return false;
            lineEnd = bufferEnd; // a last line without a line end
            next = bufferEnd;
        }
        if (next) {
            ++m_lineNumber;
            const qsizetype nextPos = next - base;
            if (lineEnd - (base + m_begin) > maxLineLength) {
                m_status = Status::LineTooLong;
                return false;
            }
            if (m_nul >= 0 && m_nul < nextPos) {
                m_status = Status::Binary;
                m_errorOffset = m_bufferOffset + m_nul;
                return false;
            }
            *begin = base + m_begin;
            *end = lineEnd;
            m_begin = nextPos;
            return true;
        }
        if (m_nul >= 0) { // binary data: no need to look for the end of its line
            ++m_lineNumber;
            m_status = Status::Binary;
            m_errorOffset = m_bufferOffset + m_nul;
            return false;
        }
        if (m_end - m_begin > maxLineLength) {
            ++m_lineNumber;
            m_status = Status::LineTooLong;
            return false;
        }
        // Scan on from the last byte: it may be a CR whose LF comes in the next block.
        // fill() may move the bytes to the front, or drop a byte-order mark.
        const qsizetype resume = std::max(m_begin, m_end - 1);
        const qint64 offsetBefore = m_bufferOffset;
        if (!fill() && m_status != Status::Ok)
            return false;
        scanned = std::max(resume - qsizetype(m_bufferOffset - offsetBefore), m_begin);
    }
}

bool BlockLineReader::nextLines(qsizetype size, const char** begin, const char** end)
{
    if (m_status != Status::Ok)
        return false;
    if (m_map) {
        // The bytes of the span are looked at by the caller: taken in unseen.
        releaseTaken();
        if (!m_started)
            fill();
        const qsizetype end =
            qsizetype(std::min<qint64>(m_mapSize, qint64(m_begin) + qint64(size)));
        m_end = std::max(m_end, end);
        if (m_end == m_mapSize)
            m_atEnd = true;
        // The next span is asked for from the disk while this one is read.
        const qsizetype ahead = m_end & ~(pageSize() - 1);
        if (ahead < m_mapSize)
            ::madvise(const_cast<char*>(m_map) + ahead,
                      size_t(std::min<qint64>(m_mapSize - ahead, size)), MADV_WILLNEED);
    } else {
        while (m_end - m_begin < size && fill()) {
        }
    }
    if (m_status != Status::Ok)
        return false;
    const qsizetype span = std::min(size, m_end - m_begin);
    if (span <= 0 || (m_nul >= 0 && m_nul < m_begin + span))
        return false;
    const char* base = data() + m_begin;
    const void* lf = memrchr(base, '\n', size_t(span));
    if (!lf)
        return false;
    *begin = base;
    *end = static_cast<const char*>(lf) + 1;
    m_begin += *end - base;
    if (m_map)
        m_checked = std::max(m_checked, m_begin); // the caller looks at them
    return true;
}

void BlockLineReader::giveBack(const char* begin, const char* nul)
{
    m_begin = begin - data();
    if (m_map)
        m_checked = std::min(m_checked, m_begin); // not all of them were looked at
    if (!nul)
        return;
    const qsizetype at = nul - data();
    if (m_nul < 0 || at < m_nul)
        m_nul = at;
}

void BlockLineReader::pagesGivenBack(const char* from, const char* upTo)
{
    if (!m_map)
        return;
    const qsizetype first = (from - m_map) & ~(pageSize() - 1);
    const qsizetype last = (upTo - m_map) & ~(pageSize() - 1);
    if (m_released >= first)
        m_released = std::max(m_released, last);
}

void BlockLineReader::tookLines(qint64 count, bool sawCr, bool sawLf)
{
    m_lineNumber += count;
    m_sawCr = m_sawCr || sawCr;
    m_sawLf = m_sawLf || sawLf;
}
