#include "pluginloader.h"

#include "buildkey.h"
#include "datafilterfactory.h"
#include "elfmachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>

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
// one's fault is reported. The file is read in blocks, each holding the tail of the one
// before it, so that a record across two blocks is seen whole and memory stays bounded.
PluginLoader::Error scanFile(const QString& fileName, QString* reason)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("cannot read: %1").arg(file.errorString());
        return PluginLoader::Error::NotALibrary;
    }
    if (file.size() > PluginLoader::maxFileBytes) {
        *reason = QStringLiteral("not read: %1 bytes, larger than %2 MiB, the limit of a plug-in")
                      .arg(file.size())
                      .arg(PluginLoader::maxFileBytes >> 20);
        return PluginLoader::Error::TooLarge;
    }
    const QByteArray pattern = "pattern=QT_PLUGIN_VERIFICATION_DATA";
    // The record is four short lines; anything longer is not one.
    constexpr qsizetype longestRecord = 4096;
    constexpr qsizetype block = qsizetype(1) << 20;
    QByteArray bytes = file.read(block);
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
    PluginLoader::Error first = PluginLoader::Error::NotAPlugin;
    QString firstReason = QStringLiteral("not a plug-in: the file holds no verification record");
    bool found = false;
    qsizetype from = 0; // where to look for the next pattern in bytes
    for (;;) {
        const bool atEnd = file.atEnd();
        for (qsizetype at = bytes.indexOf(pattern, from); at >= 0;
             at = bytes.indexOf(pattern, at + 1)) {
            qsizetype end = bytes.indexOf('\0', at);
            if (!atEnd && (end < 0 || end - at > longestRecord) &&
                bytes.size() - at < longestRecord) {
                from = at; // cut by the block's end: look again with the next block
                break;
            }
            if (end < 0 || end - at > longestRecord)
                end = qMin(bytes.size(), at + longestRecord);
            from = at + 1;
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
        if (atEnd)
            break;
        // Keep what a pattern or a record starting near the end needs.
        const qsizetype keep =
            qMin(bytes.size(), qMax(bytes.size() - from, pattern.size() + longestRecord));
        from = qMax<qsizetype>(0, from - (bytes.size() - keep));
        bytes = bytes.right(keep) + file.read(block);
        if (file.error() != QFileDevice::NoError) {
            *reason = QStringLiteral("cannot read: %1").arg(file.errorString());
            return PluginLoader::Error::NotALibrary;
        }
    }
    *reason = firstReason;
    return first;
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
