#include "textgridreader.h"

#include "gridnumber.h"
#include "numbertext.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <system_error>
#include <vector>

namespace {

using Field = GridFieldSplitter::Field;

QString numberText(double value)
{
    return NumberText::shortestText(value);
}

// -0 and 0 are one axis value.
double axisKey(double value)
{
    return value + 0.0;
}

QString fieldName(int fieldIndex)
{
    return QStringLiteral("field %1").arg(fieldIndex + 1);
}

// A line that ends in a delimiter past the last field of its row: "1,2," for two fields.
void dropTrailingDelimiter(QVector<Field>& fields, qsizetype expected)
{
    if (fields.size() == expected + 1 && !fields.last().quoted &&
        fields.last().begin == fields.last().end)
        fields.removeLast();
}

bool isTrailingEmpty(const QVector<Field>& fields)
{
    return fields.size() > 1 && !fields.last().quoted && fields.last().begin == fields.last().end;
}

} // namespace

TextGridReader::TextGridReader(const GridFile::Options& options, qint64 sizeHint)
    : m_options(options), m_sizeHint(sizeHint)
{
}

bool TextGridReader::fail(qint64 lineNumber, const QString& what, int fieldIndex)
{
    m_fault.line = lineNumber;
    m_fault.field = lineNumber > 0 && fieldIndex >= 0 ? fieldIndex + 1 : 0;
    m_fault.what = what;
    return false;
}

// The common row of numbers separated by blanks, or by one comma or semicolon each,
// read without splitting the line first. Anything else (a quote, an empty field, a
// number std::from_chars cannot take whole, a wrong count) is left to the general
// path, which reads the line again from its start and reports what is wrong.
//
// With @p toLineEnd, [p, end) runs on past the line: the row ends at the LF (or CR LF)
// after its last value, and the place after it is returned; a row that ends otherwise
// (a comment, a lone CR, any other byte, a NUL byte among them) is left to the general
// path. Without, [p, end) is the line. Null where the row is not taken.
template <bool toLineEnd>
const char* TextGridReader::readRowFast(const char* p, const char* end, qint64 lineNumber)
{
    const bool matrix = m_options.layout == GridFile::Layout::Matrix;
    const qsizetype expected = m_x.size() + (matrix ? 1 : 0);
    if (!toLineEnd && matrix && m_y.isEmpty())
        reserveRows(end - p + 1, m_x.size());
    double* out = rowRoom(m_x.size());
    if (!out)
        return nullptr;
    double y = 0;
    qsizetype count = 0;
    // A CR within a line is a blank; where the text runs on, it is the line's end.
    auto blank = [](char c) { return c == ' ' || c == '\t' || (!toLineEnd && c == '\r'); };
    auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '#' || c == '\r' ||
               (toLineEnd && c == '\n');
    };
    while (p < end && blank(*p))
        ++p;
    bool ok = p < end && *p != '#';
    while (ok && p < end && *p != '#' && (!toLineEnd || count < expected)) {
        if (count == expected) {
            ok = false;
            break;
        }
        double value = 0;
        const std::from_chars_result r = std::from_chars(p, end, value);
        if (r.ec != std::errc() || r.ptr == p || (r.ptr < end && !separator(*r.ptr))) {
            ok = false;
            break;
        }
        if (matrix && count == 0)
            y = value;
        else
            *out++ = value;
        ++count;
        p = r.ptr;
        while (p < end && blank(*p))
            ++p;
        if (p < end && (*p == ',' || *p == ';')) {
            ++p;
            while (p < end && blank(*p))
                ++p;
            ok = p < end && *p != '#' && *p != ',' && *p != ';' &&
                 (!toLineEnd || (*p != '\r' && *p != '\n'));
        }
    }
    if (toLineEnd && ok) {
        if (p < end && *p == '\n')
            ++p;
        else if (end - p >= 2 && p[0] == '\r' && p[1] == '\n')
            p += 2;
        else
            ok = false;
    }
    if (!ok || count != expected || (matrix && !std::isfinite(y))) {
        dropRow(m_x.size());
        return nullptr;
    }
    if (matrix) {
        // A part's y values are checked as the parts are joined (appendRows()).
        if (!m_part) {
            const auto found = m_yIndex.constFind(axisKey(y));
            if (found != m_yIndex.constEnd()) {
                dropRow(m_x.size());
                return nullptr;
            }
            m_yIndex.insert(axisKey(y), int(m_y.size()));
        }
        m_y.append(y);
    } else {
        if (m_y.size() >= std::numeric_limits<int>::max()) {
            dropRow(m_x.size());
            return nullptr;
        }
        m_y.append(m_options.yAxis.first + m_options.yAxis.step * double(m_y.size()));
    }
    m_yLine.append(lineNumber);
    ++m_dataLines;
    return toLineEnd ? p : end;
}

