#include "blocklinereader.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstring>

BlockLineReader::BlockLineReader(QIODevice* device) : m_device(device) {}

// Moves the untaken bytes to the front and reads one more block behind them.
bool BlockLineReader::fill()
{
    if (m_atEnd || m_status != Status::Ok)
        return false;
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
    return QByteArray(m_buffer.constData() + m_begin, std::min(size, m_end - m_begin));
}

bool BlockLineReader::readAll(QByteArray* data, qint64 limit)
{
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
    qsizetype scanned = m_begin; // no line end before this position
    for (;;) {
        const char* base = m_buffer.constData();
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
    while (m_end - m_begin < size && fill()) {
    }
    if (m_status != Status::Ok)
        return false;
    const qsizetype span = std::min(size, m_end - m_begin);
    if (span <= 0 || (m_nul >= 0 && m_nul < m_begin + span))
        return false;
    const char* base = m_buffer.constData() + m_begin;
    const void* lf = memrchr(base, '\n', size_t(span));
    if (!lf)
        return false;
    *begin = base;
    *end = static_cast<const char*>(lf) + 1;
    m_begin += *end - base;
    return true;
}

void BlockLineReader::tookLines(qint64 count, bool sawCr, bool sawLf)
{
    m_lineNumber += count;
    m_sawCr = m_sawCr || sawCr;
    m_sawLf = m_sawLf || sawLf;
}
