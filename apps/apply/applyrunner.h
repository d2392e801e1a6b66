#ifndef TOLMARA_APPLYRUNNER_H
#define TOLMARA_APPLYRUNNER_H

#include "applydiagnostics.h"
#include "gridfile.h"
#include "gridmetadata.h"
#include "provenance.h"
#include "variablemap.h"

#include <QByteArray>

#include <future>

class ApplyOptions;
class DataGrid;
class FilterChain;
class QTextStream;

/**
 * Does tolmara-apply's job: loads the plug-ins, builds the chain from the document
 * and the command-line filters, reads the grid, applies every filter in order with
 * one variable table, and formats the table.
 */
class ApplyRunner
{
public:
    /** Exit statuses, those of sysexits.h, and 1 for a rerun whose input changed. */
    enum ExitStatus
    {
        Success = 0,
        /** --rerun ran and wrote its output, but an input differs from its record. */
        InputChanged = 1,
        UsageError = 64,
        DataError = 65,
        NoInput = 66,
        Unavailable = 69,
        SoftwareError = 70,
        CannotCreate = 73,
        OutputError = 74,
    };

    /** Messages go to @p errors, each line starting with "tolmara-apply: ". */
    ApplyRunner(const ApplyOptions& options, QTextStream& errors);

    /**
     * The job's first steps, which need no QCoreApplication: checks the outputs
     * (checkOutputs()) and starts reading a named grid file on another thread. Returns an
     * exit status; run() must not be called after a failure.
     */
    int start();
    /**
     * Runs the job (first start(), unless it was called). Returns an exit status; on
     * Success @p output holds the formatted variables, otherwise it is left empty and the
     * reason is on the error stream. Throws only std::bad_alloc.
     */
    int run(QByteArray* output);

    /**
     * Loads the plug-ins and builds the chain from the document and the command-line
     * filters. Returns an exit status; messages go to the error stream.
     */
    int buildChain(FilterChain& chain);
    /**
     * Checks every expression of @p chain before anything is applied, and compares the
     * filters of the --filters document with its elements. Returns an exit status; a
     * malformed expression is reported with its place and, for an unknown name, the
     * names that exist.
     */
    int checkChain(const FilterChain& chain);
    /**
     * Reads the grid file @p gridFile ("-": standard input) and runs @p chain on it with
     * a new variable table; @p grid and @p variables are then the grid as the filters
     * left it and the table they filled. Returns an exit status; messages of a failing
     * filter start with @p filterPrefix.
     */
    int applyToFile(FilterChain& chain, const QString& gridFile, DataGrid* grid,
                    VariableMap* variables, const QString& filterPrefix = QString());
    void report(const QString& message);
    /**
     * Checks the targets of --save and --write-grid before anything runs: neither where
     * standard output or error goes, not the same file, each one that can be written.
     */
    int checkOutputs();
    /**
     * Writes the document of --save and the grid of --write-grid, each to its temporary
     * file, and renames them over the old files only when both are complete.
     */
    int writeOutputs(const FilterChain& chain, const DataGrid& grid);
    /**
     * True when --strict is given and some file's apply gave a warning (each is printed
     * after its filter's apply, unless --quiet); then also says so.
     */
    bool failsStrict();
    /** Each grid file read so far, as the provenance records it. */
    const QVector<Provenance::Input>& inputs() const { return m_inputs; }
    /**
     * The document of the chain that ran: the --filters document's bytes as read when
     * the command line adds no filter to it, else the chain's own document.
     */
    QByteArray chainDocument(const FilterChain& chain) const;
    /** Writes the --provenance file, when one is asked for, with @p record. */
    int writeProvenance(const QJsonObject& record);

private:
    const ApplyOptions& m_options;
    QTextStream& m_errors;
    ApplyDiagnostics m_diagnostics;
    /** What the last grid file read said beside its numbers, for --write-grid. */
    GridMetadata m_metadata;
    QVector<Provenance::Input> m_inputs;
    QByteArray m_document;
    /** The grid file of run(), read on another thread while the plug-ins load. */
    std::future<GridFile::Result> m_readAhead;
    bool m_started = false;
};

#endif
