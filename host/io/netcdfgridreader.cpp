#include "netcdfgridreader.h"

#include "blocklinereader.h"
#include "escapedtext.h"
#include "hdf5childreader.h"
#include "netcdfclassicheader.h"
#include "netcdflibrary.h"
#include "numbertext.h"

#include <QSet>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

class NetcdfFile
{
public:
    NetcdfFile() = default;
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;
    ~NetcdfFile()
    {
        if (open)
            NetcdfLibrary::get().nc_close(id);
    }
    int id = -1;
    bool open = false;
};

bool isNumeric(nc_type type)
{
    switch (type) {
    case NC_BYTE:
    case NC_UBYTE:
    case NC_SHORT:
    case NC_USHORT:
    case NC_INT:
    case NC_UINT:
    case NC_INT64:
    case NC_UINT64:
    case NC_FLOAT:
    case NC_DOUBLE:
        return true;
    default:
        return false;
    }
}

QString errorText(int status)
{
    return QString::fromUtf8(NetcdfLibrary::get().nc_strerror(status));
}

QString textAttribute(int file, int variable, const char* name)
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (NetcdfLibrary::get().nc_inq_att(file, variable, name, &type, &length) != NC_NOERR ||
        type != NC_CHAR || length == 0 || length > 4096)
        return {};
    QByteArray text(qsizetype(length), '\0');
    if (NetcdfLibrary::get().nc_get_att_text(file, variable, name, text.data()) != NC_NOERR)
        return {};
    while (!text.isEmpty() && text.endsWith('\0'))
        text.chop(1);
    return QString::fromUtf8(text).trimmed();
}

// The numbers of a numeric attribute (at most a few), empty when it is missing.
QVector<double> numberAttribute(int file, int variable, const char* name)
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (NetcdfLibrary::get().nc_inq_att(file, variable, name, &type, &length) != NC_NOERR ||
        !isNumeric(type) || length == 0 || length > 64)
        return {};
    QVector<double> values(static_cast<qsizetype>(length));
    if (NetcdfLibrary::get().nc_get_att_double(file, variable, name, values.data()) != NC_NOERR)
        return {};
    return values;
}

// What a present attribute that should hold numbers holds instead, or empty.
QString wrongAttributeType(int file, int variable, const char* name)
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (NetcdfLibrary::get().nc_inq_att(file, variable, name, &type, &length) != NC_NOERR ||
        isNumeric(type))
        return {};
    if (type == NC_CHAR) {
        const QString text = textAttribute(file, variable, name);
        return QStringLiteral("text (\"%1\")").arg(EscapedText::of(text.left(40)));
    }
    if (type == NC_STRING)
        return QStringLiteral("a string");
    return QStringLiteral("of type %1").arg(int(type));
}

QString variableName(int file, int variable)
{
    char name[NC_MAX_NAME + 1] = {};
    NetcdfLibrary::get().nc_inq_varname(file, variable, name);
    return QString::fromUtf8(name);
}

QString dimensionName(int file, int dimension)
{
    char name[NC_MAX_NAME + 1] = {};
    NetcdfLibrary::get().nc_inq_dimname(file, dimension, name);
    return QString::fromUtf8(name);
}