const char* TextGridReader::readRow(const char* begin, const char* end, qint64 lineNumber)
{
    if (m_dataLines == 0 || m_options.decimal != '.' ||
        m_options.layout == GridFile::Layout::Columns)
        return nullptr;
    return readRowFast<true>(begin, end, lineNumber);
}

void TextGridReader::writeRowsTo(double* values, qsizetype capacity)
{
    m_out = values;
    m_outSize = 0;
    m_outCapacity = capacity;
    m_full = false;
}

bool TextGridReader::waitsForRoom() const
{
    return m_out && m_options.layout != GridFile::Layout::Columns && m_dataLines > 0 &&
           m_x.size() > m_outCapacity - m_outSize;
}

double* TextGridReader::rowRoom(qsizetype count)
{
    if (m_out) {
        if (count > m_outCapacity - m_outSize)
            return nullptr;
        double* room = m_out + m_outSize;
        m_outSize += count;
        return room;
    }
    const qsizetype start = m_z.size();
    m_z.resize(start + count);
    return m_z.data() + start;
}

void TextGridReader::dropRow(qsizetype count)
{
    if (m_out)
        m_outSize -= count;
    else
        m_z.resize(m_z.size() - count);
}

GridNumber::Status TextGridReader::number(const Field& field, double* value) const
{
    return GridNumber::parse(field.begin, field.end, value, m_options.decimal);
}

bool TextGridReader::addLine(const char* begin, const char* end, qint64 lineNumber)
{
    // The fast paths read "." numbers and "," separators only.
    if (m_dataLines > 0 && m_options.decimal == '.') {
        if (m_options.layout != GridFile::Layout::Columns) {
            if (readRowFast<false>(begin, end, lineNumber))
                return true;
        } else if (m_columnsResolved && readPointFast(begin, end, lineNumber)) {
            return true;
        }
    }
    // A row that the room given by writeRowsTo() cannot hold waits for more room (below),
    // and a long one is not split into its fields to find that out: a line with more than
    // blanks or a comment is taken for a row here, which at worst has a blank line wait.
    if (waitsForRoom()) {
        const char* p = begin;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        if (p < end && *p != '#') {
            m_full = true;
            return false;
        }
    }
    switch (GridFieldSplitter::split(begin, end, m_fields, m_options.decimal != ',')) {
    case GridFieldSplitter::Status::Ok:
        break;
    case GridFieldSplitter::Status::UnclosedQuote:
        return fail(lineNumber,
                    QStringLiteral("%1 opens a quote that the line does not close")
                        .arg(fieldName(int(m_fields.size()))),
                    int(m_fields.size()));
    case GridFieldSplitter::Status::TextAfterQuote:
        return fail(lineNumber,
                    QStringLiteral("%1 has text after its closing quote, before the next "
                                   "separator")
                        .arg(fieldName(int(m_fields.size()) - 1)),
                    int(m_fields.size()) - 1);
    }
    if (m_fields.isEmpty())
        return true;
    // A row that the room given by writeRowsTo() cannot hold waits for more room.
    if (waitsForRoom()) {
        m_full = true;
        return false;
    }
    m_line = begin;
    m_lineEnd = end;
    ++m_dataLines;
    const qint64 lineBytes = end - begin + 1;
    switch (m_options.layout) {
    case GridFile::Layout::Columns:
        if (m_dataLines == 1) {
            for (const Field& field : m_fields) {
                double value = 0;
                if (number(field, &value) == GridNumber::Status::NotANumber &&
                    !GridNumber::isMissing(field.begin, field.end))
                    return addColumnHeader(lineNumber);
            }
        }
        return addColumnPoint(lineNumber);
    case GridFile::Layout::Bare:
        return addBareRow(lineNumber, lineBytes);
    default:
        break;
    }
    return m_dataLines == 1 ? addMatrixHeader(lineNumber) : addMatrixRow(lineNumber);
}

