#include "applyrunner.h"

#include "applyoptions.h"
#include "boundedfile.h"
#include "chainrun.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "datagrid.h"
#include "filterchain.h"
#include "gridfile.h"
#include "gridwriter.h"
#include "netcdfgridwriter.h"
#include "parsertext.h"
#include "pluginloader.h"
#include "safesave.h"
#include "variableformatter.h"
#include "variablemap.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QXmlStreamReader>

#include <muParserError.h>
#include <unistd.h>

#include <exception>
#include <new>

namespace {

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
                   .arg(m_options.pluginFolder));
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
    if (factories == 0) {
        report(QStringLiteral("no filter plug-in found in %1 (use --plugins DIR)")
                   .arg(m_options.pluginFolder));
        return Unavailable;
    }

    if (!m_options.filtersDocument.isEmpty()) {
        const BoundedFile::Result file =
            BoundedFile::read(m_options.filtersDocument, FilterChain::maxDocumentSize);
        if (file.unreadable) {
            report(file.message);
            return NoInput;
        }
        const FilterChain::Result loaded = chain.loadFromData(file.data, m_options.filtersDocument);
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
                       .arg(m_options.pluginFolder, tag));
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
    } else {
        read = GridFile::read(gridFile, m_options.grid);
    }
    if (!read.ok()) {
        report(read.message);
        return read.error == GridFile::Error::Unreadable ? NoInput : DataError;
    }
    m_diagnostics.startGrid(filterPrefix);
    const ChainRun::Outcome outcome =
        ChainRun::run(chain, read.grid, -1,
                      [this, &filterPrefix](int index, DataFilter* filter, qint64 nanoseconds,
                                            const DataGrid& seen, const DataGrid& made,
                                            const VariableMap& variables) {
                          if (m_options.time) {
                              report(QStringLiteral("time: %1: %2 ms")
                                         .arg(filterPrefix + filterLabel(index + 1, filter))
                                         .arg(double(nanoseconds) / 1e6, 0, 'f', 3));
                          }
                          m_diagnostics.afterApply(index, *filter, seen, made, variables);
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

int ApplyRunner::run(QByteArray* output)
{
    // Saving over the file that standard output or error writes to would leave their
    // text in a file that no longer has a name.
    if (!m_options.saveFile.isEmpty()) {
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (SafeSave::isSameRegularFile(m_options.saveFile, fd)) {
                report(QStringLiteral("--save %1: that file is where standard %2 goes; save the "
                                      "chain to another file")
                           .arg(m_options.saveFile, fd == STDOUT_FILENO ? QStringLiteral("output")
                                                                        : QStringLiteral("error")));
                return UsageError;
            }
        }
    }
    if (!m_options.gridOutputFile.isEmpty()) {
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (SafeSave::isSameRegularFile(m_options.gridOutputFile, fd)) {
                report(QStringLiteral("--write-grid %1: that file is where standard %2 goes; "
                                      "write the grid to another file")
                           .arg(m_options.gridOutputFile, fd == STDOUT_FILENO
                                                              ? QStringLiteral("output")
                                                              : QStringLiteral("error")));
                return UsageError;
            }
        }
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
    if (!m_options.saveFile.isEmpty()) {
        const FilterChain::Result saved = chain.save(m_options.saveFile);
        if (!saved.ok()) {
            report(saved.message);
            return CannotCreate;
        }
    }
    if (!m_options.gridOutputFile.isEmpty()) {
        // A name ending in ".nc" gets a NetCDF file, any other a text grid.
        const bool netcdf =
            m_options.gridOutputFile.endsWith(QLatin1String(".nc"), Qt::CaseInsensitive);
        QString error;
        const bool written = netcdf
                                 ? NetcdfGridWriter::write(grid, m_options.gridOutputFile, &error)
                                 : GridWriter::write(grid, m_options.gridOutputFile, &error);
        if (!written) {
            report(error);
            return CannotCreate;
        }
    }
    *output = std::move(formatted);
    return Success;
}
