#include "applyoptions.h"

#include "escapedtext.h"
#include "filename.h"
#include "gridreadoptions.h"
#include "measurestatistic.h"
#include "recordtext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>

namespace {

struct OptionText
{
    const char* name;
    const char* valueName;
    const char* description;
};

// In the order --help lists them.
const OptionText optionTexts[] = {
    {"filters", "doc", "Start the chain with the filters of the filter-chain document <doc>."},
    {"name", "name", "Start a new filter that defines the variable <name>."},
    {"transform", "formula",
     "Start a new filter that gives every grid point the new z <formula>, in x, y, z and "
     "the variables defined before it; later filters see the new grid."},
    {"measure", "stat",
     "Start a new filter that defines a variable as the statistic <stat> of the value over "
     "the range, NaN values left out: mean, sum, count, min, max, median, std, integral, "
     "integral_above_line, peak_above_line, argmax or argmin. Right after --name it makes "
     "that filter a measure; --range, --value and --type configure it."},
    {"baseline", "method",
     "Start a new filter that fits a baseline to each spectrum and subtracts it: METHOD "
     "poly, rubberband or asls, with its parameters as METHOD:KEY=VALUE,... "
     "(poly:degree=2, asls:lam=1e6,p=0.001); --range selects the points fitted."},
    {"along", "axis",
     "Baseline filter: x (each y value's row is a spectrum; the default) or y (each x "
     "value's column)."},
    {"output", "what",
     "Baseline filter: subtract (z less the baseline; the default) or baseline (the "
     "baseline itself)."},
    {"range", "expr",
     "Range expression of the last filter: the points where it is not zero are averaged "
     "(default \"x > 650 and x < 680\"), for a transform changed (default \"1\"), for "
     "a baseline fitted (default \"1\")."},
    {"value", "expr",
     "Value expression of the last filter, averaged over the range (default \"z\")."},
    {"type", "kind",
     "Variable type of the last filter: row (averaged over x, a function of y; the default), "
     "col (averaged over y, a function of x) or single (one number)."},
    {"values", "text",
     "Make the last filter take these white-space separated numbers instead of averaging."},
    // Here --help lists the grid reader's options (GridReadOptions).
    {nullptr, nullptr, nullptr},
    {"format", "format", "Output format: text (the default), json, jsonl or csv."},
    {"batch", nullptr,
     "Name each grid file in the output (a \"file\" column or member), also for one GRID."},
    {"keep-going", nullptr,
     "After a grid file that fails, go on with the next one; the exit status is the worst."},
    {"save", "file", "Save the chain that ran as a filter-chain document <file>."},
    {"write-grid", "file",
     "Write the grid as the last filter left it to <file>: NetCDF when <file> ends in "
     ".nc, else text in matrix layout with every number in the shortest form that reads "
     "back to the same double."},
    {"plugins", "dir",
     "Load the filter plug-ins from <dir> (default: ../lib/tolmara/plugins from the "
     "program's folder)."},
    {"time", nullptr, "Report on standard error how long each filter's apply took."},
    {"strict", nullptr,
     "Treat every warning as an error: exit with 65, write nothing on standard output and "
     "save nothing."},
    {"quiet", nullptr, "Do not print warnings."},
    {"checksums", nullptr,
     "Record each grid file's SHA-256 in the provenance, computed while it is read."},
    {"provenance", "file",
     "Write the run's provenance record (version, chain, inputs, command line, time) to "
     "<file> as JSON; JSON output holds it as its member \"provenance\" in any case."},
    {"rerun", "record",
     "Run the chain recorded in <record> (JSON output or a --provenance file) on the "
     "inputs recorded there, and say for each input whether it still matches."},
};

const char epilog[] = R"(
Filter options (--range, --value, --type, --values) configure the filter started
last by --name, or start one with the default name "parameter0" when none has been.
Each --name starts a new filter, so give --name first. --transform FORMULA starts a
transform filter; only --range configures it. --measure STAT starts a measure
filter (named "measure0"), or makes the filter --name just started one, as in
--name peak --measure peak_above_line --range "x > 650 and x < 680"; --range,
--value and --type configure it as a define filter's. --baseline METHOD starts a
baseline filter; --range, --along and --output configure it. Filters run in order, those of
--filters first, with one variable table; each sees the grid as the transforms
before it left it.

Grid files: "#" starts a comment, blank lines are ignored, fields are separated by
blanks, tabs, commas or semicolons and may be quoted ("1,5"). Matrix layout: a first
row of a corner cell and the x values, then rows of a y value and one z value per x
value. Columns layout: an optional header line of names, then one point per line
covering every (x, y) pair once; the axes are sorted. Bare layout: z values only.
z may be nan, inf or -inf; empty, NA and NaN are missing values (NaN). With
--decimal , a comma is the decimal point and separates no fields. NetCDF
files (classic and netCDF-4) are found by their signature. GRID "-" reads standard
input.

Several GRID files: the chain runs on each, in order, each with a new variable
table. Without --keep-going the first file that fails ends the run with its status
and nothing on standard output; with it, the files that succeed are written and
the exit status is the highest of the failures'.

Output, one entry per variable in name order:
  text  a block per variable: "# NAME: KIND ..." then "AXIS<tab>VALUE" lines
        (a single value: one line with the number); blocks separated by blank lines
  csv   header "name,kind,index,axis,value,axis_name", then one line per value
  json  {"variables": [{"name": ..., "kind": "single"|"row"|"col", "values": [...],
        "axis": [...]}], "x_name": ..., "y_name": ...} (names when the grid has them)
With several files (or --batch): text starts each file with "# file: NAME", csv's
header is "file,name,kind,index,axis,value,axis_name", json is a list of one object per
file {"file": NAME, "variables": [...]}, and jsonl is one such object per line.
Numbers read back to the same double; text and CSV write nan, inf, -inf, JSON the
strings "NaN", "Infinity", "-Infinity".

Warnings: a result that is exactly what a filter was asked for but most likely not
what was meant gives one line on standard error, "tolmara-apply: warning: filter N
(define NAME): ...": a range that selects no point (or none in some rows or columns,
whose values are then 0), "=" typed for "==", typed numbers that stop being read
before the text ends, a document attribute the filter did not take or could not read,
a variable defined twice, NaN values in a mean. Results and exit status stay as they
are unless --strict is given. Before anything is applied every expression is checked,
so a malformed one is an error even where this grid would never evaluate it.

