#ifndef TOLMARA_BATCHRUNNER_H
#define TOLMARA_BATCHRUNNER_H

#include "provenance.h"

#include <QByteArray>
#include <QVector>

#include <functional>

class ApplyOptions;
class QTextStream;

/**
 * tolmara-apply over several grid files: the chain is built once and applied to each
 * file in order, each with a new variable table; the output names each file
 * (BatchOutput). Without --keep-going the first file that fails ends the run; with
 * it the run goes on and the status is the highest of the files' statuses.
 *
 * With --keep-going (and without --strict) each file's output is written as soon as
 * the file is done, so a run that is stopped or killed loses at most the file it was
 * reading. Otherwise the output is written at the end, and only on success.
 */
class BatchRunner
{
public:
    /** Messages go to @p errors, each line starting with "tolmara-apply: ". */
    BatchRunner(const ApplyOptions& options, QTextStream& errors);

    /** Writes a piece of output; false when it could not (the run then ends). */
    using Writer = std::function<bool(const QByteArray&)>;

    /**
     * Runs the job and returns an exit status. @p write receives the variables of
     * every file that succeeded: all of them on Success, those before the failure
     * never (without --keep-going nothing is written on failure). A failed write ends
     * the run with @p writeFailed.
     */
    int run(const Writer& write, int writeFailed);
    /** The grid files the run read, as the provenance records them. */
    const QVector<Provenance::Input>& inputs() const { return m_inputs; }

private:
    const ApplyOptions& m_options;
    QTextStream& m_errors;
    QVector<Provenance::Input> m_inputs;
};

#endif
