#include "netcdfclassicheader.h"

#include <cstdint>

namespace {

class Cursor
{
public:
    Cursor(const QByteArray& data, bool wide) : m_data(data), m_wide(wide) {}

    bool fail(const QString& what)
    {
        if (m_why.isEmpty())
            m_why = QStringLiteral("%1 at byte %2").arg(what).arg(m_at);
        return false;
    }
    qint64 left() const { return m_data.size() - m_at; }
    bool skip(qint64 bytes)
    {
        if (bytes < 0 || bytes > left())
            return fail(QStringLiteral("the header runs past the end of the file"));
        m_at += bytes;
        return true;
    }
    bool read32(std::uint32_t* value)
    {
        if (left() < 4)
            return fail(QStringLiteral("the header runs past the end of the file"));
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.constData() + m_at);
        *value = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                 std::uint32_t(p[3]);
        m_at += 4;
        return true;
    }
    // A count: 32 bits, or 64 in CDF-5.
    bool readCount(qint64* value)
    {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if (m_wide && !read32(&high))
            return false;
        if (!read32(&low))
            return false;
        if (high > 0x7fffffff || (!m_wide && low > 0x7fffffff))
            return fail(QStringLiteral("a count out of range"));
        *value = qint64(high) << 32 | qint64(low);
        return true;
    }
    // A count of items of at least @p itemBytes each, which the rest must hold.
    bool readItems(qint64* count, qint64 itemBytes)
    {
        if (!readCount(count))
            return false;
        if (*count > left() / itemBytes)
            return fail(QStringLiteral("a count of %1 that the file cannot hold").arg(*count));
        return true;
    }
    bool name()
    {
        qint64 length = 0;
        if (!readItems(&length, 1))
            return false;
        return skip((length + 3) / 4 * 4);
    }
    QString why() const { return m_why; }
    bool wide() const { return m_wide; }

private:
    const QByteArray& m_data;
    qint64 m_at = 4;
    bool m_wide;
    QString m_why;
};

int typeSize(std::uint32_t type)
{
    switch (type) {
    case 1: // byte
    case 2: // char
    case 7: // ubyte
        return 1;
    case 3: // short
    case 8: // ushort
        return 2;
    case 4: // int
    case 5: // float
    case 9: // uint
        return 4;
    case 6:  // double
    case 10: // int64
    case 11: // uint64
        return 8;
    default:
        return 0;
    }
}

// ABSENT, or the tag and a count of entries.
bool listHead(Cursor& in, std::uint32_t tag, qint64* count, qint64 entryBytes)
{
    std::uint32_t found = 0;
    if (!in.read32(&found))
        return false;
    if (found == 0) {
        qint64 zero = 0;
        if (!in.readCount(&zero))
            return false;
        *count = 0;
        return zero == 0 || in.fail(QStringLiteral("an empty list with a count"));
    }
    if (found != tag)
        return in.fail(QStringLiteral("an unexpected list tag"));
    return in.readItems(count, entryBytes);
}

bool attributes(Cursor& in)
{
    qint64 count = 0;
    if (!listHead(in, 0x0C, &count, 12))
        return false;
    for (qint64 a = 0; a < count; ++a) {
        std::uint32_t type = 0;
        if (!in.name() || !in.read32(&type))
            return false;
        const int size = typeSize(type);
        if (size == 0 || (!in.wide() && type > 6))
            return in.fail(QStringLiteral("an attribute of an unknown type"));
        qint64 values = 0;
        if (!in.readItems(&values, size) || !in.skip((values * size + 3) / 4 * 4))
            return false;
    }
    return true;
}

} // namespace

bool NetcdfClassicHeader::check(const QByteArray& data, QString* why)
{
    if (data.size() < 8 || !data.startsWith("CDF")) {
        *why = QStringLiteral("too short for a NetCDF header");
        return false;
    }
    const char version = data[3];
    Cursor in(data, version == 5);
    const bool wideOffsets = version != 1;
    qint64 dimensions = 0;
    qint64 variables = 0;
    bool ok = in.skip(in.wide() ? 8 : 4) && listHead(in, 0x0A, &dimensions, 8);
    for (qint64 d = 0; ok && d < dimensions; ++d) {
        qint64 length = 0;
        ok = in.name() && in.readCount(&length);
    }
    ok = ok && attributes(in) && listHead(in, 0x0B, &variables, 16);
    for (qint64 v = 0; ok && v < variables; ++v) {
        qint64 rank = 0;
        ok = in.name() && in.readItems(&rank, in.wide() ? 8 : 4);
        for (qint64 r = 0; ok && r < rank; ++r) {
            qint64 id = 0;
            ok = in.readCount(&id);
            if (ok && id >= dimensions)
                ok = in.fail(QStringLiteral("a variable on a dimension the file does not have"));
        }
        std::uint32_t type = 0;
        ok = ok && attributes(in) && in.read32(&type);
        if (ok && (typeSize(type) == 0 || (!in.wide() && type > 6)))
            ok = in.fail(QStringLiteral("a variable of an unknown type"));
        qint64 size = 0;
        ok = ok && in.readCount(&size) && in.skip(wideOffsets ? 8 : 4);
    }
    if (!ok)
        *why = in.why();
    return ok;
}