Exit status:
  0   success
  1   --rerun ran and wrote its output, but an input is CHANGED from its record
  64  bad command line
  65  bad grid file or document, a filter failed, or --strict and a warning
      (nothing on standard output)
  66  grid file or document cannot be read
  69  no filter plug-in found
  70  out of memory or an internal error
  73  the document of --save or the grid of --write-grid cannot be written
  74  standard output cannot be written
)";

} // namespace

ApplyOptions::ApplyOptions(const QString& defaultPluginFolder) : pluginFolder(defaultPluginFolder)
{
}

QString ApplyOptions::usageLine()
{
    return QStringLiteral("Usage: tolmara-apply [options] GRID...");
}

namespace {

void addOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Applies a chain of filters to a grid file and prints the variables "
                       "they define."));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const OptionText& text : optionTexts) {
        if (!text.name) {
            GridReadOptions::addTo(parser);
            continue;
        }
        parser.addOption(text.valueName
                             ? QCommandLineOption(QString::fromLatin1(text.name),
                                                  QString::fromLatin1(text.description),
                                                  QString::fromLatin1(text.valueName))
                             : QCommandLineOption(QString::fromLatin1(text.name),
                                                  QString::fromLatin1(text.description)));
    }
    parser.addPositionalArgument(QStringLiteral("GRID..."),
                                 QStringLiteral("The grid files, or - for standard input."));
}

// The options that start or configure a baseline filter.
bool isBaselineOption(const QString& option)
{
    return option == QLatin1String("baseline") || option == QLatin1String("along") ||
           option == QLatin1String("output");
}

