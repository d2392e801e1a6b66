#include "netcdfgridwriter.h"

#include "datagrid.h"
#include "gridmetadata.h"
#include "netcdflibrary.h"
#include "safesave.h"

#include <cmath>
#include <cstdlib>

namespace {

// The attributes written as doubles whatever type they had: they mark values of the
// variable, which is written as doubles (netCDF wants _FillValue of the variable's type).
bool markerAttribute(const QString& name)
{
    return name == QLatin1String("_FillValue") || name == QLatin1String("missing_value");
}

bool packingAttribute(const QString& name)
{
    return name == QLatin1String("scale_factor") || name == QLatin1String("add_offset");
}

bool limitAttribute(const QString& name)
{
    return name == QLatin1String("valid_min") || name == QLatin1String("valid_max") ||
           name == QLatin1String("valid_range");
}

bool isPacked(const GridMetadata::Attributes& attributes)
{
    return GridMetadata::find(attributes, QStringLiteral("scale_factor")) ||
           GridMetadata::find(attributes, QStringLiteral("add_offset"));
}

// The classic formats know the types up to NC_DOUBLE; others are written as doubles.
nc_type classicType(int type)
{
    switch (type) {
    case NC_BYTE:
    case NC_SHORT:
    case NC_INT:
    case NC_FLOAT:
    case NC_DOUBLE:
        return nc_type(type);
    default:
        return NC_DOUBLE;
    }
}

int putText(int file, int variable, const char* name, const QString& value)
{
    const QByteArray text = value.toUtf8();
    return NetcdfLibrary::get().nc_put_att_text(file, variable, name, size_t(text.size()),
                                                text.constData());
}

// Writes @p attributes but those @p skip says to leave out.
template <typename Skip>
int putAttributes(int file, int variable, const GridMetadata::Attributes& attributes, Skip skip)
{
    for (const GridMetadata::Attribute& attribute : attributes) {
        if (skip(attribute.name))
            continue;
        const QByteArray name = attribute.name.toUtf8();
        int status = NC_NOERR;
        if (attribute.isText) {
            status = putText(file, variable, name.constData(), attribute.text);
        } else if (!attribute.numbers.isEmpty()) {
            const nc_type type =
                markerAttribute(attribute.name) ? NC_DOUBLE : classicType(attribute.numberType);
            status = NetcdfLibrary::get().nc_put_att_double(file, variable, name.constData(), type,
                                                            size_t(attribute.numbers.size()),
                                                            attribute.numbers.constData());
        }
        if (status != NC_NOERR)
            return status;
    }
    return NC_NOERR;
}

// The number NaN values are written as: the input's _FillValue, else its first
// missing_value; false when it had neither.
bool fillValue(const GridMetadata::Attributes& attributes, double* value)
{
    for (const char* name : {"_FillValue", "missing_value"}) {
        const GridMetadata::Attribute* attribute =
            GridMetadata::find(attributes, QLatin1String(name));
        if (attribute && !attribute->isText && !attribute->numbers.isEmpty()) {
            *value = attribute->numbers[0];
            return true;
        }
    }
    return false;
}

QString validName(const QString& name)
{
    return NetcdfGridWriter::dimensionName(name) == name ? name : QString();
}

} // namespace

QString NetcdfGridWriter::dimensionName(const QString& text)
{
    const QString trimmed = text.normalized(QString::NormalizationForm_C).trimmed();
    QString name;
    for (const QChar c : trimmed) {
        const bool kept = c.unicode() >= 0x80 ? c.isLetterOrNumber()
                                              : (c.isLetterOrNumber() || c == QLatin1Char('_') ||
                                                 c == QLatin1Char('.') || c == QLatin1Char('-') ||
                                                 c == QLatin1Char('+') || c == QLatin1Char('@'));
        const QChar put = kept ? c : QLatin1Char('_');
        if (put == QLatin1Char('_') && name.endsWith(QLatin1Char('_')))
            continue;
        name.append(put);
    }
    while (name.endsWith(QLatin1Char('_')) && name.size() > 1)
        name.chop(1);
    while (name.startsWith(QLatin1Char('_')) && name.size() > 1)
        name.remove(0, 1);
    if (name == QLatin1String("_"))
        return {};
    while (name.toUtf8().size() > NC_MAX_NAME)
        name.chop(1);
    if (name.isEmpty() || !(name[0].isLetterOrNumber() || name[0] == QLatin1Char('_')))
        return {};
    return name;
}

bool NetcdfGridWriter::toBytes(const DataGrid& grid, QByteArray* bytes, QString* reason)
{
    return toBytes(grid, GridMetadata(), QString(), bytes, reason);
}

