#include "gridreadoptions.h"

#include "escapedtext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

const QVector<GridReadOptions::Option>& GridReadOptions::options()
{
    static const QVector<Option> all{
        {"layout", "layout",
         "Grid file layout: auto (the default: decided from the file's start), matrix, columns "
         "(one point per line), bare (z values only) or netcdf."},
        {"columns", "x,y,z",
         "Columns layout: the x, y and z columns, by header name or by number from 1 (default: "
         "the first three)."},
        {"skip", "n", "Skip the first <n> lines of a text grid file, whatever they hold."},
        {"decimal", "sep",
         "The decimal separator of a text grid file: . (the default) or , (for files that write "
         "0,5; a comma then separates no fields)."},
        {"threads", "n",
         "Threads that read the rows of a text grid file (default: the cores the process may "
         "use, at most 8); the numbers and messages are the same for any <n>."},
        {"x-axis", "first:step",
         "The x values of a bare matrix or of a NetCDF variable without coordinates (default "
         "0:1)."},
        {"y-axis", "first:step", "The y values, as --x-axis."},
        {"variable", "name",
         "NetCDF: the 2-D variable to read (default: the only 2-D numeric variable)."},
        {"x-dimension", "name", "NetCDF: the dimension that is x (default: the variable's last)."},
    };
    return all;
}

bool GridReadOptions::isReaderOption(const QString& name)
{
    for (const Option& option : options()) {
        if (name == QLatin1String(option.name))
            return true;
    }
    return false;
}

void GridReadOptions::addTo(QCommandLineParser& parser)
{
    for (const Option& option : options())
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name),
                                            QString::fromLatin1(option.description),
                                            QString::fromLatin1(option.valueName)));
}

bool GridReadOptions::takeFrom(const QCommandLineParser& parser, GridFile::Options& options,
                               QString* error)
{
    for (const Option& option : GridReadOptions::options()) {
        const QString name = QString::fromLatin1(option.name);
        if (!parser.isSet(name))
            continue;
        const QStringList values = parser.values(name);
        if (values.size() > 1) {
            *error = QStringLiteral("--%1 given more than once").arg(name);
            return false;
        }
        if (!take(options, name, values.first(), Spelling::CommandLine, error))
            return false;
    }
    return true;
}

QString GridReadOptions::shown(const QString& name, Spelling spelling)
{
    if (spelling == Spelling::CommandLine)
        return QStringLiteral("--") + name;
    return QString(name).replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool GridReadOptions::takeColumns(GridFile::Options& options, const QStringList& columns,
                                  Spelling spelling, QString* error)
{
    QStringList taken;
    for (const QString& column : columns)
        taken << column.trimmed();
    const QString given = EscapedText::of(columns.join(QLatin1Char(',')));
    const QString option = shown(QStringLiteral("columns"), spelling);
    for (const QString& column : taken) {
        bool isNumber = false;
        const int number = column.toInt(&isNumber);
        if (column.isEmpty() || (isNumber && number < 1)) {
            *error = QStringLiteral("%1 \"%2\": \"%3\" is neither a header name nor a number "
                                    "from 1")
                         .arg(option, given, EscapedText::of(column));
            return false;
        }
    }
    if (taken.size() != 3) {
        *error = QStringLiteral("%1 \"%2\": give three columns X,Y,Z, each a header name or a "
                                "number from 1")
                     .arg(option, given);
        return false;
    }
    options.columns = taken;
    return true;
}

bool GridReadOptions::take(GridFile::Options& options, const QString& name, const QString& value,
                           Spelling spelling, QString* error)
{
    const QString option = shown(name, spelling);
    const QString given = EscapedText::of(value);
    const auto refuse = [&](const QString& what) {
        *error = QStringLiteral("%1 \"%2\": %3").arg(option, given, what);
        return false;
    };
    if (name == QLatin1String("layout")) {
        if (!GridFile::layoutFromName(value, &options.layout))
            return refuse(QStringLiteral("use auto, matrix, columns, bare or netcdf"));
    } else if (name == QLatin1String("columns")) {
        return takeColumns(options, value.split(QLatin1Char(',')), spelling, error);
    } else if (name == QLatin1String("skip")) {
        bool isNumber = false;
        const qint64 skip = value.toLongLong(&isNumber);
        if (!isNumber || skip < 0)
            return refuse(QStringLiteral("give a number of lines, 0 or more"));
        options.skip = skip;
    } else if (name == QLatin1String("x-axis") || name == QLatin1String("y-axis")) {
        GridFile::Axis* axis = name == QLatin1String("x-axis") ? &options.xAxis : &options.yAxis;
        if (!GridFile::axisFromText(value, axis))
            return refuse(QStringLiteral("give FIRST:STEP, two finite numbers with STEP not 0"));
    } else if (name == QLatin1String("decimal")) {
        if (value != QLatin1String(".") && value != QLatin1String(","))
            return refuse(QStringLiteral("use \".\" or \",\""));
        options.decimal = value == QLatin1String(",") ? ',' : '.';
    } else if (name == QLatin1String("threads")) {
        bool isNumber = false;
        const int threads = value.toInt(&isNumber);
        if (!isNumber || threads < 1 || threads > 64)
            return refuse(QStringLiteral("give a number of threads from 1 to 64"));
        options.threads = threads;
    } else if (name == QLatin1String("variable")) {
        options.variable = value;
    } else if (name == QLatin1String("x-dimension")) {
        options.xDimension = value;
    } else {
        *error = QStringLiteral("%1 is not an option of the grid reader").arg(option);
        return false;
    }
    return true;
}
