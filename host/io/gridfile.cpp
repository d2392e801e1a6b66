#include "gridfile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QVector>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

struct Field
{
    const char* begin;
    const char* end;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isHardSeparator(char c)
{
    return c == ',' || c == ';';
}

// Blanks and tabs merge into one separator; a comma or semicolon always ends a field,
// so ",1" and "1,,2" keep their empty fields and the columns stay where they are.
void splitFields(const char* p, const char* end, QVector<Field>& fields)
{
    fields.clear();
    while (p < end && isBlank(*p))
        ++p;
    if (p == end)
        return;
    for (;;) {
        const char* begin = p;
        while (p < end && !isBlank(*p) && !isHardSeparator(*p))
            ++p;
        fields.append(Field{begin, p});
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            return;
        if (isHardSeparator(*p)) {
            ++p;
            while (p < end && isBlank(*p))
                ++p;
            if (p == end) {
                fields.append(Field{p, p}); // "1,2," ends in an empty field
                return;
            }
        }
    }
}

enum class NumberStatus
{
    Ok,
    NotANumber,
    TooLarge
};

// The decimal exponent of the first significant digit of a number that std::from_chars
// found out of range, to tell an underflow (which reads as zero) from an overflow.
long long leadingExponent(const char* p, const char* end)
{
    long long integerDigits = 0;
    long long fractionZeros = 0;
    bool significant = false;
    while (p < end && *p >= '0' && *p <= '9') {
        if (*p != '0' || significant) {
            significant = true;
            ++integerDigits;
        }
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') {
            if (!significant && *p == '0')
                ++fractionZeros;
            else
                significant = true;
            ++p;
        }
    }
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        while (p < end && *p >= '0' && *p <= '9' && exponent < 1000000000LL)
            exponent = exponent * 10 + (*p++ - '0');
        if (negative)
            exponent = -exponent;
    }
    return (integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1)) + exponent;
}

// Locale-independent: "." is the decimal point whatever the user's settings say.
NumberStatus parseNumber(const Field& field, double* value)
{
    const char* p = field.begin;
    const char* end = field.end;
    bool negative = false;
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            return NumberStatus::NotANumber;
    } else if (p < end && *p == '-') {
        negative = true;
    }
    if (p == end)
        return NumberStatus::NotANumber;
    const std::from_chars_result result = std::from_chars(p, end, *value);
    if (result.ptr != end)
        return NumberStatus::NotANumber;
    if (result.ec == std::errc::result_out_of_range) {
        const char* digits = negative ? p + 1 : p;
        if (leadingExponent(digits, end) >= 0)
            return NumberStatus::TooLarge;
        *value = negative ? -0.0 : 0.0;
        return NumberStatus::Ok;
    }
    return result.ec == std::errc() ? NumberStatus::Ok : NumberStatus::NotANumber;
}

