#ifndef TOLMARA_APPLYOPTIONS_H
#define TOLMARA_APPLYOPTIONS_H

#include "baselinerecord.h"
#include "gridfile.h"
#include "measurerecord.h"
#include "rangevariablerecord.h"
#include "transformrecord.h"
#include "variableformatter.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

/** The command line of tolmara-apply, read into settings. */
class ApplyOptions
{
public:
    enum class Outcome
    {
        Run,
        Help,
        Version,
        UsageError
    };

    /** @p defaultPluginFolder is used unless --plugins names another. */
    explicit ApplyOptions(const QString& defaultPluginFolder);

    /**
     * Reads @p arguments (the program name first). On UsageError, errorText() says
     * what is wrong.
     */
    Outcome parse(const QStringList& arguments);

    QString errorText() const { return m_error; }
    /** The full --help text: options, formats, exit statuses. */
    QString helpText() const;
    /** "Usage: tolmara-apply [options] GRID...". */
    static QString usageLine();

    /** The first grid file. */
    QString gridFile;
    /** Every grid file, in the order given. */
    QStringList gridFiles;
    /** --keep-going: after a file that fails, go on with the next. */
    bool keepGoing = false;
    /** --format jsonl: JSON, one line per grid file. */
    bool jsonLines = false;
    /** --batch: name each grid file in the output, even a single one. */
    bool batch = false;
    /** True when the output names each grid file (several files, --batch or jsonl). */
    bool batchOutput() const { return batch || jsonLines || gridFiles.size() > 1; }
    /** How the grid file is read: layout, columns, skipped lines, axes, NetCDF variable. */
    GridFile::Options grid;
    VariableFormatter::Format format = VariableFormatter::Format::Text;
    QString pluginFolder;
    QString filtersDocument; ///< empty: none
    /**
     * The name that messages give the filters document when it is a copy (a rerun's
     * recorded chain): unset, the document's own name; empty, no name and no line (the
     * chain came from filter options).
     */
    std::optional<QString> filtersDocumentName;
    QString saveFile;       ///< empty: none
    QString gridOutputFile; ///< --write-grid; empty: none
    bool time = false;
    bool strict = false; ///< any warning fails the run
    bool quiet = false;  ///< warnings are not printed
    /** --checksums: the SHA-256 of each grid file, computed beside its reading. */
    bool checksums = false;
    /** --provenance: the file the run's provenance record goes to; empty: none. */
    QString provenanceFile;
    /** --rerun: the record (JSON output or --provenance file) of a run to repeat. */
    QString rerunFile;
    /**
     * A filter given on the command line: a "Define a variable" filter, or a "Transform
     * the data" filter when @p transform is set, a "Measure a region" filter when
     * @p measure is.
     */
    struct Filter
    {
        RangeVariableRecord::Settings define;
        std::optional<TransformRecord::Settings> transform;
        std::optional<MeasureRecord::Settings> measure;
        /** Set for a "Fit a baseline" filter (--baseline). */
        std::optional<BaselineRecord::Settings> baseline;

        QString tagName() const;
        /** The element that a document would hold for the filter. */
        QByteArray element() const;
    };
    /** The filters given on the command line, in order. */
    QVector<Filter> filters;

private:
    QString m_error;
};

#endif
