#ifndef TOLMARA_COMMANDLINE_H
#define TOLMARA_COMMANDLINE_H

#include "tolmaraio_export.h"

#include <QString>
#include <QStringList>

/**
 * The command line the program was started with, as a record of what made a result
 * (a NetCDF file's history): the program's name ("tolmara-apply" unless setProgram() says
 * otherwise) and the arguments, each quoted for a POSIX shell where it needs to be, so
 * that the line can be run again as it stands.
 */
class TOLMARAIO_EXPORT CommandLine
{
public:
    /** Keeps @p arguments (the program's name first) for text(). */
    static void setArguments(const QStringList& arguments);
    /** The program's name that starts the line. */
    static void setProgram(const QString& name);
    /** The kept arguments, the first one the program's name. */
    static QStringList arguments();
    /** The kept arguments as one line; the program's name alone before setArguments(). */
    static QString text();
    /** @p argument as a POSIX shell reads it back: as it is, or in single quotes. */
    static QString quoted(const QString& argument);
    /** "YYYY-MM-DDTHH:MM:SSZ: " and text(), the UTC time now: a CF history line. */
    static QString historyLine();
};

#endif