// Takes the value of @p option into the baseline filter's @p settings, as
// setFilterOption() does.
bool setBaselineOption(BaselineRecord::Settings& settings, const QString& option,
                       const QString& value, QString* error)
{
    // --baseline always starts a new filter, so it is never given twice for one.
    if (option == QLatin1String("baseline")) {
        const std::string problem =
            BaselineSettings::parseOption(value.toStdString(), &settings.baseline);
        if (!problem.empty()) {
            *error =
                QStringLiteral("--baseline \"%1\": %2")
                    .arg(EscapedText::of(value), EscapedText::of(QString::fromStdString(problem)));
            return false;
        }
        return true;
    }
    if (option == QLatin1String("along") || option == QLatin1String("output")) {
        const bool along = option == QLatin1String("along");
        if (along ? settings.along.has_value() : settings.output.has_value()) {
            *error = QStringLiteral("--%1 given twice for one filter").arg(option);
            return false;
        }
        BaselineRecord::Along direction = BaselineRecord::Along::X;
        BaselineRecord::Output output = BaselineRecord::Output::Subtract;
        if (along ? !BaselineRecord::alongFromName(value, &direction)
                  : !BaselineRecord::outputFromName(value, &output)) {
            *error = QStringLiteral("--") + (along ? BaselineRecord::unknownAlongMessage(value)
                                                   : BaselineRecord::unknownOutputMessage(value));
            return false;
        }
        if (along)
            settings.along = direction;
        else
            settings.output = output;
        return true;
    }
    if (option == QLatin1String("range")) {
        if (settings.range.has_value()) {
            *error = QStringLiteral("--range given twice for one filter (each --name starts a "
                                    "new filter)");
            return false;
        }
        settings.range = value;
        return true;
    }
    *error = QStringLiteral("--%1 does not apply to the baseline filter that --baseline "
                            "started (only --range, --along and --output do; --name starts a "
                            "new filter)")
                 .arg(option);
    return false;
}

// The options that configure a filter.
bool isFilterOption(const QString& option)
{
    return option == QLatin1String("name") || option == QLatin1String("transform") ||
           isBaselineOption(option) || option == QLatin1String("range") ||
           option == QLatin1String("value") || option == QLatin1String("type") ||
           option == QLatin1String("values") || option == QLatin1String("measure");
}

// Takes the measure filter's option @p option; as setFilterOption.
template <typename Once>
bool setMeasureOption(MeasureRecord::Settings& measure, const QString& option, const QString& value,
                      Once once, QString* error)
{
    if (option == QLatin1String("measure")) {
        if (!MeasureStatistic::fromName(value.toStdString())) {
            *error = QStringLiteral("--measure: %1")
                         .arg(QString::fromStdString(MeasureStatistic::unknownMessage(
                             EscapedText::of(value).toStdString())));
            return false;
        }
        return once(measure.statistic, value);
    }
    if (option == QLatin1String("range"))
        return once(measure.range, value);
    if (option == QLatin1String("value"))
        return once(measure.value, value);
    if (option == QLatin1String("type")) {
        const std::optional<MeasureRecord::Type> type = MeasureRecord::typeOfKindName(value);
        if (!type) {
            *error =
                QStringLiteral("--type \"%1\": use row, col or single").arg(EscapedText::of(value));
            return false;
        }
        return once(measure.type, MeasureRecord::number(*type));
    }
    *error = QStringLiteral("--%1 does not apply to the measure filter that --measure started "
                            "(--range, --value and --type do; --name starts a new filter)")
                 .arg(option);
    return false;
}

// Whether @p filter is a define filter that --name started and nothing else configured,
// which a --measure right after it makes a measure filter.
bool onlyNamed(const ApplyOptions::Filter& filter)
{
    const RangeVariableRecord::Settings& define = filter.define;
    return !filter.transform && !filter.measure && !filter.baseline && define.name &&
           !define.range && !define.value && !define.type && !define.pastedText &&
           !define.definition;
}

