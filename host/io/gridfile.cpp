#include "gridfile.h"

#include "blocklinereader.h"
#include "filename.h"
#include "gridfieldsplitter.h"
#include "gridnumber.h"
#include "layoutchooser.h"
#include "netcdfgridreader.h"
#include "paralleltextreader.h"
#include "readerthreads.h"
#include "textgridreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

GridFile::Result unreadable(const QString& sourceName, const QString& reason)
{
    GridFile::Result result;
    result.error = GridFile::Error::Unreadable;
    result.message = QStringLiteral("%1: %2").arg(sourceName, reason);
    return result;
}

GridFile::Result badContent(const QString& sourceName, qint64 line, const QString& what)
{
    GridFile::Result result;
    result.error = GridFile::Error::BadContent;
    result.line = line;
    result.message = line > 0 ? QStringLiteral("%1:%2: %3").arg(sourceName).arg(line).arg(what)
                              : QStringLiteral("%1: %2").arg(sourceName, what);
    return result;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A note for a fault in a text whose lines end in CR alone: old Mac files, or a CR
// inside a quoted field, which ends the line there.
QString lineEndNote(const BlockLineReader& lines)
{
    if (!lines.sawCrLineEnds())
        return QString();
    if (!lines.sawLfLineEnds())
        return QStringLiteral(" (the lines end in CR alone, as on old Macs)");
    return QStringLiteral(" (a CR alone ends a line here, while other lines end in LF: a quoted "
                          "field cannot hold a line break)");
}

bool isNetcdfSignature(const QByteArray& head)
{
    return head.startsWith(QByteArrayLiteral("CDF\x01")) ||
           head.startsWith(QByteArrayLiteral("CDF\x02")) ||
           head.startsWith(QByteArrayLiteral("CDF\x05")) ||
           head.startsWith(QByteArrayLiteral("\x89HDF\r\n\x1a\n"));
}

bool isNumber(const GridFieldSplitter::Field& field, double* value, char decimal)
{
    return GridNumber::parse(field.begin, field.end, value, decimal) == GridNumber::Status::Ok;
}

bool isText(const GridFieldSplitter::Field& field, char decimal)
{
    double value = 0;
    return GridNumber::parse(field.begin, field.end, &value, decimal) ==
               GridNumber::Status::NotANumber &&
           !GridNumber::isMissing(field.begin, field.end);
}

bool strictlyMonotonic(const QVector<double>& values)
{
    if (values.size() < 2)
        return true;
    const bool rising = values[1] > values[0];
    for (qsizetype i = 1; i < values.size(); ++i) {
        if (rising ? !(values[i] > values[i - 1]) : !(values[i] < values[i - 1]))
            return false;
    }
    return true;
}

} // namespace

