#include "applyrunner.h"

#include "applyoptions.h"
#include "boundedfile.h"
#include "chainrun.h"
#include "checksumread.h"
#include "commandline.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "datagrid.h"
#include "filename.h"
#include "filterchain.h"
#include "gridfile.h"
#include "netcdfgridwriter.h"
#include "openfilelimit.h"
#include "parsertext.h"
#include "pluginloader.h"
#include "safesave.h"
#include "textgridwriter.h"
#include "variableformatter.h"
#include "variablemap.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>
#include <QXmlStreamReader>

#include <muParserError.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

namespace {

// Whether two names end up as one file: the same file, or the same name in the same
// folder (for files not there yet).
bool sameTarget(const QString& first, const QString& second)
{
    const QByteArray a = FileName::toBytes(first);
    const QByteArray b = FileName::toBytes(second);
    struct stat sa;
    struct stat sb;
    if (::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const auto where = [](const QByteArray& path) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder =
            slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1));
        char resolved[PATH_MAX];
        const QByteArray real =
            ::realpath(folder.constData(), resolved) ? QByteArray(resolved) : folder;
        return real + '/' + path.mid(slash + 1);
    };
    return where(a) == where(b);
}

QString filterLabel(int position, const DataFilter* filter)
{
    return QStringLiteral("filter %1 (%2)").arg(position).arg(filter->name());
}

} // namespace

ApplyRunner::ApplyRunner(const ApplyOptions& options, QTextStream& errors)
    : m_options(options), m_errors(errors), m_diagnostics(options, errors)
{
}

void ApplyRunner::report(const QString& message)
{
    m_errors << "tolmara-apply: " << message << Qt::endl;
}

int ApplyRunner::buildChain(FilterChain& chain)
{
    if (!QFileInfo(m_options.pluginFolder).isDir()) {
        report(QStringLiteral("%1: no such folder (the plug-in folder, --plugins DIR)")
                   .arg(FileName::shown(m_options.pluginFolder)));
        return Unavailable;
    }
    int factories = 0;
    for (const PluginLoader::Result& result : PluginLoader::loadFolder(m_options.pluginFolder)) {
        if (!result.ok()) {
            report(QStringLiteral("skipped %1").arg(result.message));
            continue;
        }
        chain.addFactory(result.factory);
        ++factories;
    }
    QString limit;
    if (factories == 0 && OpenFileLimit::reached(&limit)) {
        report(QStringLiteral("cannot load the plug-ins of %1: %2")
                   .arg(FileName::shown(m_options.pluginFolder), limit));
        return Unavailable;
    }
    if (factories == 0) {
        report(QStringLiteral("no filter plug-in found in %1 (use --plugins DIR)")
                   .arg(FileName::shown(m_options.pluginFolder)));
        return Unavailable;
    }

    if (!m_options.filtersDocument.isEmpty()) {
        const BoundedFile::Result file =
            BoundedFile::read(m_options.filtersDocument, FilterChain::maxDocumentSize);
        if (file.unreadable) {
            report(file.message);
            return NoInput;
        }
        m_document = file.data;
        const std::optional<QString>& name = m_options.filtersDocumentName;
        const FilterChain::Result loaded = chain.loadFromData(
            file.data, name && !name->isEmpty() ? *name : m_options.filtersDocument);
        if (!loaded.ok()) {
            report(loaded.message);
            return DataError;
        }
    }

    // Command-line filters are read from the element a document would hold for them,
    // the way the chain reads every filter.
    for (int i = 0; i < m_options.filters.size(); ++i) {
        const QString tag = m_options.filters[i].tagName();
        if (!chain.factoryForTag(tag)) {
            report(QStringLiteral("no plug-in in %1 offers the \"%2\" filter kind")
                       .arg(FileName::shown(m_options.pluginFolder), tag));
            return Unavailable;
        }
    }
    for (int i = 0; i < m_options.filters.size(); ++i) {
        const int position = chain.count() + 1;
        QXmlStreamReader reader(m_options.filters[i].element());
        reader.readNextStartElement();
        const FilterChain::Result appended = chain.appendFromElement(&reader);
        if (appended.ok())
            continue;
        const QString filter = QStringLiteral("filter %1 of the command line (filter %2 of the "
                                              "chain)")
                                   .arg(i + 1)
                                   .arg(position);
        // Settings the filter refuses are the command line's fault; any other failure
        // of the filter is one of the data it was given, as for a document's filter.
        if (appended.error == FilterChain::Error::FilterFailed) {
            report(QStringLiteral("%1: %2").arg(filter, appended.reason));
            return DataError;
        }
        report(QStringLiteral("%1: its settings cannot be used: %2").arg(filter, appended.reason));
        return UsageError;
    }
    return Success;
}

