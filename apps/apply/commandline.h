#ifndef TOLMARA_COMMANDLINE_H
#define TOLMARA_COMMANDLINE_H

#include <QString>
#include <QStringList>

/**
 * The command line the program was started with, as a record of what made a result
 * (a NetCDF file's history): "tolmara-apply" and the arguments, each quoted for a POSIX
 * shell where it needs to be, so that the line can be run again as it stands.
 */
class CommandLine
{
public:
    /** Keeps @p arguments (the program's name first) for text(). */
    static void setArguments(const QStringList& arguments);
    /** The kept arguments, the first one "tolmara-apply". */
    static QStringList arguments();
    /** The kept arguments as one line; "tolmara-apply" alone before setArguments(). */
    static QString text();
    /** @p argument as a POSIX shell reads it back: as it is, or in single quotes. */
    static QString quoted(const QString& argument);
    /** "YYYY-MM-DDTHH:MM:SSZ: " and text(), the UTC time now: a CF history line. */
    static QString historyLine();
};

#endif