bool TextGridReader::readAxisValue(int fieldIndex, const char* axis, qint64 lineNumber,
                                   double* value)
{
    const Field& field = m_fields[fieldIndex];
    const QLatin1String name(axis);
    if (field.begin == field.end)
        return fail(
            lineNumber,
            QStringLiteral("%1 is empty where a %2 value belongs").arg(fieldName(fieldIndex), name),
            fieldIndex);
    switch (number(field, value)) {
    case GridNumber::Status::Ok:
        break;
    case GridNumber::Status::NotANumber: {
        QString what = QStringLiteral("%1, the %2 value %3, is not a number")
                           .arg(fieldName(fieldIndex), name, GridFieldSplitter::quoted(field));
        if (m_options.layout == GridFile::Layout::Columns && m_dataLines <= 8)
            what += QStringLiteral("; lines of text above the table (an instrument's notes) can "
                                   "be skipped with --skip N");
        return fail(lineNumber, what, fieldIndex);
    }
    case GridNumber::Status::TooLarge:
        return fail(lineNumber,
                    QStringLiteral("%1, the %2 value %3, is too large for a double")
                        .arg(fieldName(fieldIndex), name, GridFieldSplitter::quoted(field)),
                    fieldIndex);
    }
    if (!std::isfinite(*value))
        return fail(lineNumber,
                    QStringLiteral("%1, the %2 value %3, is not a finite number")
                        .arg(fieldName(fieldIndex), name, GridFieldSplitter::quoted(field)),
                    fieldIndex);
    return true;
}

bool TextGridReader::readZValue(int fieldIndex, qint64 lineNumber, double* value)
{
    const Field& field = m_fields[fieldIndex];
    switch (number(field, value)) {
    case GridNumber::Status::Ok:
        return true;
    case GridNumber::Status::NotANumber:
        if (GridNumber::isMissing(field.begin, field.end)) {
            *value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return fail(lineNumber,
                    QStringLiteral("%1, the z value %2, is not a number")
                        .arg(fieldName(fieldIndex), GridFieldSplitter::quoted(field)),
                    fieldIndex);
    case GridNumber::Status::TooLarge:
        break;
    }
    return fail(lineNumber,
                QStringLiteral("%1, the z value %2, is too large for a double")
                    .arg(fieldName(fieldIndex), GridFieldSplitter::quoted(field)),
                fieldIndex);
}

// Room for the z values of as many rows as the text can hold, judged by the first row.
void TextGridReader::reserveRows(qint64 lineBytes, qsizetype perRow)
{
    if (m_sizeHint <= 0 || lineBytes <= 0)
        return;
    // A tenth more than the first row's length says: rows written with "%.17g" differ
    // a little in length, and room left over costs address space only, never a copy.
    const qint64 rows = m_sizeHint / lineBytes + m_sizeHint / lineBytes / 10 + 2;
    const qint64 values = std::min<qint64>(rows * perRow, qint64(1) << 31);
    m_z.reserve(qsizetype(values));
    adviseLargePages(m_z.constData(), m_z.capacity());
}

bool TextGridReader::addMatrixHeader(qint64 lineNumber)
{
    m_headerLine = lineNumber;
    if (isTrailingEmpty(m_fields))
        m_fields.removeLast();
    if (m_fields.size() < 2)
        return fail(lineNumber, QStringLiteral("the first row holds no x values: it needs a "
                                               "corner cell followed by the x values"));
    const QString corner = GridFieldSplitter::text(m_fields[0]).trimmed();
    const qsizetype slash = corner.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        m_yName = corner.left(slash).trimmed();
        m_xName = corner.mid(slash + 1).trimmed();
    } else {
        double number = 0;
        if (this->number(m_fields[0], &number) == GridNumber::Status::NotANumber)
            m_yName = corner;
    }
    m_x.reserve(m_fields.size() - 1);
    const QVector<double> given = std::move(m_firstNumbers);
    const bool read = given.size() == m_fields.size() - 1;
    for (int f = 1; f < m_fields.size(); ++f) {
        double value = 0;
        if (read)
            value = given[f - 1];
        else if (!readAxisValue(f, "x", lineNumber, &value))
            return false;
        const auto found = m_xIndex.constFind(axisKey(value));
        if (found != m_xIndex.constEnd())
            return fail(lineNumber,
                        QStringLiteral("the x value %1 appears twice (fields %2 and %3)")
                            .arg(numberText(value))
                            .arg(found.value() + 2)
                            .arg(f + 1),
                        f);
        m_xIndex.insert(axisKey(value), int(m_x.size()));
        m_x.append(value);
    }
    // Room for z is made at the first row of z values: the x values may be written far
    // shorter than the z values.
    return true;
}

