#ifndef TOLMARA_PLUGINLOADER_H
#define TOLMARA_PLUGINLOADER_H

#include "tolmaraio_export.h"

#include <QString>
#include <QVector>

class DataFilterFactory;
class QObject;

/**
 * Loads filter plug-ins: shared libraries that export a verification record
 * (qt_plugin_query_verification_data) and an instance (qt_plugin_instance).
 *
 * The record is four lines: "pattern=QT_PLUGIN_VERIFICATION_DATA", "version=4.x.y"
 * (major 4, not newer than the host), "debug=false" and "buildkey=" followed by the
 * host's build key. The record is first looked for in the file's bytes (through a
 * read-only mapping, files up to maxFileBytes), so a library that
 * does not fit is never loaded and none of its code runs; one that fits is loaded with
 * every symbol bound at once, so an unresolvable one fails to load. A loaded library
 * stays loaded for the rest of the process.
 */
class TOLMARAIO_EXPORT PluginLoader
{
public:
    enum class Error
    {
        None,
        NotFound,          ///< no such file
        NotALibrary,       ///< the file could not be loaded as a shared library
        NotAPlugin,        ///< entry points or the record's pattern line missing
        WrongVersion,      ///< the record names an incompatible version
        WrongDebugMode,    ///< the record's debug line is not "debug=false"
        WrongBuildKey,     ///< the record's build key differs from the host's
        NotAFilterFactory, ///< the instance does not offer the filter factory interface
        TooLarge,          ///< the file is larger than maxFileBytes; it was not read
    };

    /**
     * The largest file read as a plug-in (a real one is a few MiB): a larger file in the
     * plug-in folder is skipped unread, so it costs nothing at each start.
     */
    static constexpr qint64 maxFileBytes = qint64(256) << 20;

    struct Result
    {
        /** The plug-in's instance, or null. The host may delete it. */
        QObject* instance = nullptr;
        /** The instance's filter factory interface, or null. */
        DataFilterFactory* factory = nullptr;
        Error error = Error::None;
        /** Empty on success; otherwise names the file and the reason. */
        QString message;
        QString fileName;

        bool ok() const { return error == Error::None; }
    };

    /** Loads the plug-in at @p fileName. Never throws. */
    static Result load(const QString& fileName);

    /** Loads every shared library in @p folder, in file-name order. */
    static QVector<Result> loadFolder(const QString& folder);

    /** Checks a verification record's text; returns Error::None if it fits this host. */
    static Error checkVerificationRecord(const QByteArray& record, QString* reason);

    /** The build key that plug-ins must carry. */
    static QString hostBuildKey();
};

#endif
