#include "gridfile.h"

#include "blocklinereader.h"
#include "gridfieldsplitter.h"
#include "gridnumber.h"
#include "netcdfgridreader.h"
#include "textgridreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cmath>
#include <memory>

namespace {

// The data lines looked at before the layout is chosen; they are read again in it.
const int sampleLines = 8;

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

bool isNetcdfSignature(const QByteArray& head)
{
    return head.startsWith(QByteArrayLiteral("CDF\x01")) ||
           head.startsWith(QByteArrayLiteral("CDF\x02")) ||
           head.startsWith(QByteArrayLiteral("CDF\x05")) ||
           head.startsWith(QByteArrayLiteral("\x89HDF\r\n\x1a\n"));
}

bool isNumber(const GridFieldSplitter::Field& field, double* value)
{
    return GridNumber::parse(field.begin, field.end, value) == GridNumber::Status::Ok;
}

bool isText(const GridFieldSplitter::Field& field)
{
    double value = 0;
    return GridNumber::parse(field.begin, field.end, &value) == GridNumber::Status::NotANumber &&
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

struct SampleLine
{
    QByteArray text;
    qint64 number;
};

// Feeds the sample to a reader of @p layout; with @p atEnd the sample is all the text.
std::unique_ptr<TextGridReader> readSample(const QString& sourceName, GridFile::Options options,
                                           GridFile::Layout layout, qint64 sizeHint,
                                           const QList<SampleLine>& sample, bool atEnd,
                                           GridFile::Result* failure)
{
    options.layout = layout;
    auto reader = std::make_unique<TextGridReader>(sourceName, options, sizeHint);
    for (const SampleLine& line : sample) {
        if (!reader->addLine(line.text.constData(), line.text.constData() + line.text.size(),
                             line.number)) {
            *failure = reader->error();
            return nullptr;
        }
    }
    if (atEnd) {
        *failure = reader->finish(); // the grid, or why there is none
        return nullptr;
    }
    return reader;
}

} // namespace

GridFile::Layout GridFile::guessLayout(const QList<QByteArray>& lines, const Options& options,
                                       QString* why, bool* certain)
{
    bool ignored = false;
    if (!certain)
        certain = &ignored;
    *certain = true;
    if (!options.columns.isEmpty()) {
        *why = QStringLiteral("--columns picks the columns");
        return Layout::Columns;
    }
    if (lines.isEmpty()) {
        *why = QStringLiteral("there are no data lines");
        return Layout::Matrix;
    }
    QVector<GridFieldSplitter::Field> fields;
    GridFieldSplitter::split(lines[0].constData(), lines[0].constData() + lines[0].size(), fields);
    for (int f = 1; f < fields.size(); ++f) {
        if (isText(fields[f])) {
            *why = QStringLiteral("the first line is a header of column names (field %1, %2, is "
                                  "not a number)")
                       .arg(f + 1)
                       .arg(GridFieldSplitter::quoted(fields[f]));
            return Layout::Columns;
        }
    }
    if (!fields.isEmpty() && (isText(fields[0]) || fields[0].begin == fields[0].end)) {
        *why = QStringLiteral("the first line starts with a corner cell that is not a number");
        return Layout::Matrix;
    }
    *certain = false;
    if (fields.size() == 3) {
        *why = QStringLiteral("the first line holds three numbers, a point \"x y z\"");
        return Layout::Columns;
    }
    // Two y values at least, so that their order says something.
    if (fields.size() >= 2 && lines.size() >= 3) {
        QVector<double> x;
        double value = 0;
        bool numbers = true;
        for (int f = 1; f < fields.size() && numbers; ++f) {
            numbers = isNumber(fields[f], &value) && std::isfinite(value);
            x.append(value);
        }
        QVector<double> y;
        for (int l = 1; l < lines.size() && numbers; ++l) {
            QVector<GridFieldSplitter::Field> row;
            GridFieldSplitter::split(lines[l].constData(), lines[l].constData() + lines[l].size(),
                                     row);
            numbers = !row.isEmpty() && isNumber(row[0], &value) && std::isfinite(value);
            y.append(value);
        }
        if (numbers && strictlyMonotonic(x) && strictlyMonotonic(y)) {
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
    const QFileInfo info(fileName);
    if (!info.exists())
        return unreadable(fileName, QStringLiteral("cannot read: no such file"));
    if (info.isDir())
        return unreadable(fileName, QStringLiteral("cannot read: a folder, not a file"));
    QFile file(fileName);
    // Unbuffered: the block reader has its own buffer, one copy is enough.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return unreadable(fileName, QStringLiteral("cannot read: %1").arg(file.errorString()));
    return readDevice(&file, fileName, options, file.isSequential() ? -1 : file.size());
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
    BlockLineReader lines(device);
    const QByteArray head = lines.peek(8);
    if (lines.status() == BlockLineReader::Status::ReadError)
        return unreadable(sourceName, QStringLiteral("cannot read: %1").arg(lines.errorString()));
    if (options.layout == Layout::NetCdf ||
        (options.layout == Layout::Auto && isNetcdfSignature(head))) {
        if (!isNetcdfSignature(head))
            return badContent(sourceName, 0,
                              QStringLiteral("not a NetCDF file: it does not start with the "
                                             "signature of a classic or netCDF-4 file"));
        GridFile::Result result = NetcdfGridReader::readStream(lines, sourceName, options);
        result.layout = Layout::NetCdf;
        return result;
    }

    QList<SampleLine> sample;
    std::unique_ptr<TextGridReader> reader;
    Result result;
    QString why;
    Layout chosen = options.layout;
    Layout guess = Layout::Auto;
    auto hint = [&](Result& failed) {
        if (options.layout != Layout::Auto && guess != options.layout)
            failed.message += QStringLiteral(" (read as %1; the first lines look like the %2 "
                                             "layout, as %3: try --layout %2 or auto)")
                                  .arg(layoutName(options.layout), layoutName(guess), why);
    };

    // Chooses the layout once the sample is in; false with result set on a failure.
    auto start = [&](bool atEnd) {
        QList<QByteArray> texts;
        for (const SampleLine& line : sample)
            texts.append(line.text);
        bool certain = true;
        guess = guessLayout(texts, options, &why, &certain);
        QList<Layout> candidates;
        if (options.layout == Layout::Auto && (certain || sample.isEmpty())) {
            candidates = {guess};
        } else if (options.layout == Layout::Auto) {
            candidates = {guess};
            for (Layout other : {Layout::Matrix, Layout::Columns, Layout::Bare}) {
                if (other != guess && (other != Layout::Columns || options.columns.isEmpty()))
                    candidates.append(other);
            }
        } else {
            candidates = {options.layout};
        }
        QStringList failures;
        for (const Layout layout : candidates) {
            Result failure;
            reader = readSample(sourceName, options, layout, sizeHint, sample, atEnd, &failure);
            if (reader || failure.ok()) {
                chosen = layout;
                result = failure;
                if (layout != guess)
                    why = QStringLiteral("the first lines are no %1 but read as %2")
                              .arg(layoutName(guess), layoutName(layout));
                return true;
            }
            result = failure;
            const qsizetype prefix =
                sourceName.size() +
                (failure.line > 0 ? QString::number(failure.line).size() + 3 : 2);
            failures.append(failure.line > 0
                                ? QStringLiteral("as %1, line %2: %3")
                                      .arg(layoutName(layout))
                                      .arg(failure.line)
                                      .arg(failure.message.mid(prefix))
                                : QStringLiteral("as %1: %2")
                                      .arg(layoutName(layout), failure.message.mid(prefix)));
        }
        if (options.layout != Layout::Auto) {
            hint(result);
            return false;
        }
        if (candidates.size() == 1) {
            if (!sample.isEmpty())
                result.message +=
                    QStringLiteral(" (read as %1, because %2)").arg(layoutName(guess), why);
            return false;
        }
        const qint64 line = result.line;
        const int field = result.field;
        result = badContent(sourceName, 0,
                            QStringLiteral("cannot tell the layout from the first lines; tried %1")
                                .arg(failures.join(QStringLiteral("; "))));
        result.line = line > 0 && failures.size() == 1 ? line : 0;
        result.field = result.line > 0 ? field : 0;
        return false;
    };
    auto crNote = [&](Result failed) {
        if (failed.error == Error::BadContent && lines.sawCrLineEnds())
            failed.message += QStringLiteral(" (the lines end in CR alone, as on old Macs)");
        return failed;
    };
    auto noted = [&](Result failed) {
        if (options.layout == Layout::Auto)
            failed.message +=
                QStringLiteral(" (read as %1, because %2)").arg(layoutName(chosen), why);
        hint(failed);
        failed.layout = chosen;
        return crNote(failed);
    };

    const char* begin = nullptr;
    const char* end = nullptr;
    QVector<GridFieldSplitter::Field> fields;
    while (lines.nextLine(&begin, &end)) {
        const qint64 number = lines.lineNumber();
        if (number <= options.skip)
            continue;
        if (reader) {
            if (!reader->addLine(begin, end, number))
                return noted(reader->error());
            continue;
        }
        if (GridFieldSplitter::split(begin, end, fields) == GridFieldSplitter::Status::Ok &&
            fields.isEmpty())
            continue;
        sample.append(SampleLine{QByteArray(begin, end - begin), number});
        if (sample.size() == sampleLines && !start(false))
            return crNote(result);
    }

    switch (lines.status()) {
    case BlockLineReader::Status::Ok:
        break;
    case BlockLineReader::Status::ReadError:
        return unreadable(sourceName, QStringLiteral("cannot read: %1").arg(lines.errorString()));
    case BlockLineReader::Status::Binary:
        if (!reader && !sample.isEmpty() && !start(false))
            return result;
        return badContent(sourceName, lines.lineNumber(),
                          QStringLiteral("a NUL byte at byte offset %1: binary data, not a text "
                                         "grid")
                              .arg(lines.errorOffset()));
    case BlockLineReader::Status::LineTooLong:
        if (!reader && !sample.isEmpty() && !start(false))
            return result;
        return badContent(sourceName, lines.lineNumber(),
                          QStringLiteral("the line is longer than %1 MiB, the limit of a line")
                              .arg(BlockLineReader::maxLineLength >> 20));
    }
    if (!reader) {
        if (!start(true))
            return crNote(result);
        if (!reader) {
            result.layout = chosen;
            return result; // the sample was the whole text and made a grid
        }
    }
    Result done = reader->finish();
    if (!done.ok())
        return noted(done);
    done.layout = chosen;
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