bool TextGridReader::addMatrixRow(qint64 lineNumber)
{
    const qsizetype expected = m_x.size() + 1;
    if (m_y.isEmpty())
        reserveRows(m_lineEnd - m_line + 1, m_x.size());
    dropTrailingDelimiter(m_fields, expected);
    if (m_fields.size() != expected) {
        QString what = QStringLiteral("%1 fields where %2 belong (a y value and one z value for "
                                      "each of the %3 x values on line %4)")
                           .arg(m_fields.size())
                           .arg(expected)
                           .arg(m_x.size())
                           .arg(m_headerLine);
        if (m_dataLines == 2 && m_fields.size() == expected + 1)
            what += QStringLiteral("; the first row may lack its corner cell before the x values");
        return fail(lineNumber, what);
    }
    double y = 0;
    if (!readAxisValue(0, "y", lineNumber, &y))
        return false;
    if (!m_part) {
        const auto found = m_yIndex.constFind(axisKey(y));
        if (found != m_yIndex.constEnd())
            return fail(lineNumber,
                        QStringLiteral("the y value %1 appears twice (first on line %2)")
                            .arg(numberText(y))
                            .arg(m_yLine[found.value()]));
        m_yIndex.insert(axisKey(y), int(m_y.size()));
    }
    m_y.append(y);
    m_yLine.append(lineNumber);
    double* out = rowRoom(expected - 1);
    for (int f = 1; f < m_fields.size(); ++f) {
        const Field& field = m_fields[f];
        if (number(field, out) != GridNumber::Status::Ok && !readZValue(f, lineNumber, out))
            return false;
        ++out;
    }
    return true;
}

bool TextGridReader::addBareRow(qint64 lineNumber, qint64 lineBytes)
{
    if (m_dataLines == 1) {
        m_headerLine = lineNumber;
        if (isTrailingEmpty(m_fields))
            m_fields.removeLast();
        const qsizetype count = m_fields.size();
        if (count > std::numeric_limits<int>::max())
            return fail(lineNumber, QStringLiteral("more z values than a grid axis can hold"));
        reserveRows(lineBytes, count);
        m_x.resize(count);
        for (qsizetype i = 0; i < count; ++i)
            m_x[i] = m_options.xAxis.first + m_options.xAxis.step * double(i);
    } else {
        dropTrailingDelimiter(m_fields, m_x.size());
        if (m_fields.size() != m_x.size())
            return fail(lineNumber, QStringLiteral("%1 fields where %2 belong (one z value for "
                                                   "each x value, as on line %3)")
                                        .arg(m_fields.size())
                                        .arg(m_x.size())
                                        .arg(m_headerLine));
    }
    if (m_y.size() >= std::numeric_limits<int>::max())
        return fail(lineNumber, QStringLiteral("more rows than a grid axis can hold"));
    m_y.append(m_options.yAxis.first + m_options.yAxis.step * double(m_y.size()));
    m_yLine.append(lineNumber);
    double* out = rowRoom(m_fields.size());
    // The first row's numbers past its first field may have been read already.
    QVector<double> given;
    if (m_dataLines == 1)
        given = std::move(m_firstNumbers);
    const bool read = given.size() == m_fields.size() - 1;
    for (int f = 0; f < m_fields.size(); ++f) {
        const Field& field = m_fields[f];
        if (read && f > 0)
            *out = given[f - 1];
        else if (number(field, out) != GridNumber::Status::Ok && !readZValue(f, lineNumber, out))
            return false;
        ++out;
    }
    return true;
}

bool TextGridReader::addColumnHeader(qint64 lineNumber)
{
    m_headerLine = lineNumber;
    for (const Field& field : m_fields)
        m_header.append(GridFieldSplitter::text(field).trimmed());
    return resolveColumns(lineNumber);
}

bool TextGridReader::resolveColumns(qint64 lineNumber)
{
    m_columnsResolved = true;
    const QStringList& picks = m_options.columns;
    if (picks.isEmpty()) {
        m_xColumn = 0;
        m_yColumn = 1;
        m_zColumn = 2;
    } else {
        int* targets[3] = {&m_xColumn, &m_yColumn, &m_zColumn};
        for (int i = 0; i < 3 && i < picks.size(); ++i) {
            bool isNumber = false;
            const int number = picks[i].toInt(&isNumber);
            if (isNumber) {
                *targets[i] = number - 1;
                continue;
            }
            const qsizetype found = m_header.indexOf(picks[i]);
            if (found < 0) {
                const QString pick = GridFieldSplitter::escaped(picks[i]);
                const QString what =
                    m_header.isEmpty()
                        ? QStringLiteral("--columns names the column \"%1\", but the file has "
                                         "no header line of column names")
                              .arg(pick)
                        : QStringLiteral("no column \"%1\" in the header (its columns: %2)")
                              .arg(pick,
                                   GridFieldSplitter::escaped(m_header.join(QStringLiteral(", "))));
                return fail(m_header.isEmpty() ? 0 : lineNumber, what);
            }
            *targets[i] = int(found);
        }
    }
    m_xName = m_header.value(m_xColumn);
    m_yName = m_header.value(m_yColumn);
    return true;
}