// The attributes of @p variable as GridMetadata keeps them: text (NC_CHAR, or the first
// string of NC_STRING) and numbers; longer ones than any description needs, and other
// types, are left out.
GridMetadata::Attributes readAttributes(int file, int variable)
{
    GridMetadata::Attributes attributes;
    int count = 0;
    if (NetcdfLibrary::get().nc_inq_varnatts(file, variable, &count) != NC_NOERR)
        return attributes;
    for (int a = 0; a < count && a < 1024; ++a) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type type = NC_NAT;
        size_t length = 0;
        if (NetcdfLibrary::get().nc_inq_attname(file, variable, a, name) != NC_NOERR ||
            NetcdfLibrary::get().nc_inq_att(file, variable, name, &type, &length) != NC_NOERR)
            continue;
        GridMetadata::Attribute attribute;
        attribute.name = QString::fromUtf8(name);
        if (type == NC_CHAR) {
            if (length > (size_t(1) << 16))
                continue;
            QByteArray text(qsizetype(length), '\0');
            if (length > 0 &&
                NetcdfLibrary::get().nc_get_att_text(file, variable, name, text.data()) != NC_NOERR)
                continue;
            while (!text.isEmpty() && text.endsWith('\0'))
                text.chop(1);
            attribute.text = QString::fromUtf8(text);
        } else if (type == NC_STRING) {
            if (length != 1)
                continue;
            char* text = nullptr;
            if (NetcdfLibrary::get().nc_get_att_string(file, variable, name, &text) != NC_NOERR)
                continue;
            attribute.text = QString::fromUtf8(text ? text : "");
            NetcdfLibrary::get().nc_free_string(1, &text);
        } else if (isNumeric(type)) {
            if (length == 0 || length > 4096)
                continue;
            attribute.isText = false;
            attribute.numberType = int(type);
            attribute.numbers.resize(qsizetype(length));
            if (NetcdfLibrary::get().nc_get_att_double(file, variable, name,
                                                       attribute.numbers.data()) != NC_NOERR)
                continue;
        } else {
            continue;
        }
        attributes.append(attribute);
    }
    return attributes;
}

struct Variable
{
    int id = -1;
    QString name;
    nc_type type = NC_NAT;
    int dimensions = 0;
    int dimensionIds[NC_MAX_VAR_DIMS] = {};
};

// How a variable's stored numbers become values: value * scale + offset where the file
// says it packed them (unpacking every value would turn -0 into +0).
struct Packing
{
    bool packed = false;
    double scale = 1.0;
    double offset = 0.0;
    QVector<double> missing;

    double apply(double value) const { return packed ? value * scale + offset : value; }
    bool isMissing(double value) const
    {
        for (double m : missing) {
            if (value == m || (std::isnan(m) && std::isnan(value)))
                return true;
        }
        return false;
    }
};

class Reader
{
public:
    Reader(const QString& source, const GridFile::Options& options)
        : m_source(source), m_options(options)
    {
    }

    GridFile::Result read(QByteArray data);
    /**
     * Reads the classic file open as @p handle, of @p fileBytes bytes, through the
     * library's own reads: the file is never held in memory. Sets @p opened false, and
     * returns nothing, when the library cannot open it so (read it from memory then).
     */
    GridFile::Result readFile(int handle, qint64 fileBytes, bool* opened);

private:
    GridFile::Result readOpened(qint64 fileBytes);
    // Each step returns false with m_error set when the file gives no grid.
    bool fail(const QString& what)
    {
        m_error = what;
        return false;
    }
    bool open(QByteArray& data, NetcdfFile* file);
    bool listVariables();
    bool chooseVariable();
    bool measure(qint64 fileBytes);
    bool readAxis(int dimension, size_t length, const GridFile::Axis& index, QVector<double>* axis,
                  QString* name, GridMetadata::Attributes* attributes);
    bool readPacking(const Variable& variable, const QString& what, Packing* packing);
    bool readValues(QVector<double>* z);
    QString describe(const Variable& variable) const;

    QString m_source;
    GridFile::Options m_options;
    int m_file = -1;
    QVector<Variable> m_variables;
    const Variable* m_chosen = nullptr;
    int m_xDim = 1; // the variable's dimension that is x
    size_t m_nx = 0;
    size_t m_ny = 0;
    QString m_error;
};

QString Reader::describe(const Variable& variable) const
{
    QStringList dimensions;
    for (int d = 0; d < variable.dimensions; ++d)
        dimensions.append(dimensionName(m_file, variable.dimensionIds[d]));
    return QStringLiteral("%1 (%2)").arg(variable.name, dimensions.join(QStringLiteral(", ")));
}

