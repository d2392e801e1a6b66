#include "filename.h"

#include "escapedtext.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char16_t firstEscape = 0xDC80;

// The length of the valid UTF-8 sequence at @p p (at most @p left bytes), or 0. Overlong
// forms, surrogates and values past U+10FFFF are no valid UTF-8.
int sequenceLength(const unsigned char* p, qsizetype left)
{
    const unsigned char c = p[0];
    int length = 0;
    unsigned int value = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

int FileName::escapedByte(QChar c)
{
    const char16_t u = c.unicode();
    return u >= firstEscape && u <= 0xDCFF ? int(u - firstEscape + 0x80) : -1;
}

QString FileName::fromBytes(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const int length = sequenceLength(p + i, size - i);
        if (length == 0) {
            name += QChar(char16_t(firstEscape + (p[i] - 0x80)));
            ++i;
            continue;
        }
        name += QString::fromUtf8(reinterpret_cast<const char*>(p + i), length);
        i += length;
    }
    return name;
}

QByteArray FileName::toBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0; // the first character not yet encoded
    for (qsizetype i = 0; i < name.size(); ++i) {
        const int byte = escapedByte(name[i]);
        // A lone low surrogate only: one after a high surrogate is half a character.
        if (byte < 0 || (i > 0 && name[i - 1].isHighSurrogate()))
            continue;
        bytes += QStringView(name).mid(start, i - start).toUtf8();
        bytes += char(byte);
        start = i + 1;
    }
    bytes += QStringView(name).mid(start).toUtf8();
    return bytes;
}

QStringList FileName::arguments(int argc, const char* const* argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(fromBytes(QByteArray(argv[i])));
    return list;
}

QString FileName::asText(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (escapedByte(out[i]) >= 0 && !(i > 0 && out[i - 1].isHighSurrogate()))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QString FileName::withBytesShown(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const int byte = escapedByte(name[i]);
        if (byte >= 0 && !(i > 0 && name[i - 1].isHighSurrogate()))
            out += QStringLiteral("\\x") +
                   QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += name[i];
    }
    return out;
}

QString FileName::shown(const QString& name)
{
    return EscapedText::of(name);
}

bool FileName::openForReading(QFile& file, const QString& name, QIODevice::OpenMode mode)
{
    const QByteArray path = toBytes(name);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    return true;
}

QString FileName::fromDialog(const QString& name)
{
    if (!name.contains(QChar::ReplacementCharacter))
        return name;
    struct stat status;
    if (::lstat(toBytes(name).constData(), &status) == 0)
        return name;
    const QStringList parts = name.split(QLatin1Char('/'));
    QString resolved;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        QString match = part;
        if (part.contains(QChar::ReplacementCharacter)) {
            const QString folder = i == 0               ? QStringLiteral(".")
                                   : resolved.isEmpty() ? QStringLiteral("/")
                                                        : resolved;
            DIR* dir = ::opendir(toBytes(folder).constData());
            int matches = 0;
            if (dir) {
                while (const dirent* entry = ::readdir(dir)) {
                    const QByteArray bytes(entry->d_name);
                    if (QString::fromUtf8(bytes) == part) {
                        match = fromBytes(bytes);
                        ++matches;
                    }
                }
                ::closedir(dir);
            }
            if (matches != 1)
                return name; // nothing, or no one entry, fits: the dialog's name stands
        }
        resolved += (i > 0 ? QStringLiteral("/") : QString()) + match;
    }
    return resolved;
}
