#ifndef TOLMARA_GRIDREADOPTIONS_H
#define TOLMARA_GRIDREADOPTIONS_H

#include "gridfile.h"
#include "tolmaraio_export.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QCommandLineParser;

/**
 * The grid reader's options as every program takes them: their names, texts and checks
 * in one place, so that tolmara-apply, tolmara-view and the Python module read a file
 * the same way and refuse the same values with the same words. Each check fills
 * GridFile::Options and names the option as the caller spells it ("--x-axis" on a
 * command line, "x_axis" in Python).
 */
class TOLMARAIO_EXPORT GridReadOptions
{
public:
    struct Option
    {
        /** The command line's name: "layout", "columns", ..., "x-dimension". */
        const char* name;
        /** The name of its value in --help, e.g. "first:step". */
        const char* valueName;
        const char* description;
    };

    enum class Spelling
    {
        CommandLine, ///< "--x-axis"
        Python       ///< "x_axis"
    };

    /**
     * The reader options, in the order --help lists them: layout, columns, skip, decimal,
     * threads, x-axis, y-axis, variable, x-dimension.
     */
    static const QVector<Option>& options();
    static bool isReaderOption(const QString& name);
    /** Adds every reader option to @p parser. */
    static void addTo(QCommandLineParser& parser);
    /**
     * Takes the value of each reader option set in @p parser into @p options; false with
     * @p error at the first value that does not fit.
     */
    static bool takeFrom(const QCommandLineParser& parser, GridFile::Options& options,
                         QString* error);

    /** @p name as @p spelling writes it. */
    static QString shown(const QString& name, Spelling spelling);
    /**
     * Takes @p value of the option @p name into @p options; false with @p error (naming
     * the option as @p spelling writes it) for a value that does not fit, or a name that
     * is no reader option. "columns" takes "X,Y,Z".
     */
    static bool take(GridFile::Options& options, const QString& name, const QString& value,
                     Spelling spelling, QString* error);
    /** The x, y and z columns, each a header name or a number from 1. */
    static bool takeColumns(GridFile::Options& options, const QStringList& columns,
                            Spelling spelling, QString* error);
};

#endif