bool Reader::open(QByteArray& data, NetcdfFile* file)
{
    QString why;
    if (!NetcdfLibrary::load(&why))
        return fail(QStringLiteral("cannot read: %1").arg(why));
    if (data.startsWith("CDF") && !NetcdfClassicHeader::check(data, &why))
        return fail(QStringLiteral("not a readable NetCDF file: %1").arg(why));
    // The library reads a few bytes past a classic header and fails (EPERM) where that
    // passes the end of a small file held in memory; zeros after the end are no data (the
    // header check has bounded every variable inside the file's own bytes).
    if (data.startsWith("CDF") && data.size() < (qsizetype(1) << 20))
        data.append(QByteArray(qsizetype(64) << 10, '\0'));
    const QByteArray path = m_source.toUtf8();
    const int status =
        NetcdfLibrary::get().nc_open_mem(path.constData(), NC_NOWRITE, size_t(data.size()),
                                         const_cast<char*>(data.constData()), &file->id);
    if (status != NC_NOERR)
        return fail(QStringLiteral("not a readable NetCDF file: %1").arg(errorText(status)));
    file->open = true;
    m_file = file->id;
    return true;
}

bool Reader::listVariables()
{
    int count = 0;
    const int status = NetcdfLibrary::get().nc_inq_nvars(m_file, &count);
    if (status != NC_NOERR)
        return fail(QStringLiteral("the variables cannot be listed: %1").arg(errorText(status)));
    for (int id = 0; id < count; ++id) {
        Variable v;
        v.id = id;
        if (NetcdfLibrary::get().nc_inq_varndims(m_file, id, &v.dimensions) != NC_NOERR ||
            v.dimensions < 0 || v.dimensions > NC_MAX_VAR_DIMS ||
            NetcdfLibrary::get().nc_inq_var(m_file, id, nullptr, &v.type, nullptr, v.dimensionIds,
                                            nullptr) != NC_NOERR)
            return fail(QStringLiteral("variable %1 cannot be read").arg(id));
        v.name = variableName(m_file, id);
        m_variables.append(v);
    }
    return true;
}

// Options::variable, or the only 2-D numeric variable.
bool Reader::chooseVariable()
{
    QStringList all;
    QStringList candidates;
    for (const Variable& v : m_variables) {
        all.append(describe(v));
        if (v.dimensions == 2 && isNumeric(v.type))
            candidates.append(v.name);
    }
    const QString listed = all.isEmpty() ? QStringLiteral("none") : all.join(QStringLiteral(", "));
    const QString wanted =
        m_options.variable.isEmpty() && candidates.size() == 1 ? candidates[0] : m_options.variable;
    if (wanted.isEmpty() && candidates.isEmpty())
        return fail(QStringLiteral("no 2-D numeric variable to read as a grid (the variables: %1)")
                        .arg(listed));
    if (wanted.isEmpty())
        return fail(QStringLiteral("%1 2-D variables (%2): pick one with --variable")
                        .arg(candidates.size())
                        .arg(candidates.join(QStringLiteral(", "))));
    for (const Variable& v : m_variables) {
        if (v.name == wanted)
            m_chosen = &v;
    }
    if (!m_chosen)
        return fail(QStringLiteral("no variable \"%1\" (the variables: %2)").arg(wanted, listed));
    if (m_chosen->dimensions != 2)
        return fail(QStringLiteral("the variable %1 has %2 dimensions; a grid needs 2")
                        .arg(describe(*m_chosen))
                        .arg(m_chosen->dimensions));
    if (!isNumeric(m_chosen->type))
        return fail(QStringLiteral("the variable %1 holds no numbers").arg(m_chosen->name));
    return true;
}

// Which dimension is x, the axes' lengths, and whether the file can hold them.
bool Reader::measure(qint64 fileBytes)
{
    if (!m_options.xDimension.isEmpty()) {
        m_xDim = -1;
        for (int d = 0; d < 2; ++d) {
            if (dimensionName(m_file, m_chosen->dimensionIds[d]) == m_options.xDimension)
                m_xDim = d;
        }
        if (m_xDim < 0)
            return fail(QStringLiteral("the variable %1 has no dimension \"%2\"")
                            .arg(describe(*m_chosen), m_options.xDimension));
    }
    size_t lengths[2] = {0, 0};
    for (int d = 0; d < 2; ++d) {
        if (NetcdfLibrary::get().nc_inq_dimlen(m_file, m_chosen->dimensionIds[d], &lengths[d]) !=
            NC_NOERR)
            return fail(QStringLiteral("the dimensions of %1 cannot be read").arg(m_chosen->name));
    }
    m_nx = lengths[m_xDim];
    m_ny = lengths[1 - m_xDim];
    if (m_nx == 0 || m_ny == 0)
        return fail(QStringLiteral("the variable %1 is empty: a grid needs a value on each axis")
                        .arg(describe(*m_chosen)));
    // A file's data may be compressed, but not beyond all reason: a few bytes that claim
    // a grid of gigabytes are refused before any memory is taken for it.
    const size_t limit = NetcdfGridReader::valueLimit(fileBytes);
    if (m_nx > size_t(std::numeric_limits<int>::max()) ||
        m_ny > size_t(std::numeric_limits<int>::max()) || m_nx > limit / m_ny)
        return fail(QStringLiteral("the variable %1 claims %2 x %3 values, more than 1024 times "
                                   "the file's size allows")
                        .arg(describe(*m_chosen))
                        .arg(m_ny)
                        .arg(m_nx));
    return true;
}

