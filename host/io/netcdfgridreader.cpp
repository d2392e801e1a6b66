#include "netcdfgridreader.h"

#include "netcdfclassicheader.h"
#include "numbertext.h"

#include <QSet>
#include <QStringList>
#include <QVector>

#include <netcdf.h>
#include <netcdf_mem.h>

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
            nc_close(id);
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
    return QString::fromUtf8(nc_strerror(status));
}

QString textAttribute(int file, int variable, const char* name)
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || type != NC_CHAR ||
        length == 0 || length > 4096)
        return {};
    QByteArray text(qsizetype(length), '\0');
    if (nc_get_att_text(file, variable, name, text.data()) != NC_NOERR)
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
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || !isNumeric(type) ||
        length == 0 || length > 64)
        return {};
    QVector<double> values(static_cast<qsizetype>(length));
    if (nc_get_att_double(file, variable, name, values.data()) != NC_NOERR)
        return {};
    return values;
}

QString variableName(int file, int variable)
{
    char name[NC_MAX_NAME + 1] = {};
    nc_inq_varname(file, variable, name);
    return QString::fromUtf8(name);
}

QString dimensionName(int file, int dimension)
{
    char name[NC_MAX_NAME + 1] = {};
    nc_inq_dimname(file, dimension, name);
    return QString::fromUtf8(name);
}

struct Variable
{
    int id = -1;
    QString name;
    nc_type type = NC_NAT;
    int dimensions = 0;
    int dimensionIds[NC_MAX_VAR_DIMS] = {};
};

class Reader
{
public:
    Reader(const QString& source, const GridFile::Options& options)
        : m_source(source), m_options(options)
    {
    }

    GridFile::Result read(QByteArray data);

private:
    GridFile::Result fail(const QString& what)
    {
        GridFile::Result result;
        result.error = GridFile::Error::BadContent;
        result.message = QStringLiteral("%1: %2").arg(m_source, what);
        result.layout = GridFile::Layout::NetCdf;
        return result;
    }
    bool readAxis(int dimension, size_t length, const GridFile::Axis& index, QVector<double>* axis,
                  QString* name, QString* error);
    QString describe(const Variable& variable) const;

    QString m_source;
    GridFile::Options m_options;
    int m_file = -1;
    QVector<Variable> m_variables;
};

QString Reader::describe(const Variable& variable) const
{
    QStringList dimensions;
    for (int d = 0; d < variable.dimensions; ++d)
        dimensions.append(dimensionName(m_file, variable.dimensionIds[d]));
    return QStringLiteral("%1 (%2)").arg(variable.name, dimensions.join(QStringLiteral(", ")));
}

bool Reader::readAxis(int dimension, size_t length, const GridFile::Axis& index,
                      QVector<double>* axis, QString* name, QString* error)
{
    const QString dimName = dimensionName(m_file, dimension);
    *name = dimName;
    axis->resize(qsizetype(length));
    int coordinate = -1;
    for (const Variable& v : m_variables) {
        if (v.name == dimName && v.dimensions == 1 && v.dimensionIds[0] == dimension &&
            isNumeric(v.type))
            coordinate = v.id;
    }
    if (coordinate < 0) {
        for (size_t i = 0; i < length; ++i)
            (*axis)[qsizetype(i)] = index.first + index.step * double(i);
        return true;
    }
    const int status = nc_get_var_double(m_file, coordinate, axis->data());
    if (status != NC_NOERR) {
        *error = QStringLiteral("the coordinate variable %1 cannot be read: %2")
                     .arg(dimName, errorText(status));
        return false;
    }
    const QVector<double> scale = numberAttribute(m_file, coordinate, "scale_factor");
    const QVector<double> offset = numberAttribute(m_file, coordinate, "add_offset");
    // Unpacked only where the file says it packed: -0 * 1 + 0 would give +0.
    const bool packed = !scale.isEmpty() || !offset.isEmpty();
    QSet<double> seen;
    for (size_t i = 0; i < length; ++i) {
        double& value = (*axis)[qsizetype(i)];
        if (packed)
            value = value * scale.value(0, 1.0) + offset.value(0, 0.0);
        if (!std::isfinite(value)) {
            *error = QStringLiteral("the coordinate variable %1, index %2: the value %3 is not a "
                                    "finite number")
                         .arg(dimName)
                         .arg(i)
                         .arg(value);
            return false;
        }
        if (seen.contains(value + 0.0)) {
            *error = QStringLiteral("the coordinate variable %1, index %2: the value %3 appears "
                                    "twice")
                         .arg(dimName)
                         .arg(i)
                         .arg(NumberText::shortestText(value));
            return false;
        }
        seen.insert(value + 0.0);
    }
    QString longName = textAttribute(m_file, coordinate, "long_name");
    if (longName.isEmpty())
        longName = textAttribute(m_file, coordinate, "standard_name");
    if (!longName.isEmpty())
        *name = longName;
    const QString units = textAttribute(m_file, coordinate, "units");
    if (!units.isEmpty())
        *name += QStringLiteral(" (%1)").arg(units);
    return true;
}