GridFile::Layout GridFile::guessLayout(const QList<QByteArrayView>& lines, const Options& options,
                                       QString* why, bool* certain, bool* settled,
                                       QVector<double>* firstNumbers)
{
    QVector<double> ignoredNumbers;
    if (!firstNumbers)
        firstNumbers = &ignoredNumbers;
    firstNumbers->clear();
    bool ignored = false;
    if (!certain)
        certain = &ignored;
    bool settledIgnored = false;
    if (!settled)
        settled = &settledIgnored;
    *certain = true;
    *settled = true;
    if (!options.columns.isEmpty()) {
        *why = QStringLiteral("--columns picks the columns");
        return Layout::Columns;
    }
    if (lines.isEmpty()) {
        *settled = false;
        *why = QStringLiteral("there are no data lines");
        return Layout::Matrix;
    }
    QVector<GridFieldSplitter::Field> fields;
    const char decimal = options.decimal;
    GridFieldSplitter::split(lines[0].data(), lines[0].data() + lines[0].size(), fields,
                             decimal != ',');
    // Each field past the first read once: a header's text, or an x value.
    QVector<double> x;
    bool numbers = fields.size() >= 2;
    for (int f = 1; f < fields.size(); ++f) {
        double value = 0;
        const GridNumber::Status status =
            GridNumber::parse(fields[f].begin, fields[f].end, &value, decimal);
        if (status == GridNumber::Status::NotANumber &&
            !GridNumber::isMissing(fields[f].begin, fields[f].end)) {
            *why = QStringLiteral("the first line is a header of column names (field %1, %2, is "
                                  "not a number)")
                       .arg(f + 1)
                       .arg(GridFieldSplitter::quoted(fields[f]));
            return Layout::Columns;
        }
        if (numbers) {
            numbers = status == GridNumber::Status::Ok && std::isfinite(value);
            x.append(value);
        }
    }
    // Read once here, for the reader of the sample too.
    if (numbers)
        *firstNumbers = x;
    if (!fields.isEmpty() && (isText(fields[0], decimal) || fields[0].begin == fields[0].end)) {
        *why = QStringLiteral("the first line starts with a corner cell that is not a number");
        return Layout::Matrix;
    }
    *certain = false;
    if (fields.size() == 3) {
        *why = QStringLiteral("the first line holds three numbers, a point \"x y z\"");
        return Layout::Columns;
    }
    // Two y values at least, so that their order says something.
    if (numbers && strictlyMonotonic(x)) {
        QVector<double> y;
        for (int l = 1; l < lines.size() && numbers; ++l) {
            QVector<GridFieldSplitter::Field> row;
            // The y value alone: the first field.
            GridFieldSplitter::split(lines[l].data(), lines[l].data() + lines[l].size(), row,
                                     decimal != ',', 1);
            double value = 0;
            numbers = !row.isEmpty() && isNumber(row[0], &value, decimal) && std::isfinite(value);
            y.append(value);
        }
        // Lines below could still make them a matrix's axes, or show they are not.
        *settled = !numbers || !strictlyMonotonic(y);
        if (numbers && lines.size() >= 3 && strictlyMonotonic(y)) {
            *why = QStringLiteral("the numbers of the first line past its first rise or fall, "
                                  "as x values do, and so do the first numbers of the lines "
                                  "below it, as y values do");
            return Layout::Matrix;
        }
    }
    *why = QStringLiteral("the lines hold numbers only, and the first line's do not rise or fall "
                          "as x values of a matrix do");
    return Layout::Bare;
}

