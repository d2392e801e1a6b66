#include "provenance.h"

#include "checksumread.h"
#include "commandline.h"
#include "filename.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

QString Provenance::timeText(qint64 nanoseconds)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000, Qt::UTC);
    const QString fraction =
        QStringLiteral("%1").arg(nanoseconds % 1000000000, 9, 10, QLatin1Char('0'));
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') + fraction +
           QLatin1Char('Z');
}

Provenance::Input Provenance::describe(const QString& fileName)
{
    Input input;
    input.path = FileName::withBytesShown(fileName);
    if (fileName == QLatin1String("-"))
        return input;
    const QByteArray bytes = FileName::toBytes(fileName);
    const QByteArray absolute =
        bytes.startsWith('/') ? bytes : FileName::toBytes(QDir::currentPath()) + '/' + bytes;
    input.absolutePath = FileName::withBytesShown(FileName::fromBytes(absolute));
    struct stat status;
    if (::stat(bytes.constData(), &status) == 0) {
        input.size = qint64(status.st_size);
        input.modifiedNanoseconds =
            qint64(status.st_mtim.tv_sec) * 1000000000 + qint64(status.st_mtim.tv_nsec);
    }
    return input;
}

QJsonObject Provenance::record(const QByteArray& chainDocument, const QVector<Input>& inputs)
{
    QJsonObject chain;
    chain[QStringLiteral("sha256")] = QString::fromLatin1(ChecksumRead::sha256(chainDocument));
    chain[QStringLiteral("document")] = QString::fromUtf8(chainDocument);
    QJsonArray files;
    for (const Input& input : inputs) {
        QJsonObject file;
        file[QStringLiteral("path")] = input.path;
        if (!input.absolutePath.isEmpty())
            file[QStringLiteral("absolute_path")] = input.absolutePath;
        if (input.size >= 0) {
            file[QStringLiteral("size")] = double(input.size);
            file[QStringLiteral("modified")] = timeText(input.modifiedNanoseconds);
            // As text: nanoseconds since 1970 are more digits than a JSON number keeps.
            file[QStringLiteral("modified_ns")] = QString::number(input.modifiedNanoseconds);
        }
        if (!input.sha256.isEmpty())
            file[QStringLiteral("sha256")] = QString::fromLatin1(input.sha256);
        files.append(file);
    }
    QJsonArray arguments;
    for (const QString& argument : CommandLine::arguments())
        arguments.append(FileName::withBytesShown(argument));
    QJsonObject record;
    record[QStringLiteral("tolmara_version")] = QCoreApplication::applicationVersion();
    record[QStringLiteral("chain")] = chain;
    record[QStringLiteral("inputs")] = files;
    record[QStringLiteral("command")] = CommandLine::text();
    record[QStringLiteral("arguments")] = arguments;
    record[QStringLiteral("working_directory")] = FileName::withBytesShown(QDir::currentPath());
    record[QStringLiteral("time")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return record;
}

QByteArray Provenance::json(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

QByteArray Provenance::insertInto(const QByteArray& object, const QJsonObject& record)
{
    const qsizetype end = object.lastIndexOf('}');
    if (end < 0)
        return object;
    QByteArray before = object.left(end);
    while (!before.isEmpty() && (before.endsWith('\n') || before.endsWith(' ')))
        before.chop(1);
    const bool empty = before.endsWith('{');
    return before + (empty ? "" : ", ") + "\"provenance\": " + json(record) + object.mid(end);
}

bool Provenance::inputFromJson(const QJsonObject& object, Input* input)
{
    if (!object.value(QStringLiteral("path")).isString())
        return false;
    input->path = object.value(QStringLiteral("path")).toString();
    input->absolutePath = object.value(QStringLiteral("absolute_path")).toString();
    input->size = object.contains(QStringLiteral("size"))
                      ? qint64(object.value(QStringLiteral("size")).toDouble())
                      : -1;
    input->modifiedNanoseconds =
        object.value(QStringLiteral("modified_ns")).toString().toLongLong();
    input->sha256 = object.value(QStringLiteral("sha256")).toString().toLatin1();
    return true;
}