int ApplyRunner::checkChain(const FilterChain& chain)
{
    // Every expression is checked before anything is applied, also those a grid would
    // never evaluate.
    const auto problem = m_diagnostics.checkBeforeApplying(chain);
    if (!problem)
        return Success;
    QString text =
        QStringLiteral("filter %1 (%2): ").arg(problem->filter).arg(problem->filterName) +
        ParserText::error(problem->error).text();
    if (!problem->hint.isEmpty())
        text += QStringLiteral("\n    ") + problem->hint;
    report(text);
    return DataError;
}

bool ApplyRunner::failsStrict()
{
    return m_diagnostics.failsStrict();
}

int ApplyRunner::applyToFile(FilterChain& chain, const QString& gridFile, DataGrid* grid,
                             VariableMap* variables, const QString& filterPrefix)
{
    GridFile::Result read;
    if (gridFile == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            report(QStringLiteral("standard input: cannot read: %1").arg(in.errorString()));
            return NoInput;
        }
        read = GridFile::readDevice(&in, QStringLiteral("standard input"), m_options.grid);
    } else if (m_options.checksums) {
        // Described before the reading, hashed beside it: the record is of the bytes read.
        Provenance::Input input = Provenance::describe(gridFile);
        ChecksumRead::Outcome hashed = ChecksumRead::read(gridFile, m_options.grid);
        read = std::move(hashed.result);
        if (read.ok() && hashed.sha256.isEmpty()) {
            report(hashed.error);
            return NoInput;
        }
        input.sha256 = hashed.sha256;
        m_inputs.append(input);
    } else if (m_readAhead.valid() && gridFile == m_options.gridFile) {
        read = m_readAhead.get(); // described before it was read
    } else {
        m_inputs.append(Provenance::describe(gridFile));
        read = GridFile::read(gridFile, m_options.grid);
    }
    if (gridFile == QLatin1String("-"))
        m_inputs.append(Provenance::describe(gridFile));
    if (!read.ok()) {
        report(read.message);
        return read.error == GridFile::Error::Unreadable ? NoInput : DataError;
    }
    m_metadata = std::move(read.metadata);
    m_diagnostics.startGrid(filterPrefix);
    // Each filter is also checked before its apply, on the grid the filters before it left.
    if (chain.count() > 0)
        m_diagnostics.beforeApply(0, *chain.at(0), read.grid, VariableMap());
    const ChainRun::Outcome outcome = ChainRun::run(
        chain, read.grid, -1,
        [this, &filterPrefix, &chain](int index, DataFilter* filter, qint64 nanoseconds,
                                      const DataGrid& seen, const DataGrid& made,
                                      const VariableMap& variables) {
            if (m_options.time) {
                report(QStringLiteral("time: %1: %2 ms")
                           .arg(filterPrefix + filterLabel(index + 1, filter))
                           .arg(double(nanoseconds) / 1e6, 0, 'f', 3));
            }
            m_diagnostics.afterApply(index, *filter, seen, made, variables);
            if (index + 1 < chain.count())
                m_diagnostics.beforeApply(index + 1, *chain.at(index + 1), made, variables);
        });
    if (!outcome.ok()) {
        const QString label =
            filterPrefix + filterLabel(outcome.failedIndex + 1, chain.at(outcome.failedIndex));
        try {
            std::rethrow_exception(outcome.error);
        } catch (const mu::ParserError& e) {
            report(label + QStringLiteral(": ") + ParserText::error(e).text());
            return DataError;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            report(label + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
            return SoftwareError;
        } catch (...) {
            report(label + QStringLiteral(": failed with an unknown error"));
            return SoftwareError;
        }
    }
    *grid = outcome.grid;
    *variables = outcome.variables;
    return Success;
}

int ApplyRunner::checkOutputs()
{
    const struct
    {
        const char* option;
        const QString& file;
        const char* what;
        const char* verb;
    } outputs[] = {
        {"--save", m_options.saveFile, "save the chain", "save"},
        {"--write-grid", m_options.gridOutputFile, "write the grid", "write"},
    };
    for (const auto& output : outputs) {
        if (output.file.isEmpty())
            continue;
        // Saving over the file that standard output or error writes to would leave
        // their text in a file that no longer has a name.
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (SafeSave::isSameRegularFile(output.file, fd)) {
                report(QStringLiteral("%1 %2: that file is where standard %3 goes; %4 to another "
                                      "file")
                           .arg(QLatin1String(output.option), FileName::shown(output.file),
                                fd == STDOUT_FILENO ? QStringLiteral("output")
                                                    : QStringLiteral("error"),
                                QLatin1String(output.what)));
                return UsageError;
            }
        }
    }
    if (!m_options.saveFile.isEmpty() && !m_options.gridOutputFile.isEmpty() &&
        sameTarget(m_options.saveFile, m_options.gridOutputFile)) {
        report(QStringLiteral("--save and --write-grid name the same file %1; give each its own")
                   .arg(FileName::shown(m_options.saveFile)));
        return UsageError;
    }
    // Every target is checked before anything runs, so that a run does not end, after
    // all its work, on a folder that is not there.
    for (const auto& output : outputs) {
        QString reason;
        if (!output.file.isEmpty() && !SafeSave(output.file).check(&reason)) {
            report(QStringLiteral("%1: cannot %2: %3")
                       .arg(FileName::shown(output.file), QLatin1String(output.verb), reason));
            return CannotCreate;
        }
    }
    return Success;
}