// scale_factor, add_offset, _FillValue and missing_value; an attribute of the wrong type
// is refused, for packed values read unscaled would be wrong numbers.
bool Reader::readPacking(const Variable& variable, const QString& what, Packing* packing)
{
    for (const char* name : {"scale_factor", "add_offset", "_FillValue", "missing_value"}) {
        const QString wrong = wrongAttributeType(m_file, variable.id, name);
        if (!wrong.isEmpty())
            return fail(QStringLiteral("%1: its attribute %2 is %3, not a number")
                            .arg(what, QLatin1String(name), wrong));
    }
    const QVector<double> scales = numberAttribute(m_file, variable.id, "scale_factor");
    const QVector<double> offsets = numberAttribute(m_file, variable.id, "add_offset");
    packing->packed = !scales.isEmpty() || !offsets.isEmpty();
    packing->scale = scales.value(0, 1.0);
    packing->offset = offsets.value(0, 0.0);
    packing->missing = numberAttribute(m_file, variable.id, "_FillValue");
    packing->missing += numberAttribute(m_file, variable.id, "missing_value");
    return true;
}

bool Reader::readAxis(int dimension, size_t length, const GridFile::Axis& index,
                      QVector<double>* axis, QString* name, GridMetadata::Attributes* attributes)
{
    const QString dimName = dimensionName(m_file, dimension);
    *name = dimName;
    axis->resize(qsizetype(length));
    const Variable* coordinate = nullptr;
    for (const Variable& v : m_variables) {
        if (v.name == dimName && v.dimensions == 1 && v.dimensionIds[0] == dimension &&
            isNumeric(v.type))
            coordinate = &v;
    }
    if (!coordinate) {
        for (size_t i = 0; i < length; ++i)
            (*axis)[qsizetype(i)] = index.first + index.step * double(i);
        return true;
    }
    const int status = NetcdfLibrary::get().nc_get_var_double(m_file, coordinate->id, axis->data());
    if (status != NC_NOERR)
        return fail(QStringLiteral("the coordinate variable %1 cannot be read: %2")
                        .arg(dimName, errorText(status)));
    Packing packing;
    if (!readPacking(*coordinate, QStringLiteral("the coordinate variable %1").arg(dimName),
                     &packing))
        return false;
    QSet<double> seen;
    for (size_t i = 0; i < length; ++i) {
        double& value = (*axis)[qsizetype(i)];
        value = packing.apply(value);
        if (!std::isfinite(value))
            return fail(QStringLiteral("the coordinate variable %1, index %2: the value %3 is not "
                                       "a finite number")
                            .arg(dimName)
                            .arg(i)
                            .arg(value));
        if (seen.contains(value + 0.0))
            return fail(QStringLiteral("the coordinate variable %1, index %2: the value %3 "
                                       "appears twice")
                            .arg(dimName)
                            .arg(i)
                            .arg(NumberText::shortestText(value)));
        seen.insert(value + 0.0);
    }
    *attributes = readAttributes(m_file, coordinate->id);
    QString longName = textAttribute(m_file, coordinate->id, "long_name");
    if (longName.isEmpty())
        longName = textAttribute(m_file, coordinate->id, "standard_name");
    if (!longName.isEmpty())
        *name = longName;
    const QString units = textAttribute(m_file, coordinate->id, "units");
    if (!units.isEmpty())
        *name += QStringLiteral(" (%1)").arg(units);
    return true;
}

