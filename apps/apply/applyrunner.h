#ifndef TOLMARA_APPLYRUNNER_H
#define TOLMARA_APPLYRUNNER_H

#include <QByteArray>

class ApplyOptions;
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
    /** Exit statuses, those of sysexits.h. */
    enum ExitStatus
    {
        Success = 0,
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
     * Runs the job. Returns an exit status; on Success @p output holds the formatted
     * variables, otherwise it is left empty and the reason is on the error stream.
     * Throws only std::bad_alloc.
     */
    int run(QByteArray* output);

private:
    int buildChain(FilterChain& chain);
    void report(const QString& message);

    const ApplyOptions& m_options;
    QTextStream& m_errors;
};

#endif