QString quoted(const Field& field)
{
    const int limit = 40;
    const qsizetype size = field.end - field.begin;
    QString text = QString::fromUtf8(field.begin, std::min<qsizetype>(size, limit));
    QString shown;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    if (size > limit)
        shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString numberText(double value)
{
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// -0 and 0 are one axis value.
double axisKey(double value)
{
    return value + 0.0;
}

class GridParser
{
public:
    GridParser(const QString& sourceName, GridFile::Layout layout)
        : m_source(sourceName), m_layout(layout)
    {
    }

    // False once the text is found bad; the result then holds the message.
    bool addLine(const char* begin, const char* end, int lineNumber);
    GridFile::Result finish();
    GridFile::Result takeError() { return m_result; }

private:
    bool addMatrixHeader(int lineNumber);
    bool addMatrixRow(int lineNumber);
    bool addColumnPoint(int lineNumber);
    GridFile::Result finishColumns();
    bool readAxisValue(int fieldIndex, const char* axis, int lineNumber, double* value);
    bool readZValue(int fieldIndex, int lineNumber, double* value);
    bool fail(int lineNumber, const QString& what);
    QString fieldName(int fieldIndex) const
    {
        return QStringLiteral("field %1").arg(fieldIndex + 1);
    }

    QString m_source;
    GridFile::Layout m_layout;
    GridFile::Result m_result;
    QVector<Field> m_fields;
    int m_dataLines = 0;

    QVector<double> m_x;
    QVector<double> m_y;
    QVector<double> m_z;
    QHash<double, int> m_xIndex; // axis value -> index
    QHash<double, int> m_yIndex;
    QVector<int> m_xLine; // the line on which each axis value first appears
    QVector<int> m_yLine;
    int m_headerLine = 0;

    // Columns: the points in file order.
    QVector<int> m_pointX;
    QVector<int> m_pointY;
    QVector<int> m_pointLine;
};

bool GridParser::fail(int lineNumber, const QString& what)
{
    m_result.error = GridFile::Error::BadContent;
    m_result.line = lineNumber;
    m_result.message = lineNumber > 0
                           ? QStringLiteral("%1:%2: %3").arg(m_source).arg(lineNumber).arg(what)
                           : QStringLiteral("%1: %2").arg(m_source, what);
    return false;
}

bool GridParser::addLine(const char* begin, const char* end, int lineNumber)
{
    const char* comment = static_cast<const char*>(std::memchr(begin, '#', size_t(end - begin)));
    splitFields(begin, comment ? comment : end, m_fields);
    if (m_fields.isEmpty())
        return true;
    ++m_dataLines;
    if (m_layout == GridFile::Layout::Columns)
        return addColumnPoint(lineNumber);
    return m_dataLines == 1 ? addMatrixHeader(lineNumber) : addMatrixRow(lineNumber);
}

bool GridParser::readAxisValue(int fieldIndex, const char* axis, int lineNumber, double* value)
{
    const Field& field = m_fields[fieldIndex];
    const QString name = QLatin1String(axis);
    if (field.begin == field.end)
        return fail(lineNumber, QStringLiteral("%1 is empty where a %2 value belongs")
                                    .arg(fieldName(fieldIndex), name));
    switch (parseNumber(field, value)) {
    case NumberStatus::Ok:
        break;
    case NumberStatus::NotANumber:
        return fail(lineNumber, QStringLiteral("%1, the %2 value %3, is not a number")
                                    .arg(fieldName(fieldIndex), name, quoted(field)));
    case NumberStatus::TooLarge:
        return fail(lineNumber, QStringLiteral("%1, the %2 value %3, is too large for a double")
                                    .arg(fieldName(fieldIndex), name, quoted(field)));
    }
    if (!std::isfinite(*value))
        return fail(lineNumber, QStringLiteral("%1, the %2 value %3, is not a finite number")
                                    .arg(fieldName(fieldIndex), name, quoted(field)));
    return true;
}

bool GridParser::readZValue(int fieldIndex, int lineNumber, double* value)
{
    const Field& field = m_fields[fieldIndex];
    if (field.begin == field.end)
        return fail(
            lineNumber,
            QStringLiteral("%1 is empty where a z value belongs").arg(fieldName(fieldIndex)));
    switch (parseNumber(field, value)) {
    case NumberStatus::Ok:
        return true;
    case NumberStatus::NotANumber:
        return fail(lineNumber, QStringLiteral("%1, the z value %2, is not a number")
                                    .arg(fieldName(fieldIndex), quoted(field)));
    case NumberStatus::TooLarge:
        break;
    }
    return fail(lineNumber, QStringLiteral("%1, the z value %2, is too large for a double")
                                .arg(fieldName(fieldIndex), quoted(field)));
}

bool GridParser::addMatrixHeader(int lineNumber)
{
    m_headerLine = lineNumber;
    if (m_fields.size() < 2)
        return fail(lineNumber, QStringLiteral("the first row holds no x values: it needs a "
                                               "corner cell followed by the x values"));
    m_x.reserve(m_fields.size() - 1);
    for (int f = 1; f < m_fields.size(); ++f) {
        double value = 0;
        if (!readAxisValue(f, "x", lineNumber, &value))
            return false;
        const auto found = m_xIndex.constFind(axisKey(value));
        if (found != m_xIndex.constEnd())
            return fail(lineNumber,
                        QStringLiteral("the x value %1 appears twice (fields %2 and %3)")
                            .arg(numberText(value))
                            .arg(found.value() + 2)
                            .arg(f + 1));
        m_xIndex.insert(axisKey(value), int(m_x.size()));
        m_x.append(value);
    }
    return true;
}

bool GridParser::addMatrixRow(int lineNumber)
{
    const qsizetype expected = m_x.size() + 1;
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
    const auto found = m_yIndex.constFind(axisKey(y));
    if (found != m_yIndex.constEnd())
        return fail(lineNumber, QStringLiteral("the y value %1 appears twice (first on line %2)")
                                    .arg(numberText(y))
                                    .arg(m_yLine[found.value()]));
    m_yIndex.insert(axisKey(y), int(m_y.size()));
    m_y.append(y);
    m_yLine.append(lineNumber);
    for (int f = 1; f < m_fields.size(); ++f) {
        double z = 0;
        if (!readZValue(f, lineNumber, &z))
            return false;
        m_z.append(z);
    }
    return true;
}

bool GridParser::addColumnPoint(int lineNumber)
{
    if (m_fields.size() != 3)
        return fail(lineNumber,
                    QStringLiteral("%1 fields where 3 belong (x y z)").arg(m_fields.size()));
    double x = 0;
    double y = 0;
    double z = 0;
    if (!readAxisValue(0, "x", lineNumber, &x) || !readAxisValue(1, "y", lineNumber, &y) ||
        !readZValue(2, lineNumber, &z))
        return false;
    auto indexOf = [lineNumber](QHash<double, int>& index, QVector<double>& axis,
                                QVector<int>& lines, double value) {
        const auto found = index.constFind(axisKey(value));
        if (found != index.constEnd())
            return found.value();
        const int added = int(axis.size());
        index.insert(axisKey(value), added);
        axis.append(value);
        lines.append(lineNumber);
        return added;
    };
    m_pointX.append(indexOf(m_xIndex, m_x, m_xLine, x));
    m_pointY.append(indexOf(m_yIndex, m_y, m_yLine, y));
    m_pointLine.append(lineNumber);
    m_z.append(z);
    return true;
}

GridFile::Result GridParser::finish()
{
    if (m_dataLines == 0) {
        fail(0,
             QStringLiteral("no grid: the file is empty or holds only comments and blank lines"));
        return m_result;
    }
    if (m_layout == GridFile::Layout::Columns)
        return finishColumns();
    if (m_y.isEmpty()) {
        fail(m_headerLine, QStringLiteral("the row of x values is followed by no rows of a y value "
                                          "and z values"));
        return m_result;
    }
    m_result.grid = DataGrid(std::move(m_x), std::move(m_y), std::move(m_z));
    return m_result;
}

GridFile::Result GridParser::finishColumns()
{
    const qint64 nx = m_x.size();
    const qint64 ny = m_y.size();
    const qint64 points = m_z.size();
    auto key = [&](qsizetype p) { return qint64(m_pointX[p]) + nx * qint64(m_pointY[p]); };
    auto duplicate = [&](qsizetype first, qsizetype second) {
        fail(m_pointLine[second],
             QStringLiteral("a second point for x = %1, y = %2 (the first is "
                            "on line %3)")
                 .arg(numberText(m_x[m_pointX[second]]), numberText(m_y[m_pointY[second]]))
                 .arg(m_pointLine[first]));
        return m_result;
    };

    if (nx * ny == points) {
        // The usual case: every slot is taken once, so a table of slots finds repeats.
        QVector<int> owner(points, -1);
        QVector<double> z(points);
        for (qsizetype p = 0; p < points; ++p) {
            const qint64 slot = key(p);
            if (owner[slot] >= 0)
                return duplicate(owner[slot], p);
            owner[slot] = int(p);
            z[slot] = m_z[p];
        }
        m_result.grid = DataGrid(std::move(m_x), std::move(m_y), std::move(z));
        return m_result;
    }

    // Repeats or gaps; nx × ny may be far larger than the file, so sort the points
    // instead of laying out the grid.
    QVector<int> order(points);
    for (int p = 0; p < points; ++p)
        order[p] = p;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    int firstRepeat = -1;
    int firstOfRepeat = -1;
    for (qsizetype i = 1; i < points; ++i) {
        if (key(order[i]) == key(order[i - 1]) &&
            (firstRepeat < 0 || m_pointLine[order[i]] < m_pointLine[firstRepeat])) {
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
    const int mx = int(missing % nx);
    const int my = int(missing / nx);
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
    return m_result;
}

GridFile::Result unreadable(const QString& sourceName, const QString& reason)
{
    GridFile::Result result;
    result.error = GridFile::Error::Unreadable;
    result.message = QStringLiteral("%1: %2").arg(sourceName, reason);
    return result;
}

} // namespace

GridFile::Result GridFile::read(const QString& fileName, Layout layout)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return unreadable(fileName, QStringLiteral("cannot read: no such file"));
    if (info.isDir())
        return unreadable(fileName, QStringLiteral("cannot read: a folder, not a file"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(fileName, QStringLiteral("cannot read: %1").arg(file.errorString()));
    return readDevice(&file, fileName, layout);
}

GridFile::Result GridFile::readData(const QByteArray& data, const QString& sourceName,
                                    Layout layout)
{
    QByteArray copy = data; // shares the bytes; QBuffer wants a non-const array
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readDevice(&buffer, sourceName, layout);
}

GridFile::Result GridFile::readDevice(QIODevice* device, const QString& sourceName, Layout layout)
{
    GridParser parser(sourceName, layout);
    int lineNumber = 0;
    for (;;) {
        QByteArray line = device->readLine();
        if (line.isEmpty())
            break;
        ++lineNumber;
        if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3); // a byte-order mark some spreadsheets write
        qsizetype size = line.size();
        if (size > 0 && line[size - 1] == '\n')
            --size;
        if (!parser.addLine(line.constData(), line.constData() + size, lineNumber))
            return parser.takeError();
    }
    const auto* file = qobject_cast<const QFileDevice*>(device);
    if (file && file->error() != QFileDevice::NoError)
        return unreadable(sourceName, QStringLiteral("cannot read: %1").arg(file->errorString()));
    return parser.finish();
}

QString GridFile::layoutName(Layout layout)
{
    return layout == Layout::Columns ? QStringLiteral("columns") : QStringLiteral("matrix");
}

bool GridFile::layoutFromName(const QString& name, Layout* layout)
{
    if (name == QLatin1String("matrix"))
        *layout = Layout::Matrix;
    else if (name == QLatin1String("columns"))
        *layout = Layout::Columns;
    else
        return false;
    return true;
}