// The z values, x fastest, missing ones NaN, unpacked.
bool Reader::readValues(QVector<double>* z)
{
    Packing packing;
    if (!readPacking(*m_chosen, QStringLiteral("the variable %1").arg(m_chosen->name), &packing))
        return false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto convert = [&](double value) {
        return packing.isMissing(value) ? nan : packing.apply(value);
    };
    auto cannotRead = [&](int status) {
        return fail(QStringLiteral("the variable %1 cannot be read: %2")
                        .arg(m_chosen->name, errorText(status)));
    };
    if (m_xDim == 1) {
        // Straight into z, converted in place.
        QVector<double> values(qsizetype(m_nx * m_ny));
        const int status =
            NetcdfLibrary::get().nc_get_var_double(m_file, m_chosen->id, values.data());
        if (status != NC_NOERR)
            return cannotRead(status);
        for (double& value : values)
            value = convert(value);
        *z = std::move(values);
        return true;
    }
    // The file holds x slowest; the grid wants x fastest: a few x values at a time,
    // each slab of at most 16 MiB turned into z.
    z->resize(qsizetype(m_nx * m_ny));
    const size_t slabValues = size_t(2) << 20;
    const size_t perSlab = std::max<size_t>(1, slabValues / std::max<size_t>(1, m_ny));
    std::vector<double> slab(std::min(perSlab, m_nx) * m_ny);
    for (size_t first = 0; first < m_nx; first += perSlab) {
        const size_t count = std::min(perSlab, m_nx - first);
        const size_t start[2] = {first, 0};
        const size_t counts[2] = {count, m_ny};
        const int status = NetcdfLibrary::get().nc_get_vara_double(m_file, m_chosen->id, start,
                                                                   counts, slab.data());
        if (status != NC_NOERR)
            return cannotRead(status);
        for (size_t i = 0; i < count; ++i)
            for (size_t j = 0; j < m_ny; ++j)
                (*z)[qsizetype(first + i + m_nx * j)] = convert(slab[j + m_ny * i]);
    }
    return true;
}

GridFile::Result Reader::read(QByteArray data)
{
    NetcdfFile file;
    const qint64 fileBytes = data.size(); // open() may pad a small file
    if (!open(data, &file)) {
        GridFile::Result result;
        result.layout = GridFile::Layout::NetCdf;
        result.error = GridFile::Error::BadContent;
        result.message = QStringLiteral("%1: %2").arg(m_source, m_error);
        return result;
    }
    return readOpened(fileBytes);
}

GridFile::Result Reader::readFile(int handle, qint64 fileBytes, bool* opened)
{
    NetcdfFile file;
    // The open file by its descriptor: the name as the caller gave it may not reach it.
    if (!NetcdfLibrary::load()) // read() then says why
        return {};
    const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(handle);
    size_t chunk = size_t(1) << 20;
    *opened =
        NetcdfLibrary::get().nc__open(path.constData(), NC_NOWRITE, &chunk, &file.id) == NC_NOERR;
    if (!*opened)
        return {};
    file.open = true;
    m_file = file.id;
    return readOpened(fileBytes);
}

GridFile::Result Reader::readOpened(qint64 fileBytes)
{
    GridFile::Result result;
    result.layout = GridFile::Layout::NetCdf;
    QVector<double> x;
    QVector<double> y;
    QVector<double> z;
    QString xName;
    QString yName;
    GridMetadata& metadata = result.metadata;
    if (listVariables() && chooseVariable() && measure(fileBytes) &&
        readAxis(m_chosen->dimensionIds[m_xDim], m_nx, m_options.xAxis, &x, &xName,
                 &metadata.xAttributes) &&
        readAxis(m_chosen->dimensionIds[1 - m_xDim], m_ny, m_options.yAxis, &y, &yName,
                 &metadata.yAttributes) &&
        readValues(&z)) {
        result.grid = DataGrid(std::move(x), std::move(y), std::move(z));
        result.grid.setAxisNames(xName, yName);
        metadata.variableName = m_chosen->name;
        metadata.xDimension = dimensionName(m_file, m_chosen->dimensionIds[m_xDim]);
        metadata.yDimension = dimensionName(m_file, m_chosen->dimensionIds[1 - m_xDim]);
        metadata.variableAttributes = readAttributes(m_file, m_chosen->id);
        metadata.fileAttributes = readAttributes(m_file, NC_GLOBAL);
        return result;
    }
    result.error = GridFile::Error::BadContent;
    result.message = QStringLiteral("%1: %2").arg(m_source, m_error);
    result.metadata = GridMetadata();
    return result;
}

} // namespace