GridFile::Result GridFile::read(const QString& fileName, const Options& options)
{
    // Messages show the name escaped; the file system gets its bytes as given.
    const QString shown = FileName::shown(fileName);
    QFile file;
    // Unbuffered: the block reader has its own buffer, one copy is enough.
    if (!FileName::openForReading(file, fileName, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        if (error == ENOENT)
            return unreadable(shown, QStringLiteral("cannot read: no such file"));
        return unreadable(shown, QStringLiteral("cannot read: %1").arg(systemReason(error)));
    }
    struct stat status;
    if (::fstat(file.handle(), &status) == 0 && S_ISDIR(status.st_mode))
        return unreadable(shown, QStringLiteral("cannot read: a folder, not a file"));
    return readSource(&file, shown, options, file.isSequential() ? -1 : file.size(), true);
}

GridFile::Result GridFile::read(const QString& fileName, Layout layout)
{
    Options options;
    options.layout = layout;
    return read(fileName, options);
}

GridFile::Result GridFile::readData(const QByteArray& data, const QString& sourceName,
                                    const Options& options)
{
    QByteArray copy = data; // shares the bytes; QBuffer wants a non-const array
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readDevice(&buffer, sourceName, options, data.size());
}

GridFile::Result GridFile::readData(const QByteArray& data, const QString& sourceName,
                                    Layout layout)
{
    Options options;
    options.layout = layout;
    return readData(data, sourceName, options);
}

GridFile::Result GridFile::readDevice(QIODevice* device, const QString& sourceName, Layout layout)
{
    Options options;
    options.layout = layout;
    return readDevice(device, sourceName, options);
}

GridFile::Result GridFile::readDevice(QIODevice* device, const QString& sourceName,
                                      const Options& options, qint64 sizeHint)
{
    return readSource(device, sourceName, options, sizeHint, false);
}

GridFile::Result GridFile::readSource(QIODevice* device, const QString& sourceName,
                                      const Options& options, qint64 sizeHint, bool mapFile)
{
    BlockLineReader lines(device);
    // A regular file that is no NetCDF file is mapped before anything is read: its first
    // block is then not copied into the buffer either.
    bool mapped = false;
    if (mapFile && options.layout != Layout::NetCdf) {
        const auto* file = qobject_cast<const QFileDevice*>(device);
        struct stat status;
        char start[8];
        if (file && file->handle() >= 0 && ::fstat(file->handle(), &status) == 0 &&
            S_ISREG(status.st_mode) && qint64(status.st_size) >= BlockLineReader::mapMinimum) {
            const ssize_t got = ::pread(file->handle(), start, sizeof start, 0);
            if (got >= 0 && !isNetcdfSignature(QByteArray(start, qsizetype(got))))
                mapped = lines.mapFile();
        }
    }
    const QByteArray head = lines.peek(8);
    if (lines.status() == BlockLineReader::Status::ReadError)
        return unreadable(sourceName, QStringLiteral("cannot read: %1").arg(lines.errorString()));
    if (options.layout == Layout::NetCdf ||
        (options.layout == Layout::Auto && isNetcdfSignature(head))) {
        if (!isNetcdfSignature(head))
            return badContent(sourceName, 0,
                              QStringLiteral("not a NetCDF file: it does not start with the "
                                             "signature of a classic or netCDF-4 file"));
        // A regular file is handed over as itself, for the library to read from.
        int handle = -1;
        qint64 fileBytes = -1;
        const auto* file = qobject_cast<const QFileDevice*>(device);
        struct stat status;
        if (file && file->handle() >= 0 && ::fstat(file->handle(), &status) == 0 &&
            S_ISREG(status.st_mode)) {
            handle = file->handle();
            fileBytes = qint64(status.st_size);
        }
        GridFile::Result result =
            NetcdfGridReader::readStream(lines, sourceName, options, handle, fileBytes);
        result.layout = Layout::NetCdf;
        return result;
    }

    // A regular file's text is read where it lies, without a copy (a stream or a
    // device goes through the buffer, as does a file that cannot be mapped).
    if (mapFile && !mapped)
        lines.mapFile();
    return readText(lines, sourceName, options, sizeHint);
}

GridFile::Result GridFile::readText(BlockLineReader& lines, const QString& sourceName,
                                    const Options& options, qint64 sizeHint)
{
    LayoutChooser chooser(options, sizeHint);
    std::unique_ptr<TextGridReader> reader;
    // Every message is made here, once, from the place and the fault.
    const auto cutShort = [&]() {
        return unreadable(sourceName, QStringLiteral("cannot read: the file was cut short by "
                                                     "another program while it was read"));
    };
    const auto failed = [&](const TextGridReader::Fault& fault) {
        // Zero bytes where the file was cut off may read as a fault of the text.
        if (lines.cutShort())
            return cutShort();
        Result result = badContent(sourceName, fault.line, fault.what + lineEndNote(lines));
        result.field = fault.line > 0 ? fault.field : 0;
        result.layout = chooser.chosen();
        return result;
    };

    const char* begin = nullptr;
    const char* end = nullptr;
    const int threads = textThreads(options, sizeHint);
    bool inParts = false; // the rest handed to the parallel reader, or never to be
    while (lines.nextLine(&begin, &end)) {
        const qint64 number = lines.lineNumber();
        if (number <= options.skip)
            continue;
        if (reader) {
            if (!reader->addLine(begin, end, number))
                return failed(chooser.explain(reader->fault()));
        } else {
            if (GridFieldSplitter::holdsNoField(begin, end))
                continue;
            // A mapped file's lines stay where they lie until the layout is chosen.
            chooser.addSample(begin, end, number, lines.mapsFile());
            if (!chooser.sampleFull())
                continue;
            if (!(reader = chooser.choose(false)))
                return failed(chooser.fault());
        }
        // The rest on every thread asked for (one too), as far as it comes in whole
        // lines, once the first row is in (a sample cut short may hold a header only);
        // what it leaves (a last line without a line end, a NUL byte) is read line by
        // line.
        if (inParts)
            continue;
        if (reader->readsInParts()) {
            inParts = true;
            ParallelTextReader parallel(*reader, threads, sizeHint);
            if (!parallel.read(lines))
                return failed(chooser.explain(reader->fault()));
        } else if (reader->rowCount() > 0) {
            inParts = true; // a layout read line by line
        }
    }

    if (lines.cutShort())
        return cutShort();
    switch (lines.status()) {
    case BlockLineReader::Status::Ok:
        break;
    case BlockLineReader::Status::ReadError:
        return unreadable(sourceName, QStringLiteral("cannot read: %1").arg(lines.errorString()));
    case BlockLineReader::Status::Binary:
    case BlockLineReader::Status::LineTooLong:
        // A fault of the lines before it comes first.
        if (!reader && !chooser.sampleEmpty() && !chooser.choose(false))
            return failed(chooser.fault());
        if (lines.status() == BlockLineReader::Status::Binary)
            return badContent(sourceName, lines.lineNumber(),
                              QStringLiteral("a NUL byte at byte offset %1: binary data, not a "
                                             "text grid")
                                  .arg(lines.errorOffset()));
        return badContent(sourceName, lines.lineNumber(),
                          QStringLiteral("the line is longer than %1 MiB, the limit of a line")
                              .arg(BlockLineReader::maxLineLength >> 20));
    }
    if (!reader) {
        // The sample is the whole text: the reader chosen has finished it.
        if (!(reader = chooser.choose(true)))
            return failed(chooser.fault());
    } else if (!reader->finish()) {
        return failed(chooser.explain(reader->fault()));
    }
    Result done;
    done.grid = reader->takeGrid();
    done.layout = chooser.chosen();
    return done;
}

QString GridFile::layoutName(Layout layout)
{
    switch (layout) {
    case Layout::Auto:
        return QStringLiteral("auto");
    case Layout::Matrix:
        return QStringLiteral("matrix");
    case Layout::Columns:
        return QStringLiteral("columns");
    case Layout::Bare:
        return QStringLiteral("bare");
    case Layout::NetCdf:
        break;
    }
    return QStringLiteral("netcdf");
}

bool GridFile::layoutFromName(const QString& name, Layout* layout)
{
    for (const Layout candidate :
         {Layout::Auto, Layout::Matrix, Layout::Columns, Layout::Bare, Layout::NetCdf}) {
        if (name == layoutName(candidate)) {
            *layout = candidate;
            return true;
        }
    }
    return false;
}

bool GridFile::axisFromText(const QString& text, Axis* axis)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    const QByteArray first = parts[0].trimmed().toLatin1();
    const QByteArray step = parts[1].trimmed().toLatin1();
    double a = 0;
    double b = 0;
    if (GridNumber::parse(first.constData(), first.constData() + first.size(), &a) !=
            GridNumber::Status::Ok ||
        GridNumber::parse(step.constData(), step.constData() + step.size(), &b) !=
            GridNumber::Status::Ok ||
        !std::isfinite(a) || !std::isfinite(b) || b == 0)
        return false;
    axis->first = a;
    axis->step = b;
    return true;
}

int GridFile::textThreads(const Options& options, qint64 sizeHint)
{
    if (options.threads > 0)
        return options.threads;
    // By default a small text is read on one thread: starting threads would cost more
    // than they save.
    const bool small = sizeHint >= 0 && sizeHint < ParallelTextReader::smallText;
    return small ? 1 : ParallelTextReader::defaultThreads();
}

void GridFile::reserveThreads(const Options& options, qint64 sizeHint)
{
    ReaderThreads::reserve(textThreads(options, sizeHint));
}
