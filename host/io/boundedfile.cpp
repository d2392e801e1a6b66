#include "boundedfile.h"

#include "filename.h"

#include <QFile>

#include <cerrno>
#include <cstring>

BoundedFile::Result BoundedFile::read(const QString& fileName, qint64 limit)
{
    Result result;
    QFile file;
    if (!FileName::openForReading(file, fileName, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.unreadable = true;
        result.reason =
            QStringLiteral("cannot open: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        result.message = FileName::shown(fileName) + QStringLiteral(": ") + result.reason;
        return result;
    }
    constexpr qint64 block = 1 << 20;
    for (;;) {
        const qint64 wanted = qMin(block, limit + 1 - result.data.size());
        if (wanted <= 0) {
            result.tooLarge = true;
            break;
        }
        const qsizetype start = result.data.size();
        result.data.resize(start + wanted);
        const qint64 got = file.read(result.data.data() + start, wanted);
        if (got < 0) {
            result.data.clear();
            result.unreadable = true;
            result.reason = QStringLiteral("cannot read: %1").arg(file.errorString());
            result.message = FileName::shown(fileName) + QStringLiteral(": ") + result.reason;
            return result;
        }
        result.data.resize(start + got);
        if (got == 0)
            break;
        if (result.data.indexOf('\0', start) >= 0)
            break;
    }
    if (result.data.size() > limit)
        result.tooLarge = true;
    return result;
}