size_t NetcdfGridReader::valueLimit(qint64 fileBytes)
{
    return size_t(1024) * size_t(std::max<qint64>(fileBytes, 0)) + (size_t(1) << 20);
}

bool NetcdfGridReader::isHdf5(const QByteArray& head)
{
    return head.startsWith(QByteArrayLiteral("\x89HDF\r\n\x1a\n"));
}

GridFile::Result NetcdfGridReader::readInProcess(QByteArray data, const QString& sourceName,
                                                 const GridFile::Options& options)
{
    Reader reader(sourceName, options);
    return reader.read(std::move(data));
}

GridFile::Result NetcdfGridReader::readInProcess(int fileHandle, qint64 fileBytes,
                                                 const QString& sourceName,
                                                 const GridFile::Options& options, bool* opened)
{
    Reader reader(sourceName, options);
    return reader.readFile(fileHandle, fileBytes, opened);
}

GridFile::Result NetcdfGridReader::read(QByteArray data, const QString& sourceName,
                                        const GridFile::Options& options)
{
    if (isHdf5(data))
        return Hdf5ChildReader::read(std::move(data), sourceName, options);
    return readInProcess(std::move(data), sourceName, options);
}

GridFile::Result NetcdfGridReader::readStream(BlockLineReader& lines, const QString& sourceName,
                                              const GridFile::Options& options, int fileHandle,
                                              qint64 fileBytes)
{
    auto unreadable = [&] {
        GridFile::Result result;
        result.error = GridFile::Error::Unreadable;
        result.layout = GridFile::Layout::NetCdf;
        result.message = QStringLiteral("%1: cannot read: %2").arg(sourceName, lines.errorString());
        return result;
    };
    QByteArray data;
    if (isHdf5(lines.peek(8))) {
        if (fileHandle >= 0 && fileBytes >= 0)
            return Hdf5ChildReader::readFile(fileHandle, fileBytes, sourceName, options);
        if (!lines.readAll(&data))
            return unreadable();
        return read(std::move(data), sourceName, options);
    }
    // A classic file: its header says how far its data reaches, and nothing past that
    // is read (a sparse file of gigabytes behind a small header costs nothing).
    NetcdfClassicHeader::Scan header;
    for (qint64 size = 64 << 10;; size *= 2) {
        const QByteArray head = lines.peek(qsizetype(size));
        if (lines.status() == BlockLineReader::Status::ReadError)
            return unreadable();
        header = NetcdfClassicHeader::scan(head, head.size() < size);
        if (header.status != NetcdfClassicHeader::Status::Incomplete)
            break;
    }
    if (header.status != NetcdfClassicHeader::Status::Complete) {
        GridFile::Result result;
        result.error = GridFile::Error::BadContent;
        result.layout = GridFile::Layout::NetCdf;
        result.message = QStringLiteral("%1: not a readable NetCDF file: its header is broken (%2)")
                             .arg(sourceName, header.why);
        return result;
    }
    if (fileHandle >= 0 && fileBytes >= 0) {
        // A file on disk: the library reads it itself, into z, once its header is
        // known to keep within the file.
        if (header.dataEnd > fileBytes) {
            GridFile::Result result;
            result.error = GridFile::Error::BadContent;
            result.layout = GridFile::Layout::NetCdf;
            result.message =
                QStringLiteral("%1: not a readable NetCDF file: %2, more than the file's %3 "
                               "bytes hold")
                    .arg(sourceName, header.widest)
                    .arg(fileBytes);
            return result;
        }
        Reader reader(sourceName, options);
        bool opened = false;
        GridFile::Result result =
            reader.readFile(fileHandle, std::min(fileBytes, header.dataEnd), &opened);
        if (opened)
            return result;
    }
    if (!lines.readAll(&data, header.dataEnd))
        return unreadable();
    return read(std::move(data), sourceName, options);
}