bool TextGridReader::addColumnPoint(qint64 lineNumber)
{
    if (!m_columnsResolved && !resolveColumns(lineNumber))
        return false;
    if (!m_header.isEmpty()) {
        dropTrailingDelimiter(m_fields, m_header.size());
        if (m_fields.size() > m_header.size())
            return fail(lineNumber, moreFieldsThanHeader());
    }
    const int needed = std::max({m_xColumn, m_yColumn, m_zColumn}) + 1;
    if (m_fields.size() < needed) {
        QString what = QStringLiteral("%1 fields where %2 belong").arg(m_fields.size()).arg(needed);
        if (needed == 3 && m_options.columns.isEmpty())
            what += QStringLiteral(" (x y z)");
        else
            what += QStringLiteral(" (x in column %1, y in column %2, z in column %3)")
                        .arg(m_xColumn + 1)
                        .arg(m_yColumn + 1)
                        .arg(m_zColumn + 1);
        if (m_dataLines <= 8 && !m_header.isEmpty())
            what += QStringLiteral("; lines of text above the table (an instrument's notes) can "
                                   "be skipped with --skip N");
        return fail(lineNumber, what);
    }
    double x = 0;
    double y = 0;
    double z = 0;
    if (!readAxisValue(m_xColumn, "x", lineNumber, &x) ||
        !readAxisValue(m_yColumn, "y", lineNumber, &y) || !readZValue(m_zColumn, lineNumber, &z))
        return false;
    storePoint(x, y, z, lineNumber);
    return true;
}

QString TextGridReader::moreFieldsThanHeader() const
{
    QString what = QStringLiteral("%1 fields, but the header on line %2 names %3 columns")
                       .arg(m_fields.size())
                       .arg(m_headerLine)
                       .arg(m_header.size());
    // "0;350,0;0,01569" under "time;wavelength;absorbance": commas that are decimal
    // points split each number in two.
    if (m_options.decimal == '.' && std::memchr(m_line, ',', size_t(m_lineEnd - m_line))) {
        QVector<Field> fields;
        GridFieldSplitter::split(m_line, m_lineEnd, fields, false);
        bool numbers = fields.size() == m_header.size();
        for (const Field& field : fields) {
            double value = 0;
            numbers = numbers && (GridNumber::parse(field.begin, field.end, &value, ',') ==
                                      GridNumber::Status::Ok ||
                                  GridNumber::isMissing(field.begin, field.end));
        }
        if (numbers)
            what += QStringLiteral("; its numbers look like they use a decimal comma (%1): read "
                                   "the file with --decimal , (decimal=\",\" in Python)")
                        .arg(GridFieldSplitter::quoted(Field{m_line, m_lineEnd, false, false}));
    }
    return what;
}

// A line of plain numbers and separators, read without splitting it first; anything
// else goes the general way, which reads the line again and reports what is wrong.
bool TextGridReader::readPointFast(const char* p, const char* end, qint64 lineNumber)
{
    // A quote anywhere may hide a separator, or be a fault to report.
    if (std::memchr(p, '"', size_t(end - p)))
        return false;
    const int needed = std::max({m_xColumn, m_yColumn, m_zColumn}) + 1;
    double values[3] = {0, 0, 0};
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (p < end && blank(*p))
        ++p;
    for (int column = 0; column < needed; ++column) {
        if (p == end || *p == '#' || *p == '"' || *p == ',' || *p == ';')
            return false;
        const int slot = column == m_xColumn   ? 0
                         : column == m_yColumn ? 1
                         : column == m_zColumn ? 2
                                               : -1;
        if (slot >= 0) {
            const std::from_chars_result r = std::from_chars(p, end, values[slot]);
            if (r.ec != std::errc() || r.ptr == p)
                return false;
            p = r.ptr;
        } else {
            while (p < end && !blank(*p) && *p != ',' && *p != ';' && *p != '#' && *p != '"')
                ++p;
        }
        if (p < end && !blank(*p) && *p != ',' && *p != ';' && *p != '#')
            return false;
        while (p < end && blank(*p))
            ++p;
        if (p < end && (*p == ',' || *p == ';')) {
            ++p;
            while (p < end && blank(*p))
                ++p;
        }
    }
    if (!m_header.isEmpty()) {
        // More fields than the header names is an error the general path reports.
        qsizetype count = needed;
        while (p < end && *p != '#') {
            if (++count > m_header.size())
                return false;
            while (p < end && !blank(*p) && *p != ',' && *p != ';' && *p != '#')
                ++p;
            while (p < end && blank(*p))
                ++p;
            if (p < end && (*p == ',' || *p == ';')) {
                ++p;
                while (p < end && blank(*p))
                    ++p;
            }
        }
    }
    if (!std::isfinite(values[0]) || !std::isfinite(values[1]))
        return false;
    storePoint(values[0], values[1], values[2], lineNumber);
    ++m_dataLines;
    return true;
}