int ApplyRunner::writeOutputs(const FilterChain& chain, const DataGrid& grid)
{
    // Every output is written to its temporary file first; only when all are complete
    // are they renamed over the old files, so a failure changes none of them.
    SafeSave document(m_options.saveFile);
    SafeSave gridFile(m_options.gridOutputFile);
    if (!m_options.saveFile.isEmpty()) {
        const FilterChain::Result prepared = chain.prepareSave(document, m_options.saveFile);
        if (!prepared.ok()) {
            report(prepared.message);
            return CannotCreate;
        }
    }
    const QString& gridName = m_options.gridOutputFile;
    if (!gridName.isEmpty()) {
        // A name ending in ".nc" gets a NetCDF file, any other a text grid.
        QByteArray bytes;
        QString reason;
        const bool made = gridName.endsWith(QLatin1String(".nc"), Qt::CaseInsensitive)
                              ? NetcdfGridWriter::toBytes(
                                    grid, m_metadata, CommandLine::historyLine(), &bytes, &reason)
                              : (bytes = TextGridWriter::toMatrix(grid), true);
        if (!made || !gridFile.prepare(bytes, &reason)) {
            report(QStringLiteral("%1: cannot write: %2").arg(FileName::shown(gridName), reason));
            return CannotCreate;
        }
    }
    QString reason;
    if (!m_options.saveFile.isEmpty() && !document.commit(&reason)) {
        report(
            QStringLiteral("%1: cannot save: %2").arg(FileName::shown(m_options.saveFile), reason));
        return CannotCreate;
    }
    if (!gridName.isEmpty() && !gridFile.commit(&reason)) {
        report(QStringLiteral("%1: cannot write: %2").arg(FileName::shown(gridName), reason));
        return CannotCreate;
    }
    return Success;
}

QByteArray ApplyRunner::chainDocument(const FilterChain& chain) const
{
    return m_options.filters.isEmpty() && !m_document.isEmpty() ? m_document : chain.toXml();
}

int ApplyRunner::writeProvenance(const QJsonObject& record)
{
    if (m_options.provenanceFile.isEmpty())
        return Success;
    QString reason;
    QByteArray text = QJsonDocument(record).toJson(QJsonDocument::Indented);
    if (!SafeSave::write(m_options.provenanceFile, text, &reason)) {
        report(QStringLiteral("%1: cannot write the provenance: %2")
                   .arg(FileName::shown(m_options.provenanceFile), reason));
        return CannotCreate;
    }
    return Success;
}

int ApplyRunner::start()
{
    m_started = true;
    const int outputs = checkOutputs();
    if (outputs != Success)
        return outputs;
    // A named grid file does not depend on the chain: it is read on another thread while
    // the plug-ins load and the chain is built (standard input and a hashed read wait
    // for the chain, as does every message about the grid).
    if (m_options.gridFile != QLatin1String("-") && !m_options.checksums) {
        Provenance::Input input = Provenance::describe(m_options.gridFile);
        try {
            m_readAhead = std::async(std::launch::async, [this] {
                return GridFile::read(m_options.gridFile, m_options.grid);
            });
            m_inputs.append(input);
        } catch (const std::system_error&) {
            // No thread to be had: the grid is read after the chain is built.
        }
        // The reader's threads, started while the reading begins on one (its first lines
        // and their layout) and before the plug-ins load, while no thread can start.
        GridFile::reserveThreads(m_options.grid, input.size);
    }
    return Success;
}

int ApplyRunner::run(QByteArray* output)
{
    if (!m_started) {
        const int started = start();
        if (started != Success)
            return started;
    }
    FilterChain chain;
    const int built = buildChain(chain);
    if (built != Success)
        return built;
    const int checked = checkChain(chain);
    if (checked != Success)
        return checked;

    DataGrid grid;
    VariableMap variables;
    const int applied = applyToFile(chain, m_options.gridFile, &grid, &variables);
    if (applied != Success)
        return applied;
    if (failsStrict())
        return DataError;

    QByteArray formatted = VariableFormatter::format(variables, grid, m_options.format);
    const QJsonObject record = Provenance::record(chainDocument(chain), m_inputs);
    if (m_options.format == VariableFormatter::Format::Json)
        formatted = Provenance::insertInto(formatted, record);
    const int written = writeOutputs(chain, grid);
    if (written != Success)
        return written;
    const int recorded = writeProvenance(record);
    if (recorded != Success)
        return recorded;
    *output = std::move(formatted);
    return Success;
}
