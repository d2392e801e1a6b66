#include "pluginloader.h"

#include "buildkey.h"
#include "datafilterfactory.h"
#include "elfmachine.h"
#include "mappingfaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace {

using VerificationFunction = const char* (*)();
using InstanceFunction = QObject* (*)();

// "4.6.0" -> {4, 6, 0}; false unless it is three dot-separated non-negative integers.
bool parseVersion(const QByteArray& text, int parts[3])
{
    const QList<QByteArray> fields = text.split('.');
    if (fields.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[i] = fields[i].toInt(&ok);
        if (!ok || parts[i] < 0)
            return false;
    }
    return true;
}

PluginLoader::Result failure(const QString& fileName, PluginLoader::Error error,
                             const QString& reason)
{
    PluginLoader::Result result;
    result.fileName = fileName;
    result.error = error;
    result.message = QStringLiteral("%1: %2").arg(fileName, reason);
    return result;
}

// The verification record as it stands in the library's file: from the pattern line to
// the NUL that ends the string. Read from the file, so that no code of a library that
// does not fit runs; Qt 4's loader did the same. Several copies of the pattern may be
// there (a string that merely names it); the first that fits wins, otherwise the first
// one's fault is reported. The file is looked at through a read-only mapping, whose pages
// are the page cache's (which loading the library maps again): nothing is copied, and no
// memory is taken. A file that another program cuts short meanwhile reads as zero bytes
// past its end and is refused.
PluginLoader::Error scanBytes(const QByteArray& bytes, QString* reason)
{
    if (!bytes.startsWith("\x7f"
                          "ELF")) {
        *reason = QStringLiteral("not a shared library (no ELF header)");
        return PluginLoader::Error::NotALibrary;
    }
    // The loader would call an ELF of another processor "No such file or directory".
    const QString otherMachine = ElfMachine::mismatch(bytes);
    if (!otherMachine.isEmpty()) {
        *reason = QStringLiteral("not a shared library for this processor: %1").arg(otherMachine);
        return PluginLoader::Error::NotALibrary;
    }
    const QByteArray pattern = "pattern=QT_PLUGIN_VERIFICATION_DATA";
    // The record is four short lines; anything longer is not one.
    constexpr qsizetype longestRecord = 4096;
    PluginLoader::Error first = PluginLoader::Error::NotAPlugin;
    QString firstReason = QStringLiteral("not a plug-in: the file holds no verification record");
    bool found = false;
    for (qsizetype at = bytes.indexOf(pattern); at >= 0; at = bytes.indexOf(pattern, at + 1)) {
        qsizetype end = bytes.indexOf('\0', at);
        if (end < 0 || end - at > longestRecord)
            end = qMin(bytes.size(), at + longestRecord);
        QString why;
        const PluginLoader::Error error =
            PluginLoader::checkVerificationRecord(bytes.mid(at, end - at), &why);
        if (error == PluginLoader::Error::None)
            return error;
        if (!found) {
            first = error;
            firstReason = why;
            found = true;
        }
    }
    *reason = firstReason;
    return first;
}

PluginLoader::Error scanFile(const QString& fileName, QString* reason)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("cannot read: %1").arg(file.errorString());
        return PluginLoader::Error::NotALibrary;
    }
    const qint64 size = file.size();
    if (size > PluginLoader::maxFileBytes) {
        *reason = QStringLiteral("not read: %1 bytes, larger than %2 MiB, the limit of a plug-in")
                      .arg(size)
                      .arg(PluginLoader::maxFileBytes >> 20);
        return PluginLoader::Error::TooLarge;
    }
    if (size == 0)
        return scanBytes(QByteArray(), reason);
    // A file that cannot be mapped could not be loaded either: the loader maps it too.
    void* mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, file.handle(), 0);
    if (mapped == MAP_FAILED) {
        *reason =
            QStringLiteral("cannot read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return PluginLoader::Error::NotALibrary;
    }
    // Unwatched (every place taken), a page past a file cut short would end the program:
    // such a file is read instead.
    if (!MappingFaults::watch(mapped, size_t(size))) {
        ::munmap(mapped, size_t(size));
        const QByteArray bytes = file.read(size);
        if (file.error() != QFileDevice::NoError) {
            *reason = QStringLiteral("cannot read: %1").arg(file.errorString());
            return PluginLoader::Error::NotALibrary;
        }
        return scanBytes(bytes, reason);
    }
    PluginLoader::Error error = scanBytes(
        QByteArray::fromRawData(static_cast<const char*>(mapped), qsizetype(size)), reason);
    if (MappingFaults::cutShort(mapped)) {
        *reason = QStringLiteral("cannot read: the file was cut short by another program "
                                 "while it was read");
        error = PluginLoader::Error::NotALibrary;
    }
    MappingFaults::unwatch(mapped);
    ::munmap(mapped, size_t(size));
    return error;
}

} // namespace