void TextGridReader::storePoint(double x, double y, double z, qint64 lineNumber)
{
    auto indexOf = [lineNumber](QHash<double, int>& index, QVector<double>& axis,
                                QVector<qint64>& lines, double value, int& last) {
        // Files list their points row by row or column by column: one axis keeps its
        // value from one point to the next, and the other takes its next value (or its
        // first again), which is cheaper to look at than the table.
        if (last >= 0) {
            const double key = axisKey(value);
            if (axisKey(axis[last]) == key)
                return last;
            if (last + 1 < axis.size() && axisKey(axis[last + 1]) == key)
                return ++last;
            if (axisKey(axis[0]) == key)
                return last = 0;
        }
        const auto found = index.constFind(axisKey(value));
        if (found != index.constEnd())
            return last = found.value();
        const int added = int(axis.size());
        index.insert(axisKey(value), added);
        axis.append(value);
        lines.append(lineNumber);
        return last = added;
    };
    const qsizetype point = m_z.size();
    const int xIndex = indexOf(m_xIndex, m_x, m_xLine, x, m_lastX);
    const int yIndex = indexOf(m_yIndex, m_y, m_yLine, y, m_lastY);
    if (point == 0 || lineNumber != m_lastLine + 1) {
        m_breakPoint.append(point);
        m_breakLine.append(lineNumber);
    }
    m_lastLine = lineNumber;
    if (m_regular && !followsPattern(point, xIndex, yIndex))
        keepPointIndices(point);
    if (!m_regular) {
        m_pointX.append(xIndex);
        m_pointY.append(yIndex);
    }
    m_z.append(z);
}

bool TextGridReader::followsPattern(qsizetype point, int xIndex, int yIndex)
{
    // An index is a value's rank of first appearance, so the first point is at (0, 0)
    // and a new value has the next index.
    if (point == 0)
        return true;
    if (m_fastAxis < 0) {
        if (xIndex == 1 && yIndex == 0)
            m_fastAxis = 0;
        else if (xIndex == 0 && yIndex == 1)
            m_fastAxis = 1;
        else
            return false;
        return true;
    }
    const qint64 fast = m_fastAxis == 0 ? xIndex : yIndex;
    const qint64 slow = m_fastAxis == 0 ? yIndex : xIndex;
    if (m_run == 0) {
        if (fast == point && slow == 0)
            return true;
        if (fast == 0 && slow == 1) {
            m_run = point;
            return true;
        }
        return false;
    }
    return fast == point % m_run && slow == point / m_run;
}

void TextGridReader::keepPointIndices(qsizetype points)
{
    // The points so far leave the pattern: their indices are written out from it.
    m_regular = false;
    m_pointX.resize(points);
    m_pointY.resize(points);
    for (qsizetype p = 0; p < points; ++p) {
        const qint64 fast = m_run == 0 ? p : p % m_run;
        const qint64 slow = m_run == 0 ? 0 : p / m_run;
        m_pointX[p] = int(m_fastAxis == 1 ? slow : fast);
        m_pointY[p] = int(m_fastAxis == 1 ? fast : slow);
    }
}

qint64 TextGridReader::pointLine(qsizetype point) const
{
    const auto after = std::upper_bound(m_breakPoint.cbegin(), m_breakPoint.cend(), point);
    const qsizetype at = qsizetype(after - m_breakPoint.cbegin()) - 1;
    return m_breakLine[at] + (point - m_breakPoint[at]);
}

