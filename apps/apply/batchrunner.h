#ifndef TOLMARA_BATCHRUNNER_H
#define TOLMARA_BATCHRUNNER_H

#include <QByteArray>

class ApplyOptions;
class QTextStream;

/**
 * tolmara-apply over several grid files: the chain is built once and applied to each
 * file in order, each with a new variable table; the output names each file
 * (BatchOutput). Without --keep-going the first file that fails ends the run; with
 * it the run goes on and the status is the highest of the files' statuses.
 */
class BatchRunner
{
public:
    /** Messages go to @p errors, each line starting with "tolmara-apply: ". */
    BatchRunner(const ApplyOptions& options, QTextStream& errors);

    /**
     * Runs the job and returns an exit status. @p output receives the variables of
     * every file that succeeded: all of them on Success, those before the failure
     * never (without --keep-going the output stays empty on failure).
     */
    int run(QByteArray* output);

private:
    const ApplyOptions& m_options;
    QTextStream& m_errors;
};

#endif
