#include "batchrunner.h"

#include "applyoptions.h"
#include "applyrunner.h"
#include "batchoutput.h"
#include "datagrid.h"
#include "filename.h"
#include "filterchain.h"
#include "provenance.h"
#include "variablemap.h"

#include <QTextStream>

#include <algorithm>

BatchRunner::BatchRunner(const ApplyOptions& options, QTextStream& errors)
    : m_options(options), m_errors(errors)
{
}

int BatchRunner::run(const Writer& write, int writeFailed)
{
    ApplyRunner runner(m_options, m_errors);
    const int outputs = runner.checkOutputs();
    if (outputs != ApplyRunner::Success)
        return outputs;
    FilterChain chain;
    const int built = runner.buildChain(chain);
    if (built != ApplyRunner::Success)
        return built;
    const int checked = runner.checkChain(chain);
    if (checked != ApplyRunner::Success)
        return checked;

    BatchOutput out(m_options.format, m_options.jsonLines);
    // --strict may fail the run after the last file: then nothing may have been written.
    const bool eachFile = m_options.keepGoing && !m_options.strict;
    QByteArray held;
    int worst = ApplyRunner::Success;
    for (const QString& file : m_options.gridFiles) {
        DataGrid grid;
        VariableMap variables;
        const QString name =
            file == QLatin1String("-") ? QStringLiteral("standard input") : FileName::shown(file);
        const int status =
            runner.applyToFile(chain, file, &grid, &variables, name + QStringLiteral(": "));
        if (status != ApplyRunner::Success) {
            if (!m_options.keepGoing)
                return status;
            worst = std::max(worst, status);
            continue;
        }
        const QByteArray piece =
            out.add(FileName::withBytesShown(file), variables, grid,
                    Provenance::record(runner.chainDocument(chain), {runner.inputs().constLast()}));
        if (!eachFile)
            held += piece;
        else if (!write(piece))
            return writeFailed;
    }
    m_inputs = runner.inputs();
    if (runner.failsStrict())
        return ApplyRunner::DataError;
    const int recorded =
        runner.writeProvenance(Provenance::record(runner.chainDocument(chain), m_inputs));
    if (recorded != ApplyRunner::Success)
        return recorded;
    if (!m_options.saveFile.isEmpty() && worst == ApplyRunner::Success) {
        const FilterChain::Result saved = chain.save(m_options.saveFile);
        if (!saved.ok()) {
            runner.report(saved.message);
            return ApplyRunner::CannotCreate;
        }
    }
    held += out.finish();
    if (!held.isEmpty() && !write(held))
        return writeFailed;
    return worst;
}
