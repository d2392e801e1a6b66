#ifndef TOLMARA_CLASSICNETCDF_H
#define TOLMARA_CLASSICNETCDF_H

#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <cstring>

/**
 * Writes classic NetCDF (CDF-1) files byte by byte, so that a test can make headers
 * that claim what their file does not hold. Header only, for tests that link nothing
 * of the host.
 */
class ClassicNetcdf
{
public:
    enum Type
    {
        Char = 2,
        Double = 6
    };

    struct Dimension
    {
        QByteArray name;
        std::uint32_t length; // 0: the record dimension
    };

    struct Attribute
    {
        QByteArray name;
        Type type;
        QByteArray values; // big-endian, as stored
        std::uint32_t count;
    };

    struct Variable
    {
        QByteArray name;
        QVector<std::uint32_t> dimensions;
        QVector<Attribute> attributes;
        QByteArray data; // big-endian values, written after the header in order
    };

    static QByteArray u32(std::uint32_t value)
    {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = char(value >> (24 - 8 * i));
        return out;
    }

    static QByteArray doubles(const QVector<double>& values)
    {
        QByteArray out;
        for (double value : values) {
            std::uint64_t bits = 0;
            static_assert(sizeof bits == sizeof value);
            std::memcpy(&bits, &value, sizeof bits);
            out += u32(std::uint32_t(bits >> 32)) + u32(std::uint32_t(bits));
        }
        return out;
    }

    static Attribute text(const QByteArray& name, const QByteArray& value)
    {
        return {name, Char, value, std::uint32_t(value.size())};
    }

    static Attribute number(const QByteArray& name, double value)
    {
        return {name, Double, doubles({value}), 1};
    }

    /** A file of double variables with @p records records. */
    static QByteArray file(std::uint32_t records, const QVector<Dimension>& dimensions,
                           const QVector<Variable>& variables)
    {
        QByteArray head = "CDF\x01" + u32(records);
        head += dimensions.isEmpty() ? u32(0) + u32(0) : u32(0x0A) + u32(dimensions.size());
        for (const Dimension& d : dimensions)
            head += name(d.name) + u32(d.length);
        head += u32(0) + u32(0); // no global attributes
        head += variables.isEmpty() ? u32(0) + u32(0) : u32(0x0B) + u32(variables.size());
        // Every variable entry ends in its begin offset; the header's size is known first.
        QVector<QByteArray> entries;
        qint64 size = head.size();
        for (const Variable& v : variables) {
            QByteArray entry = name(v.name) + u32(v.dimensions.size());
            for (std::uint32_t d : v.dimensions)
                entry += u32(d);
            entry +=
                v.attributes.isEmpty() ? u32(0) + u32(0) : u32(0x0C) + u32(v.attributes.size());
            for (const Attribute& a : v.attributes)
                entry += name(a.name) + u32(a.type) + u32(a.count) + padded(a.values);
            entry += u32(Double) + u32(std::uint32_t(v.data.size()));
            entries.append(entry);
            size += entry.size() + 4;
        }
        QByteArray data;
        for (int i = 0; i < variables.size(); ++i) {
            head += entries[i] + u32(std::uint32_t(size + data.size()));
            data += variables[i].data;
        }
        return head + data;
    }

private:
    static QByteArray padded(QByteArray bytes)
    {
        while (bytes.size() % 4)
            bytes += '\0';
        return bytes;
    }
    static QByteArray name(const QByteArray& text) { return u32(text.size()) + padded(text); }
};

#endif
