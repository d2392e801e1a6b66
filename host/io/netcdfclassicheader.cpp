#include "netcdfclassicheader.h"

#include <QStringList>
#include <QVector>

#include <cstdint>
#include <limits>

namespace {

constexpr qint64 huge = std::numeric_limits<qint64>::max() / 4;

// a * b and a + b, saturating at huge: a header's claims may be absurd.
qint64 times(qint64 a, qint64 b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > huge / b ? huge : a * b;
}

qint64 plus(qint64 a, qint64 b)
{
    return a > huge - b ? huge : a + b;
}

class Cursor
{
public:
    Cursor(const QByteArray& data, bool wide, bool whole)
        : m_data(data), m_wide(wide),
          m_whole(whole || data.size() >= NetcdfClassicHeader::maxHeaderBytes)
    {
    }

    bool fail(const QString& what)
    {
        if (m_why.isEmpty())
            m_why = QStringLiteral("%1 at byte %2").arg(what).arg(m_at);
        return false;
    }
    // Runs past the bytes given: broken when they are the whole file.
    bool pastEnd()
    {
        if (!m_whole)
            m_short = true;
        return fail(QStringLiteral("the header runs past the end of the file"));
    }
    qint64 left() const { return m_data.size() - m_at; }
    qint64 at() const { return m_at; }
    bool skip(qint64 bytes)
    {
        if (bytes < 0)
            return fail(QStringLiteral("a negative length"));
        if (bytes > left())
            return pastEnd();
        m_at += bytes;
        return true;
    }
    bool read32(std::uint32_t* value)
    {
        if (left() < 4)
            return pastEnd();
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
    // An offset: 32 bits in CDF-1, else 64.
    bool readOffset(bool wideOffset, qint64* value)
    {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if (wideOffset && !read32(&high))
            return false;
        if (!read32(&low))
            return false;
        if (high > 0x7fffffff)
            return fail(QStringLiteral("an offset out of range"));
        *value = qint64(high) << 32 | qint64(low);
        return true;
    }
    // A count of items of at least @p itemBytes each, which the header must hold.
    bool readItems(qint64* count, qint64 itemBytes)
    {
        if (!readCount(count))
            return false;
        if (*count > (NetcdfClassicHeader::maxHeaderBytes - m_at) / itemBytes)
            return fail(QStringLiteral("a count of %1 that no header holds").arg(*count));
        if (*count > left() / itemBytes) {
            if (!m_whole)
                m_short = true;
            return fail(QStringLiteral("a count of %1 that the file cannot hold").arg(*count));
        }
        return true;
    }
    bool name(QByteArray* text = nullptr)
    {
        qint64 length = 0;
        if (!readItems(&length, 1))
            return false;
        if (text)
            *text = m_data.mid(m_at, length);
        return skip((length + 3) / 4 * 4);
    }
    QString why() const { return m_why; }
    bool wide() const { return m_wide; }
    bool isShort() const { return m_short; }

private:
    const QByteArray& m_data;
    qint64 m_at = 4;
    bool m_wide;
    bool m_whole;
    bool m_short = false;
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

struct Dimension
{
    QByteArray name;
    qint64 length = 0; // 0: the record dimension
};

struct Variable
{
    QByteArray name;
    QVector<qint64> dimensions;
    qint64 valueBytes = 0; // of all values, of one record for a record variable
    qint64 begin = 0;
    bool record = false;
};

bool readDimensions(Cursor& in, QVector<Dimension>* dimensions)
{
    qint64 count = 0;
    if (!listHead(in, 0x0A, &count, 8))
        return false;
    for (qint64 d = 0; d < count; ++d) {
        Dimension dimension;
        if (!in.name(&dimension.name) || !in.readCount(&dimension.length))
            return false;
        dimensions->append(dimension);
    }
    return true;
}

bool readVariable(Cursor& in, const QVector<Dimension>& dimensions, bool wideOffsets,
                  Variable* variable)
{
    qint64 rank = 0;
    if (!in.name(&variable->name) || !in.readItems(&rank, in.wide() ? 8 : 4))
        return false;
    for (qint64 r = 0; r < rank; ++r) {
        qint64 id = 0;
        if (!in.readCount(&id))
            return false;
        if (id >= dimensions.size())
            return in.fail(QStringLiteral("a variable on a dimension the file does not have"));
        variable->dimensions.append(id);
    }
    std::uint32_t type = 0;
    if (!attributes(in) || !in.read32(&type))
        return false;
    const int size = typeSize(type);
    if (size == 0 || (!in.wide() && type > 6))
        return in.fail(QStringLiteral("a variable of an unknown type"));
    qint64 declared = 0; // the writer's size, which readers recompute
    if (!in.readCount(&declared) || !in.readOffset(wideOffsets, &variable->begin))
        return false;
    qint64 bytes = size;
    for (int r = 0; r < variable->dimensions.size(); ++r) {
        const qint64 length = dimensions[int(variable->dimensions[r])].length;
        if (r == 0 && length == 0)
            variable->record = true;
        else
            bytes = times(bytes, length);
    }
    variable->valueBytes = bytes;
    return true;
}

QString shape(const Variable& variable, const QVector<Dimension>& dimensions)
{
    QStringList names;
    for (qint64 d : variable.dimensions)
        names.append(QString::fromUtf8(dimensions[int(d)].name));
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(variable.name),
                                         names.join(QStringLiteral(", ")));
}

} // namespace

NetcdfClassicHeader::Scan NetcdfClassicHeader::scan(const QByteArray& head, bool whole)
{
    Scan result;
    if (head.size() < 8 || !head.startsWith("CDF")) {
        result.status = whole || head.size() >= 8 ? Status::Broken : Status::Incomplete;
        result.why = QStringLiteral("too short for a NetCDF header");
        return result;
    }
    const char version = head[3];
    Cursor in(head, version == 5, whole);
    const bool wideOffsets = version != 1;
    qint64 records = 0;
    QVector<Dimension> dimensions;
    qint64 variableCount = 0;
    QVector<Variable> variables;
    bool ok = in.readCount(&records) && readDimensions(in, &dimensions) && attributes(in) &&
              listHead(in, 0x0B, &variableCount, 16);
    for (qint64 v = 0; ok && v < variableCount; ++v) {
        Variable variable;
        ok = readVariable(in, dimensions, wideOffsets, &variable);
        variables.append(variable);
    }
    if (!ok) {
        result.status = in.isShort() ? Status::Incomplete : Status::Broken;
        result.why = in.why();
        return result;
    }
    result.status = Status::Complete;
    result.headerBytes = in.at();
    result.dataEnd = in.at();
    // Records interleave the record variables: one record holds one slab of each.
    qint64 recordBytes = 0;
    for (const Variable& variable : variables) {
        if (variable.record)
            recordBytes = plus(recordBytes, variable.valueBytes);
    }
    for (const Variable& variable : variables) {
        if (variable.begin < in.at() &&
            !(variable.record ? records == 0 : variable.valueBytes == 0)) {
            result.status = Status::Broken;
            result.why = QStringLiteral("the variable %1 starts at byte %2, inside the header")
                             .arg(shape(variable, dimensions))
                             .arg(variable.begin);
            return result;
        }
        qint64 end = variable.begin;
        QString claim;
        if (variable.record) {
            if (records > 0)
                end = plus(plus(variable.begin, times(records - 1, recordBytes)),
                           variable.valueBytes);
            claim = QStringLiteral("%1 records of %2 bytes").arg(records).arg(variable.valueBytes);
        } else {
            end = plus(variable.begin, variable.valueBytes);
            claim = QStringLiteral("%1 bytes").arg(variable.valueBytes);
        }
        if (end > result.dataEnd) {
            result.dataEnd = end;
            result.widest = QStringLiteral("the variable %1 claims %2 from byte %3")
                                .arg(shape(variable, dimensions), claim)
                                .arg(variable.begin);
        }
    }
    return result;
}

bool NetcdfClassicHeader::check(const QByteArray& data, QString* why)
{
    const Scan header = scan(data, true);
    if (header.status != Status::Complete) {
        *why = QStringLiteral("its header is broken (%1)").arg(header.why);
        return false;
    }
    if (header.dataEnd > data.size()) {
        *why = QStringLiteral("%1, more than the file's %2 bytes hold")
                   .arg(header.widest)
                   .arg(data.size());
        return false;
    }
    return true;
}