bool TextGridReader::finish()
{
    if (m_finished || !m_fault.ok())
        return m_fault.ok();
    m_finished = true;
    if (m_options.layout == GridFile::Layout::Columns) {
        if (m_z.isEmpty()) {
            fail(m_headerLine, m_headerLine > 0
                                   ? QStringLiteral("the header line is followed by no points")
                                   : QStringLiteral("no grid: the file is empty or holds only "
                                                    "comments and blank lines"));
            return false;
        }
        if (m_regular && finishRegularColumns())
            return true;
        return finishColumns();
    }
    if (m_dataLines == 0) {
        fail(0,
             QStringLiteral("no grid: the file is empty or holds only comments and blank lines"));
        return false;
    }
    if (m_y.isEmpty()) {
        fail(m_headerLine, QStringLiteral("the row of x values is followed by no rows of a y value "
                                          "and z values"));
        return false;
    }
    // Room never written costs address space only; a squeeze would copy z.
    if (m_z.capacity() > 2 * m_z.size())
        m_z.squeeze();
    m_grid = DataGrid(std::move(m_x), std::move(m_y), std::move(m_z));
    m_grid.setAxisNames(m_xName, m_yName);
    return true;
}

namespace {

/** Sorts @p axis ascending, its first lines with it; returns each old index's rank. */
QVector<int> sortAxis(QVector<double>& axis, QVector<qint64>& lines)
{
    QVector<int> order(axis.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return axis[a] < axis[b]; });
    QVector<int> rank(axis.size());
    QVector<double> sorted(axis.size());
    QVector<qint64> sortedLines(axis.size());
    for (int r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
        sorted[r] = axis[order[r]];
        sortedLines[r] = lines[order[r]];
    }
    axis = std::move(sorted);
    lines = std::move(sortedLines);
    return rank;
}

} // namespace

bool TextGridReader::finishRegularColumns()
{
    const qsizetype points = m_z.size();
    const qint64 run = m_run > 0 ? m_run : points;
    if (points % run != 0) {
        // The last row is short: the general path names the first point missing.
        keepPointIndices(points);
        return false;
    }
    const bool xFast = m_fastAxis != 1;
    const QVector<int> xRank = sortAxis(m_x, m_xLine);
    const QVector<int> yRank = sortAxis(m_y, m_yLine);
    const qint64 nx = m_x.size();
    // Every slot holds one point: the points move to their slots in place, cycle by
    // cycle, a bit per point marking those moved.
    auto slot = [&](qint64 point) {
        const qint64 fast = point % run;
        const qint64 slow = point / run;
        const qint64 x = xRank[int(xFast ? fast : slow)];
        const qint64 y = yRank[int(xFast ? slow : fast)];
        return qsizetype(x + nx * y);
    };
    double* z = m_z.data();
    std::vector<bool> moved(size_t(points), false);
    for (qsizetype start = 0; start < points; ++start) {
        if (moved[size_t(start)])
            continue;
        double carried = z[start];
        qsizetype at = start;
        do {
            const qsizetype to = slot(at);
            moved[size_t(at)] = true;
            std::swap(carried, z[to]);
            at = to;
        } while (at != start);
    }
    m_grid = DataGrid(std::move(m_x), std::move(m_y), std::move(m_z));
    m_grid.setAxisNames(m_xName, m_yName);
    return true;
}