QString PluginLoader::hostBuildKey()
{
    return QString::fromLatin1(TOLMARA_BUILD_KEY);
}

PluginLoader::Error PluginLoader::checkVerificationRecord(const QByteArray& record, QString* reason)
{
    const QList<QByteArray> lines = record.split('\n');
    auto fail = [reason](Error error, const QString& text) {
        if (reason)
            *reason = text;
        return error;
    };
    if (lines.size() != 4 || lines[0] != "pattern=QT_PLUGIN_VERIFICATION_DATA")
        return fail(Error::NotAPlugin, QStringLiteral("not a plug-in: its verification record "
                                                      "does not start with the plug-in pattern"));
    const QByteArray versionPrefix = "version=";
    int version[3];
    int host[3];
    parseVersion(TOLMARA_PLUGIN_API_VERSION, host);
    if (!lines[1].startsWith(versionPrefix) ||
        !parseVersion(lines[1].mid(versionPrefix.size()), version))
        return fail(Error::WrongVersion,
                    QStringLiteral("wrong version: unreadable version line \"%1\"")
                        .arg(QString::fromLatin1(lines[1])));
    const bool newer = version[0] == host[0] &&
                       (version[1] > host[1] || (version[1] == host[1] && version[2] > host[2]));
    if (version[0] != host[0] || newer)
        return fail(Error::WrongVersion,
                    QStringLiteral("wrong version: built for %1, this host accepts 4.x up to %2")
                        .arg(QString::fromLatin1(lines[1].mid(versionPrefix.size())),
                             QStringLiteral(TOLMARA_PLUGIN_API_VERSION)));
    if (lines[2] != "debug=false")
        return fail(Error::WrongDebugMode,
                    QStringLiteral("wrong debug mode: \"%1\", this host needs \"debug=false\"")
                        .arg(QString::fromLatin1(lines[2])));
    const QByteArray keyPrefix = "buildkey=";
    if (!lines[3].startsWith(keyPrefix) || lines[3].mid(keyPrefix.size()) != TOLMARA_BUILD_KEY)
        return fail(Error::WrongBuildKey,
                    QStringLiteral("wrong build key: \"%1\", this host's is \"%2\"")
                        .arg(QString::fromLatin1(lines[3].mid(keyPrefix.size())), hostBuildKey()));
    return Error::None;
}

PluginLoader::Result PluginLoader::load(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return failure(fileName, Error::NotFound, QStringLiteral("not found"));
    if (!info.isFile())
        return failure(fileName, Error::NotALibrary, QStringLiteral("not a file"));

    // A link to a plug-in loads the plug-in where it lives, beside the libraries it
    // finds relative to itself.
    const QString path = info.canonicalFilePath();
    QString scanReason;
    const Error scanned = scanFile(path, &scanReason);
    if (scanned != Error::None)
        return failure(fileName, scanned, scanReason);

    // Every symbol bound now: a library that needs one nobody has fails to load here
    // instead of ending the process at its first call.
    QLibrary library(path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load())
        return failure(fileName, Error::NotALibrary,
                       QStringLiteral("not a shared library (%1)").arg(library.errorString()));

    auto query = reinterpret_cast<VerificationFunction>(
        library.resolve("qt_plugin_query_verification_data"));
    auto instanceFunction =
        reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    if (!query || !instanceFunction) {
        library.unload();
        return failure(fileName, Error::NotAPlugin,
                       QStringLiteral("not a plug-in: it does not export "
                                      "qt_plugin_query_verification_data and qt_plugin_instance"));
    }
    const char* record = query();
    QString reason;
    const Error recordError =
        record ? checkVerificationRecord(QByteArray(record), &reason) : Error::NotAPlugin;
    if (recordError != Error::None) {
        library.unload();
        return failure(fileName, recordError,
                       record ? reason : QStringLiteral("not a plug-in: no verification record"));
    }

    QObject* instance = instanceFunction();
    DataFilterFactory* factory = qobject_cast<DataFilterFactory*>(instance);
    if (!factory)
        return failure(fileName, Error::NotAFilterFactory,
                       QStringLiteral("not a filter factory: its instance does not offer %1")
                           .arg(QStringLiteral(DataFilterFactory_iid)));

    Result result;
    result.fileName = fileName;
    result.instance = instance;
    result.factory = factory;
    return result;
}

QVector<PluginLoader::Result> PluginLoader::loadFolder(const QString& folder)
{
    QVector<Result> results;
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        QStringList{QStringLiteral("*.so"), QStringLiteral("*.dylib"), QStringLiteral("*.dll")},
        QDir::Files, QDir::Name);
    for (const QString& name : names)
        results.append(load(dir.filePath(name)));
    return results;
}
