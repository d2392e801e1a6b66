#ifndef TOLMARA_RERUN_H
#define TOLMARA_RERUN_H

#include "batchrunner.h"

#include <QByteArray>
#include <QJsonObject>
#include <QVector>

class ApplyOptions;
class QTextStream;

/**
 * tolmara-apply --rerun RECORD: runs the chain a provenance record holds on the grid
 * files it names (by their absolute paths), read with the options of the recorded
 * command line, and says on the error stream for each input whether it still matches
 * the record: its SHA-256 where one was recorded (then computed again beside the
 * reading), else its size and modification time. The output options (format, --save,
 * --write-grid, --provenance, --strict, ...) are those of the rerun's own command line.
 *
 * RECORD is JSON output of the runner (one object, a batch's list, or JSON Lines), or a
 * --provenance file.
 */
class Rerun
{
public:
    Rerun(const ApplyOptions& options, QTextStream& errors);

    /**
     * Runs it; the output goes to @p output (one grid file) or through @p write (several,
     * as BatchRunner writes them). Returns an exit status.
     */
    int run(const BatchRunner::Writer& write, QByteArray* output, int writeFailed);

    /** The provenance records of @p text (see the class); empty when it holds none. */
    static QVector<QJsonObject> records(const QByteArray& text);

private:
    void report(const QString& message);

    const ApplyOptions& m_options;
    QTextStream& m_errors;
};

#endif