bool TextGridReader::finishColumns()
{
    // The axes in ascending order: each point's indices move to its values' ranks.
    const QVector<int> xRank = sortAxis(m_x, m_xLine);
    for (int& index : m_pointX)
        index = xRank[index];
    const QVector<int> yRank = sortAxis(m_y, m_yLine);
    for (int& index : m_pointY)
        index = yRank[index];

    const qint64 nx = m_x.size();
    const qint64 ny = m_y.size();
    const qint64 points = m_z.size();
    auto key = [&](qsizetype p) { return qint64(m_pointX[p]) + nx * qint64(m_pointY[p]); };
    auto duplicate = [&](qsizetype first, qsizetype second) {
        fail(pointLine(second),
             QStringLiteral("a second point for x = %1, y = %2 (the first is "
                            "on line %3)")
                 .arg(numberText(m_x[m_pointX[second]]), numberText(m_y[m_pointY[second]]))
                 .arg(pointLine(first)));
        return false;
    };
    auto done = [&](QVector<double> z) {
        m_grid = DataGrid(std::move(m_x), std::move(m_y), std::move(z));
        m_grid.setAxisNames(m_xName, m_yName);
        return true;
    };

    if (nx * ny == points) {
        // The usual case: every slot is taken once, so a table of slots finds repeats.
        QVector<qsizetype> owner(points, -1);
        QVector<double> z(points);
        for (qsizetype p = 0; p < points; ++p) {
            const qint64 slot = key(p);
            if (owner[slot] >= 0)
                return duplicate(owner[slot], p);
            owner[slot] = p;
            z[slot] = m_z[p];
        }
        return done(std::move(z));
    }

    // Repeats or gaps; nx × ny may be far larger than the file, so sort the points
    // instead of laying out the grid.
    QVector<qsizetype> order(points);
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return key(a) < key(b); });
    qsizetype firstRepeat = -1;
    qsizetype firstOfRepeat = -1;
    for (qsizetype i = 1; i < points; ++i) {
        if (key(order[i]) == key(order[i - 1]) && (firstRepeat < 0 || order[i] < firstRepeat)) {
            qsizetype first = i - 1;
            while (first > 0 && key(order[first - 1]) == key(order[i]))
                --first;
            firstRepeat = order[i];
            firstOfRepeat = order[first];
        }
    }
    if (firstRepeat >= 0)
        return duplicate(firstOfRepeat, firstRepeat);

    qint64 missing = 0;
    for (qsizetype i = 0; i < points && key(order[i]) == missing; ++i)
        ++missing;
    const qsizetype mx = qsizetype(missing % nx);
    const qsizetype my = qsizetype(missing / nx);
    fail(0, QStringLiteral("no point for x = %1 (first on line %2) and y = %3 (first on line %4); "
                           "the points must cover every pair of the %5 x values and %6 y values, "
                           "but there are %7 points for %8 pairs")
                .arg(numberText(m_x[mx]))
                .arg(m_xLine[mx])
                .arg(numberText(m_y[my]))
                .arg(m_yLine[my])
                .arg(nx)
                .arg(ny)
                .arg(points)
                .arg(nx * ny));
    return false;
}

bool TextGridReader::readsInParts() const
{
    return (m_options.layout == GridFile::Layout::Matrix ||
            m_options.layout == GridFile::Layout::Bare) &&
           !m_y.isEmpty() && m_fault.ok() && !m_finished;
}

std::unique_ptr<TextGridReader> TextGridReader::partReader() const
{
    auto part = std::make_unique<TextGridReader>(m_options);
    part->m_x = m_x;
    part->m_headerLine = m_headerLine;
    part->m_dataLines = m_dataLines;
    part->m_partStart = m_dataLines;
    part->m_part = true;
    return part;
}

bool TextGridReader::appendRows(const TextGridReader& part)
{
    const bool matrix = m_options.layout == GridFile::Layout::Matrix;
    const qsizetype rows = part.m_y.size();
    for (qsizetype r = 0; r < rows; ++r) {
        const qint64 line = part.m_yLine[r];
        if (matrix) {
            const double y = part.m_y[r];
            const auto found = m_yIndex.constFind(axisKey(y));
            if (found != m_yIndex.constEnd())
                return fail(line, QStringLiteral("the y value %1 appears twice (first on line %2)")
                                      .arg(numberText(y))
                                      .arg(m_yLine[found.value()]));
            m_yIndex.insert(axisKey(y), int(m_y.size()));
            m_y.append(y);
        } else {
            if (m_y.size() >= std::numeric_limits<int>::max())
                return fail(line, QStringLiteral("more rows than a grid axis can hold"));
            m_y.append(m_options.yAxis.first + m_options.yAxis.step * double(m_y.size()));
        }
        m_yLine.append(line);
    }
    m_dataLines += part.m_dataLines - part.m_partStart;
    if (!part.m_fault.ok()) {
        m_fault = part.m_fault;
        return false;
    }
    return true;
}

void TextGridReader::shiftLines(qint64 lines)
{
    for (qint64& line : m_yLine)
        line += lines;
    if (m_fault.line > 0)
        m_fault.line += lines;
}

void TextGridReader::clearPart()
{
    m_z.resize(0);
    m_outSize = 0;
    m_full = false;
    m_fault = Fault();
    m_y.resize(0);
    m_yLine.resize(0);
    m_yIndex.clear();
    m_partStart = m_dataLines;
}

void TextGridReader::adviseLargePages(const double* values, qsizetype capacity)
{
#ifdef __linux__
    // Large pages for a large grid: a fault per 2 MiB instead of per 4 KiB, which
    // otherwise costs a fifth of the reading time.
    const size_t bytes = size_t(capacity) * sizeof(double);
    const size_t huge = size_t(2) << 20;
    if (bytes >= 4 * huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(values);
        const std::uintptr_t first = (address + huge - 1) & ~(huge - 1);
        const std::uintptr_t last = (address + bytes) & ~(huge - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    Q_UNUSED(values);
    Q_UNUSED(capacity);
#endif
}