bool NetcdfGridWriter::toBytes(const DataGrid& grid, const GridMetadata& metadata,
                               const QString& historyLine, QByteArray* bytes, QString* reason)
{
    if (grid.xCount() == 0 || grid.yCount() == 0) {
        *reason = QStringLiteral("a grid without x or y values cannot be written as NetCDF");
        return false;
    }
    if (!NetcdfLibrary::load(reason))
        return false;
    const bool faithful = !metadata.isEmpty();
    // The names: the input file's where it had them, else the axes' names made valid.
    QString variableName = validName(metadata.variableName);
    QString yName = faithful ? validName(metadata.yDimension) : dimensionName(grid.yName());
    QString xName = faithful ? validName(metadata.xDimension) : dimensionName(grid.xName());
    if (variableName.isEmpty())
        variableName = QStringLiteral("z");
    if (yName.isEmpty() || xName.isEmpty() || yName == xName || yName == variableName ||
        xName == variableName) {
        yName = QStringLiteral("y");
        xName = QStringLiteral("x");
        if (variableName == yName || variableName == xName)
            variableName = QStringLiteral("z");
    }

    const QVector<double> xs = grid.xValues();
    const QVector<double> ys = grid.yValues();
    const GridMetadata::Attributes& zAttributes = metadata.variableAttributes;
    double fill = 0;
    const bool filled = faithful && fillValue(zAttributes, &fill) && !std::isnan(fill);
    QVector<double> filledZ;
    if (filled) {
        filledZ = grid.zValues();
        for (double& value : filledZ) {
            if (std::isnan(value))
                value = fill;
        }
    }
    const double* zs = filled ? filledZ.constData() : grid.zData();

    int status = NC_NOERR;
    const auto step = [&status](int result) {
        if (status == NC_NOERR)
            status = result;
    };
    int file = -1;
    step(NetcdfLibrary::get().nc_create_mem("grid.nc", NC_64BIT_OFFSET, 0, &file));
    if (status != NC_NOERR) {
        *reason = QString::fromLocal8Bit(NetcdfLibrary::get().nc_strerror(status));
        return false;
    }
    int yDim = -1, xDim = -1, yVar = -1, xVar = -1, zVar = -1;
    const QByteArray yText = yName.toUtf8(), xText = xName.toUtf8();
    const QByteArray zText = variableName.toUtf8();
    step(NetcdfLibrary::get().nc_def_dim(file, yText.constData(), size_t(ys.size()), &yDim));
    step(NetcdfLibrary::get().nc_def_dim(file, xText.constData(), size_t(xs.size()), &xDim));
    step(NetcdfLibrary::get().nc_def_var(file, yText.constData(), NC_DOUBLE, 1, &yDim, &yVar));
    step(NetcdfLibrary::get().nc_def_var(file, xText.constData(), NC_DOUBLE, 1, &xDim, &xVar));
    const int dims[2] = {yDim, xDim};
    step(NetcdfLibrary::get().nc_def_var(file, zText.constData(), NC_DOUBLE, 2, dims, &zVar));
    if (faithful) {
        const bool packed = isPacked(zAttributes);
        const auto unpacked = [packed](const QString& name) {
            return packingAttribute(name) || (packed && limitAttribute(name));
        };
        const auto axisUnpacked = [](const GridMetadata::Attributes& attributes) {
            const bool axisPacked = isPacked(attributes);
            return [axisPacked](const QString& name) {
                return packingAttribute(name) || (axisPacked && limitAttribute(name));
            };
        };
        if (status == NC_NOERR)
            step(putAttributes(file, zVar, zAttributes, unpacked));
        if (status == NC_NOERR)
            step(putAttributes(file, yVar, metadata.yAttributes,
                               axisUnpacked(metadata.yAttributes)));
        if (status == NC_NOERR)
            step(putAttributes(file, xVar, metadata.xAttributes,
                               axisUnpacked(metadata.xAttributes)));
        if (status == NC_NOERR)
            step(putAttributes(file, NC_GLOBAL, metadata.fileAttributes, [](const QString& name) {
                return name == QLatin1String("history");
            }));
    } else {
        // A text file's axis names, whole, beside the names the dimensions were given.
        if (status == NC_NOERR && !grid.yName().isEmpty())
            step(putText(file, yVar, "long_name", grid.yName()));
        if (status == NC_NOERR && !grid.xName().isEmpty())
            step(putText(file, xVar, "long_name", grid.xName()));
    }
    QString history = GridMetadata::text(metadata.fileAttributes, QStringLiteral("history"));
    if (!historyLine.isEmpty()) {
        if (!history.isEmpty() && !history.endsWith(QLatin1Char('\n')))
            history += QLatin1Char('\n');
        history += historyLine;
    }
    if (status == NC_NOERR && !history.isEmpty())
        step(putText(file, NC_GLOBAL, "history", history));
    step(NetcdfLibrary::get().nc_enddef(file));
    if (status == NC_NOERR)
        step(NetcdfLibrary::get().nc_put_var_double(file, yVar, ys.constData()));
    if (status == NC_NOERR)
        step(NetcdfLibrary::get().nc_put_var_double(file, xVar, xs.constData()));
    if (status == NC_NOERR)
        step(NetcdfLibrary::get().nc_put_var_double(file, zVar, zs));
    NC_memio memory{};
    const int closed = NetcdfLibrary::get().nc_close_memio(file, &memory);
    step(closed);
    if (status == NC_NOERR)
        *bytes = QByteArray(static_cast<const char*>(memory.memory), qsizetype(memory.size));
    std::free(memory.memory); // the library's buffer is the caller's once closed
    if (status != NC_NOERR) {
        *reason = QString::fromLocal8Bit(NetcdfLibrary::get().nc_strerror(status));
        return false;
    }
    return true;
}

bool NetcdfGridWriter::write(const DataGrid& grid, const QString& fileName, QString* error)
{
    QByteArray bytes;
    QString reason;
    if (!toBytes(grid, &bytes, &reason) || !SafeSave::write(fileName, bytes, &reason)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(fileName, reason);
        return false;
    }
    return true;
}