GridFile::Result Reader::read(QByteArray data)
{
    QString why;
    if (data.startsWith("CDF") && !NetcdfClassicHeader::check(data, &why))
        return fail(
            QStringLiteral("not a readable NetCDF file: its header is broken (%1)").arg(why));
    NetcdfFile file;
    const QByteArray path = m_source.toUtf8();
    int status =
        nc_open_mem(path.constData(), NC_NOWRITE, size_t(data.size()), data.data(), &file.id);
    if (status != NC_NOERR)
        return fail(QStringLiteral("not a readable NetCDF file: %1").arg(errorText(status)));
    file.open = true;
    m_file = file.id;

    int count = 0;
    status = nc_inq_nvars(m_file, &count);
    if (status != NC_NOERR)
        return fail(QStringLiteral("the variables cannot be listed: %1").arg(errorText(status)));
    for (int id = 0; id < count; ++id) {
        Variable v;
        v.id = id;
        if (nc_inq_varndims(m_file, id, &v.dimensions) != NC_NOERR || v.dimensions < 0 ||
            v.dimensions > NC_MAX_VAR_DIMS ||
            nc_inq_var(m_file, id, nullptr, &v.type, nullptr, v.dimensionIds, nullptr) != NC_NOERR)
            return fail(QStringLiteral("variable %1 cannot be read").arg(id));
        v.name = variableName(m_file, id);
        m_variables.append(v);
    }

    const Variable* chosen = nullptr;
    QStringList all;
    QStringList candidates;
    for (const Variable& v : m_variables) {
        all.append(describe(v));
        if (v.dimensions == 2 && isNumeric(v.type))
            candidates.append(v.name);
    }
    const QString listed = all.isEmpty() ? QStringLiteral("none") : all.join(QStringLiteral(", "));
    if (!m_options.variable.isEmpty()) {
        for (const Variable& v : m_variables) {
            if (v.name == m_options.variable)
                chosen = &v;
        }
        if (!chosen)
            return fail(QStringLiteral("no variable \"%1\" (the variables: %2)")
                            .arg(m_options.variable, listed));
        if (chosen->dimensions != 2)
            return fail(QStringLiteral("the variable %1 has %2 dimensions; a grid needs 2")
                            .arg(describe(*chosen))
                            .arg(chosen->dimensions));
        if (!isNumeric(chosen->type))
            return fail(QStringLiteral("the variable %1 holds no numbers").arg(chosen->name));
    } else if (candidates.size() == 1) {
        for (const Variable& v : m_variables) {
            if (v.name == candidates[0])
                chosen = &v;
        }
    } else if (candidates.isEmpty()) {
        return fail(QStringLiteral("no 2-D numeric variable to read as a grid (the variables: %1)")
                        .arg(listed));
    } else {
        return fail(QStringLiteral("%1 2-D variables (%2): pick one with --variable")
                        .arg(candidates.size())
                        .arg(candidates.join(QStringLiteral(", "))));
    }

    // In the file the last dimension varies fastest.
    int xDim = 1;
    if (!m_options.xDimension.isEmpty()) {
        xDim = -1;
        for (int d = 0; d < 2; ++d) {
            if (dimensionName(m_file, chosen->dimensionIds[d]) == m_options.xDimension)
                xDim = d;
        }
        if (xDim < 0)
            return fail(QStringLiteral("the variable %1 has no dimension \"%2\"")
                            .arg(describe(*chosen), m_options.xDimension));
    }
    const int yDim = 1 - xDim;
    size_t lengths[2] = {0, 0};
    for (int d = 0; d < 2; ++d) {
        if (nc_inq_dimlen(m_file, chosen->dimensionIds[d], &lengths[d]) != NC_NOERR)
            return fail(QStringLiteral("the dimensions of %1 cannot be read").arg(chosen->name));
    }
    const size_t nx = lengths[xDim];
    const size_t ny = lengths[yDim];
    if (nx == 0 || ny == 0)
        return fail(QStringLiteral("the variable %1 is empty: a grid needs a value on each axis")
                        .arg(describe(*chosen)));
    // A file's data may be compressed, but not beyond all reason: a few bytes that claim
    // a grid of gigabytes are refused before any memory is taken for it.
    const size_t limit = size_t(1024) * size_t(data.size()) + (size_t(1) << 20);
    if (nx > size_t(std::numeric_limits<int>::max()) ||
        ny > size_t(std::numeric_limits<int>::max()) || nx > limit / ny)
        return fail(QStringLiteral("the variable %1 claims %2 x %3 values, more than 1024 times "
                                   "the file's size allows")
                        .arg(describe(*chosen))
                        .arg(ny)
                        .arg(nx));

    GridFile::Result result;
    result.layout = GridFile::Layout::NetCdf;
    QVector<double> x;
    QVector<double> y;
    QString xName;
    QString yName;
    QString error;
    if (!readAxis(chosen->dimensionIds[xDim], nx, m_options.xAxis, &x, &xName, &error) ||
        !readAxis(chosen->dimensionIds[yDim], ny, m_options.yAxis, &y, &yName, &error))
        return fail(error);

    QVector<double> raw(qsizetype(nx * ny));
    status = nc_get_var_double(m_file, chosen->id, raw.data());
    if (status != NC_NOERR)
        return fail(QStringLiteral("the variable %1 cannot be read: %2")
                        .arg(chosen->name, errorText(status)));
    QVector<double> missing = numberAttribute(m_file, chosen->id, "_FillValue");
    missing += numberAttribute(m_file, chosen->id, "missing_value");
    const QVector<double> scales = numberAttribute(m_file, chosen->id, "scale_factor");
    const QVector<double> offsets = numberAttribute(m_file, chosen->id, "add_offset");
    // Unpacked only where the file says it packed: -0 * 1 + 0 would give +0.
    const bool packed = !scales.isEmpty() || !offsets.isEmpty();
    const double scale = scales.value(0, 1.0);
    const double offset = offsets.value(0, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto convert = [&](double value) {
        for (double m : missing) {
            if (value == m || (std::isnan(m) && std::isnan(value)))
                return nan;
        }
        return packed ? value * scale + offset : value;
    };
    QVector<double> z;
    if (xDim == 1) {
        for (double& value : raw)
            value = convert(value);
        z = std::move(raw);
    } else {
        z.resize(raw.size());
        // The file holds x slowest; the grid wants x fastest.
        for (size_t i = 0; i < nx; ++i)
            for (size_t j = 0; j < ny; ++j)
                z[qsizetype(i + nx * j)] = convert(raw[qsizetype(j + ny * i)]);
    }
    result.grid = DataGrid(std::move(x), std::move(y), std::move(z));
    result.grid.setAxisNames(xName, yName);
    return result;
}

} // namespace

GridFile::Result NetcdfGridReader::read(const QByteArray& data, const QString& sourceName,
                                        const GridFile::Options& options)
{
    Reader reader(sourceName, options);
    return reader.read(data);
}