// Takes the value of the filter option @p option (its name without the dashes) into
// @p settings. False, with @p error set, for a value that does not fit or an option
// given twice for one filter.
bool setFilterOption(ApplyOptions::Filter& filter, const QString& option, const QString& typedValue,
                     QString* error)
{
    QString value = typedValue;
    if (option == QLatin1String("values")) {
        // Vertical tabs and form feeds separate numbers as blanks do, and are saved as
        // blanks; they are taken as blanks here too.
        for (QChar& c : value) {
            if (c == QLatin1Char('\v') || c == QLatin1Char('\f'))
                c = QLatin1Char(' ');
        }
    }
    const int bad = RecordText::firstUnstorableCharacter(value);
    if (bad >= 0) {
        *error = QStringLiteral("--%1: the character U+%2 at position %3 cannot be kept in a "
                                "filter-chain document")
                     .arg(option)
                     .arg(QString::number(value[bad].unicode(), 16)
                              .toUpper()
                              .rightJustified(4, QLatin1Char('0')))
                     .arg(bad + 1);
        return false;
    }
    auto once = [&](auto& field, const auto& newValue) {
        if (field.has_value()) {
            *error = QStringLiteral("--%1 given twice for one filter (each --name starts a "
                                    "new filter)")
                         .arg(option);
            return false;
        }
        field = newValue;
        return true;
    };
    if (filter.baseline)
        return setBaselineOption(*filter.baseline, option, value, error);
    if (option == QLatin1String("along") || option == QLatin1String("output")) {
        *error =
            QStringLiteral("--%1 configures a baseline filter; give --baseline first").arg(option);
        return false;
    }
    if (filter.transform) {
        TransformRecord::Settings& transform = *filter.transform;
        if (option == QLatin1String("transform"))
            return once(transform.formula, value);
        if (option == QLatin1String("range"))
            return once(transform.range, value);
        *error = QStringLiteral("--%1 does not apply to the transform filter that --transform "
                                "started (only --range does; --name starts a new filter)")
                     .arg(option);
        return false;
    }
    if (filter.measure)
        return setMeasureOption(*filter.measure, option, value, once, error);
    RangeVariableRecord::Settings& settings = filter.define;
    if (option == QLatin1String("name"))
        return once(settings.name, value);
    if (option == QLatin1String("range"))
        return once(settings.range, value);
    if (option == QLatin1String("value"))
        return once(settings.value, value);
    if (option == QLatin1String("values"))
        return once(settings.pastedText, value);
    if (option == QLatin1String("type")) {
        const std::optional<RangeVariableRecord::Type> type =
            RangeVariableRecord::typeOfKindName(value);
        if (!type) {
            *error =
                QStringLiteral("--type \"%1\": use row, col or single").arg(EscapedText::of(value));
            return false;
        }
        return once(settings.type, RangeVariableRecord::number(*type));
    }
    *error = QStringLiteral("--%1 is not a filter option").arg(option);
    return false;
}

} // namespace

QString ApplyOptions::Filter::tagName() const
{
    if (measure)
        return MeasureRecord::tagName();
    if (baseline)
        return BaselineRecord::tagName();
    return transform ? TransformRecord::tagName() : RangeVariableRecord::tagName();
}

QByteArray ApplyOptions::Filter::element() const
{
    if (measure)
        return MeasureRecord::element(*measure);
    if (baseline)
        return BaselineRecord::element(*baseline);
    return transform ? TransformRecord::element(*transform) : RangeVariableRecord::element(define);
}

QString ApplyOptions::helpText() const
{
    QCommandLineParser parser;
    addOptions(parser);
    return parser.helpText() + QString::fromLatin1(epilog);
}

ApplyOptions::Outcome ApplyOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    auto usage = [this](const QString& what) {
        m_error = what;
        return Outcome::UsageError;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        return Outcome::Help;
    if (parser.isSet(QStringLiteral("version")))
        return Outcome::Version;

    // The parser keeps each option's values in order and the order of all options
    // found, which together give the order of the filter options.
    QHash<QString, int> used;
    for (const QString& option : parser.optionNames()) {
        const QString given = parser.values(option).value(used[option]++);
        const bool takesPath =
            option == QLatin1String("plugins") || option == QLatin1String("filters") ||
            option == QLatin1String("save") || option == QLatin1String("write-grid") ||
            option == QLatin1String("provenance") || option == QLatin1String("rerun");
        // File names keep every byte (see FileName); other values are text, where a byte
        // that is no UTF-8 is U+FFFD.
        const QString value = takesPath ? given : FileName::asText(given);
        if (isFilterOption(option)) {
            // --measure makes the filter --name just started a measure filter, or
            // starts one.
            if (option == QLatin1String("measure")) {
                if (filters.isEmpty() || !onlyNamed(filters.last()))
                    filters.append(Filter());
                Filter& last = filters.last();
                last.measure.emplace();
                last.measure->name = last.define.name;
                last.define = RangeVariableRecord::Settings();
            } else if (option == QLatin1String("name") || option == QLatin1String("transform") ||
                       option == QLatin1String("baseline") || filters.isEmpty()) {
                filters.append(Filter());
                if (option == QLatin1String("transform"))
                    filters.last().transform.emplace();
                if (option == QLatin1String("baseline"))
                    filters.last().baseline.emplace();
            }
            QString error;
            if (!setFilterOption(filters.last(), option, value, &error))
                return usage(QStringLiteral("filter %1: %2").arg(filters.size()).arg(error));
            continue;
        }
        const bool repeated = used[option] > 1;
        // Switches may be repeated; options with a value may not.
        const bool isSwitch =
            option == QLatin1String("time") || option == QLatin1String("batch") ||
            option == QLatin1String("keep-going") || option == QLatin1String("strict") ||
            option == QLatin1String("quiet") || option == QLatin1String("checksums");
        if (repeated && !isSwitch)
            return usage(QStringLiteral("--%1 given more than once").arg(option));
        if (takesPath && value.isEmpty())
            return usage(QStringLiteral("--%1 needs a file or folder name").arg(option));
        if (GridReadOptions::isReaderOption(option)) {
            QString error;
            if (!GridReadOptions::take(grid, option, value, GridReadOptions::Spelling::CommandLine,
                                       &error))
                return usage(error);
        } else if (option == QLatin1String("format")) {
            jsonLines = value == QLatin1String("jsonl");
            if (jsonLines)
                format = VariableFormatter::Format::Json;
            else if (!VariableFormatter::formatFromName(value, &format))
                return usage(QStringLiteral("--format \"%1\": use text, json, jsonl or csv")
                                 .arg(EscapedText::of(value)));
        } else if (option == QLatin1String("plugins")) {
            pluginFolder = value;
        } else if (option == QLatin1String("filters")) {
            filtersDocument = value;
        } else if (option == QLatin1String("save")) {
            saveFile = value;
        } else if (option == QLatin1String("write-grid")) {
            gridOutputFile = value;
        } else if (option == QLatin1String("time")) {
            time = true;
        } else if (option == QLatin1String("strict")) {
            strict = true;
        } else if (option == QLatin1String("quiet")) {
            quiet = true;
        } else if (option == QLatin1String("keep-going")) {
            keepGoing = true;
        } else if (option == QLatin1String("batch")) {
            batch = true;
        } else if (option == QLatin1String("checksums")) {
            checksums = true;
        } else if (option == QLatin1String("provenance")) {
            provenanceFile = value;
        } else if (option == QLatin1String("rerun")) {
            rerunFile = value;
        }
    }
    // The record names the chain and the grid files; the run takes only output options.
    if (!rerunFile.isEmpty()) {
        if (!parser.positionalArguments().isEmpty() || !filters.isEmpty() ||
            !filtersDocument.isEmpty())
            return usage(QStringLiteral("--rerun takes the chain and the grid files from its "
                                        "record: give no GRID, --filters or filter options"));
        return Outcome::Run;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("no grid file given (use - for standard input)"));
    for (const QString& file : positional) {
        if (file.isEmpty())
            return usage(QStringLiteral("the grid file name is empty (use - for standard input)"));
    }
    if (positional.count(QStringLiteral("-")) > 1)
        return usage(QStringLiteral("standard input (-) can be read only once"));
    gridFiles = positional;
    gridFile = positional.first();
    if (filters.isEmpty() && filtersDocument.isEmpty())
        return usage(QStringLiteral("no filter to apply: give --filters DOC, or filter options "
                                    "such as --name and --range"));
    // One grid file is written, so there must be one grid: batches write none.
    if (!gridOutputFile.isEmpty() && batchOutput())
        return usage(QStringLiteral("--write-grid writes the grid of one file; it does not go "
                                    "with several grid files, --batch or --json-lines"));
    return Outcome::Run;
}
