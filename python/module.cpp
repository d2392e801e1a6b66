// The compiled part of the Python package "tolmara": grids, filter chains and their
// results as numpy arrays. The package's __init__.py builds the public interface on it.

#include "chainhandle.h"
#include "checksumread.h"
#include "datafilter.h"
#include "datagrid.h"
#include "diagnostic.h"
#include "filename.h"
#include "filterdescription.h"
#include "gridfile.h"
#include "gridreadoptions.h"
#include "gridtransform.h"
#include "moduleerror.h"
#include "numbertext.h"
#include "pluginregistry.h"
#include "pythonmetadata.h"
#include "rangevariablerecord.h"
#include "safesave.h"
#include "variable.h"
#include "variablemap.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

QString qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

py::object pyString(const QString& text)
{
    return py::str(text.toStdString());
}

// A file name as Python holds it: its bytes through the file-system encoding, as
// os.fsdecode() gives them.
py::object pyPath(const QString& name)
{
    const QByteArray bytes = FileName::toBytes(name);
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.constData(), bytes.size());
    if (!text)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

// A file name from Python: the bytes of os.fsencode(), held as FileName holds them.
QString pathOf(const py::bytes& path)
{
    const std::string bytes = path;
    return FileName::fromBytes(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

py::object optionalInt(int value)
{
    return value < 0 ? py::object(py::none()) : py::object(py::int_(value));
}

py::object optionalString(const QString& text)
{
    return text.isNull() ? py::object(py::none()) : pyString(text);
}

// Raises the Python exception a ModuleError stands for, with its fields.
void raise(const ModuleError& error)
{
    const py::module_ errors = py::module_::import("tolmara.errors");
    py::object exception;
    switch (error.kind) {
    case ModuleError::Kind::Expression:
        exception = errors.attr("ExpressionError")(
            pyString(error.message), error.filterPosition, optionalString(error.filterName),
            pyString(error.reason), optionalString(error.expression), optionalString(error.token),
            optionalInt(error.position),
            error.hint.isEmpty() ? py::object(py::none()) : pyString(error.hint));
        break;
    case ModuleError::Kind::Grid:
        exception = errors.attr("GridError")(pyString(error.message),
                                             error.file.isNull() ? py::object(py::none())
                                                                 : pyPath(error.file),
                                             optionalInt(error.line), optionalInt(error.field));
        break;
    case ModuleError::Kind::Document:
        exception =
            errors.attr("DocumentError")(pyString(error.message), pyPath(error.file),
                                         optionalInt(error.line), optionalInt(error.column));
        break;
    case ModuleError::Kind::Unreadable: {
        const py::module_ builtins = py::module_::import("builtins");
        struct stat status;
        if (!error.file.isEmpty() &&
            ::lstat(FileName::toBytes(error.file).constData(), &status) != 0 && errno == ENOENT)
            exception = builtins.attr("FileNotFoundError")(ENOENT, pyString(error.message));
        else
            exception = builtins.attr("OSError")(pyString(error.message));
        break;
    }
    case ModuleError::Kind::Value:
        PyErr_SetString(PyExc_ValueError, error.message.toStdString().c_str());
        return;
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
}

// The host's diagnostics as Python warnings of the category tolmara.TolmaraWarning, each
// with its fields, in the order found. Their text is what tolmara-apply prints after
// "tolmara-apply: warning: ". @p stackLevel is that of warnings.warn, from the Python
// function that called into the module.
void warn(const QVector<Diagnostic>& diagnostics, int stackLevel = 2)
{
    if (diagnostics.isEmpty())
        return;
    const py::object category = py::module_::import("tolmara.errors").attr("TolmaraWarning");
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const Diagnostic& diagnostic : diagnostics) {
        const py::object warning = category(
            pyString(diagnostic.text()), Diagnostic::kindName(diagnostic.kind).toStdString(),
            diagnostic.filter, pyString(diagnostic.filterName),
            diagnostic.file.isEmpty() ? py::object(py::none()) : pyPath(diagnostic.file),
            diagnostic.line > 0 ? py::object(py::int_(diagnostic.line)) : py::object(py::none()));
        warn(warning, py::none(), stackLevel);
    }
}

// Runs @p change on the chain while no apply() of another thread uses it.
template <typename Change> auto locked(ChainHandle& chain, Change change)
{
    std::lock_guard<std::mutex> lock(chain.mutex());
    return change();
}

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// @p values as a C-contiguous float64 array. A failed allocation stays the MemoryError
// numpy raised (pybind11's ensure() would clear it and leave only "not an array"); other
// failures to convert are a TypeError naming the argument.
py::array doubleArray(const py::handle& values, const char* name)
{
    try {
        return py::module_::import("numpy").attr("ascontiguousarray")(values, "float64");
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_MemoryError))
            throw;
        throw py::type_error(std::string(name) + " must be an array of numbers");
    }
}

// The checks the grid reader makes of an axis: finite values, none twice.
void checkAxis(const QVector<double>& values, const char* name)
{
    const QLatin1String axis(name);
    if (values.isEmpty())
        throw ModuleError(
            ModuleError::Kind::Grid,
            QStringLiteral("%1 is empty: each axis needs at least one value").arg(axis));
    QHash<double, qsizetype> seen;
    seen.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double value = values[i];
        if (!std::isfinite(value))
            throw ModuleError(ModuleError::Kind::Grid,
                              QStringLiteral("%1[%2] is %3, not a finite number: axis values must "
                                             "be finite")
                                  .arg(axis)
                                  .arg(i)
                                  .arg(NumberText::shortestText(value)));
        // -0 and 0 are one axis value.
        const auto at = seen.constFind(value + 0.0);
        if (at != seen.constEnd())
            throw ModuleError(ModuleError::Kind::Grid,
                              QStringLiteral("the %1 value %2 appears twice (%1[%3] and %1[%4]): "
                                             "an axis may not hold the same value twice")
                                  .arg(axis, NumberText::shortestText(value))
                                  .arg(at.value())
                                  .arg(i));
        seen.insert(value + 0.0, i);
    }
}

QVector<double> axis(const py::handle& values, const char* name)
{
    const py::array array = doubleArray(values, name);
    if (array.ndim() != 1)
        throw ModuleError(ModuleError::Kind::Value,
                          QStringLiteral("%1 must be one-dimensional, not of %2 dimensions")
                              .arg(QLatin1String(name))
                              .arg(array.ndim()));
    QVector<double> out(array.size());
    if (array.size() > 0)
        std::memcpy(out.data(), array.data(), size_t(array.size()) * sizeof(double));
    checkAxis(out, name);
    return out;
}

// The grid apply() reads: z's own memory when z is a C-contiguous float64 array (kept
// alive by @p keep for as long as the grid is used), else a float64 copy in @p keep.
DataGrid gridOf(const py::handle& x, const py::handle& y, const py::handle& z, py::object* keep)
{
    QVector<double> xs = axis(x, "x");
    QVector<double> ys = axis(y, "y");
    py::array values;
    if (py::array_t<double, py::array::c_style>::check_(z))
        values = py::reinterpret_borrow<py::array>(z);
    else
        values = doubleArray(z, "z");
    if (values.ndim() != 2 || values.shape(0) != ys.size() || values.shape(1) != xs.size()) {
        QStringList shape;
        for (py::ssize_t i = 0; i < values.ndim(); ++i)
            shape.append(QString::number(values.shape(i)));
        throw ModuleError(ModuleError::Kind::Grid,
                          QStringLiteral("z must have the shape (len(y), len(x)) = (%1, %2), "
                                         "not (%3)")
                              .arg(ys.size())
                              .arg(xs.size())
                              .arg(shape.join(QStringLiteral(", "))));
    }
    *keep = values;
    return DataGrid::view(std::move(xs), std::move(ys), static_cast<const double*>(values.data()));
}

py::array_t<double> numpyCopy(const QVector<double>& values)
{
    py::array_t<double> array(values.size());
    if (!values.isEmpty())
        std::memcpy(array.mutable_data(), values.constData(),
                    size_t(values.size()) * sizeof(double));
    return array;
}

// The z values, handed to numpy without a copy: the array owns the grid's vector.
py::array_t<double> numpyOwning(QVector<double> values, qsizetype rows, qsizetype columns)
{
    auto* owned = new QVector<double>(std::move(values));
    double* data = owned->data(); // the only reference, so this does not copy
    py::capsule owner(owned, [](void* pointer) { delete static_cast<QVector<double>*>(pointer); });
    return py::array_t<double>({py::ssize_t(rows), py::ssize_t(columns)}, data, owner);
}

// The options of tolmara.read_grid, checked by the runner's own checks (GridReadOptions).
GridFile::Options
gridOptions(const std::string& layoutName, const std::optional<std::vector<std::string>>& columns,
            long long skip, const std::optional<std::string>& xAxis,
            const std::optional<std::string>& yAxis, const std::optional<std::string>& variable,
            const std::optional<std::string>& xDimension, const std::string& decimal, int threads)
{
    GridFile::Options options;
    QString error;
    const auto take = [&](const char* name, const QString& value) {
        if (!GridReadOptions::take(options, QString::fromLatin1(name), value,
                                   GridReadOptions::Spelling::Python, &error))
            throw ModuleError(ModuleError::Kind::Value, error);
    };
    take("layout", qstring(layoutName));
    if (columns) {
        QStringList names;
        for (const std::string& column : *columns)
            names << qstring(column);
        if (!GridReadOptions::takeColumns(options, names, GridReadOptions::Spelling::Python,
                                          &error))
            throw ModuleError(ModuleError::Kind::Value, error);
    }
    take("skip", QString::number(skip));
    if (xAxis)
        take("x-axis", qstring(*xAxis));
    if (yAxis)
        take("y-axis", qstring(*yAxis));
    if (variable)
        take("variable", qstring(*variable));
    if (xDimension)
        take("x-dimension", qstring(*xDimension));
    take("decimal", qstring(decimal));
    // 0: the reader's default; read_grid has checked the rest.
    if (threads != 0)
        take("threads", QString::number(threads));
    return options;
}

// (x, y, z, x name, y name, metadata); the names are empty where the file gives none.
py::tuple readGrid(const QString& path, const GridFile::Options& options, bool checksums)
{
    GridFile::Result result;
    QByteArray checksum;
    {
        py::gil_scoped_release unlocked;
        if (checksums) {
            // Hashed beside the reading, in a thread of its own: the file is read once.
            ChecksumRead::Outcome hashed = ChecksumRead::read(path, options);
            result = std::move(hashed.result);
            checksum = hashed.sha256;
            if (result.ok() && checksum.isEmpty()) {
                result.error = GridFile::Error::Unreadable;
                result.message = hashed.error;
            }
        } else {
            result = GridFile::read(path, options);
        }
    }
    if (!result.ok()) {
        ModuleError failure(result.error == GridFile::Error::Unreadable
                                ? ModuleError::Kind::Unreadable
                                : ModuleError::Kind::Grid,
                            result.message);
        failure.file = path;
        failure.line = result.line > 0 ? int(result.line) : -1;
        failure.field = result.field > 0 ? result.field : -1;
        throw failure;
    }
    const DataGrid grid = std::move(result.grid);
    const GridMetadata metadata = std::move(result.metadata);
    result = GridFile::Result();
    QVector<double> z = grid.zValues();
    return py::make_tuple(
        numpyCopy(grid.xValues()), numpyCopy(grid.yValues()),
        numpyOwning(std::move(z), grid.yCount(), grid.xCount()), pyString(grid.xName()),
        pyString(grid.yName()), PythonMetadata::of(metadata),
        checksum.isEmpty() ? py::object(py::none()) : py::object(py::str(checksum.toStdString())));
}

// Applies the chain; the host's warnings about it follow as Python warnings.
ChainHandle::Result applyChain(ChainHandle& chain, const py::handle& x, const py::handle& y,
                               const py::handle& z)
{
    py::object keep;
    const DataGrid grid = gridOf(x, y, z, &keep);
    QVector<Diagnostic> warnings;
    ChainHandle::Result result;
    try {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(chain.mutex());
        result = chain.apply(grid, &warnings);
    } catch (...) {
        // What the checks found before the failure says why it failed: warned first, as
        // the runner prints it before the error.
        warn(warnings);
        throw;
    }
    warn(warnings);
    return result;
}

py::object valueOf(const Variable& variable)
{
    if (variable.kind() == Variable::Single)
        return py::float_(variable.values().value(0));
    return numpyCopy(variable.values());
}

py::dict apply(ChainHandle& chain, const py::handle& x, const py::handle& y, const py::handle& z)
{
    py::dict out;
    for (const auto& [name, variable] : applyChain(chain, x, y, z))
        out[pyString(name)] = valueOf(variable);
    return out;
}

// As apply(), as a list of (name, kind, value), kind "single", "row" or "col".
py::list applyWithKinds(ChainHandle& chain, const py::handle& x, const py::handle& y,
                        const py::handle& z)
{
    py::list out;
    for (const auto& [name, variable] : applyChain(chain, x, y, z))
        out.append(
            py::make_tuple(pyString(name), Variable::kindName(variable.kind()), valueOf(variable)));
    return out;
}

void bindErrors()
{
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer)
                std::rethrow_exception(pointer);
        } catch (const ModuleError& error) {
            raise(error);
        }
    });
}

void bindReading(py::module_& m)
{
    m.def(
        "read_grid",
        [](const py::bytes& path, const std::string& layout,
           const std::optional<std::vector<std::string>>& columns, long long skip,
           const std::optional<std::string>& xAxis, const std::optional<std::string>& yAxis,
           const std::optional<std::string>& variable, const std::optional<std::string>& xDimension,
           const std::string& decimal, int threads, bool checksums) {
            return readGrid(pathOf(path),
                            gridOptions(layout, columns, skip, xAxis, yAxis, variable, xDimension,
                                        decimal, threads),
                            checksums);
        },
        py::arg("path"), py::arg("layout") = "auto", py::arg("columns") = py::none(),
        py::arg("skip") = 0, py::arg("x_axis") = py::none(), py::arg("y_axis") = py::none(),
        py::arg("variable") = py::none(), py::arg("x_dimension") = py::none(),
        py::arg("decimal") = ".", py::arg("threads") = 0, py::arg("checksums") = false,
        "Reads a grid file (its name as bytes); returns (x, y, z, x name, y name, metadata, "
        "SHA-256 or None) with z of shape (len(y), len(x)).");
    m.def(
        "grid_data_address",
        [](const py::handle& x, const py::handle& y, const py::handle& z) {
            py::object keep;
            const DataGrid grid = gridOf(x, y, z, &keep);
            return reinterpret_cast<std::uintptr_t>(grid.zData());
        },
        py::arg("x"), py::arg("y"), py::arg("z"),
        "The address of the z values a Chain.apply of these arrays reads (for checks).");
    m.def("default_plugin_folder", [] { return pyPath(PluginRegistry::defaultFolder()); });
}

using ChainClass = py::class_<ChainHandle>;

// What the chain is: its plug-ins, kinds, filters and the document it came from.
void bindChainState(ChainClass& chain)
{
    chain
        .def(py::init([](const std::optional<py::bytes>& plugins) {
                 return new ChainHandle(plugins ? pathOf(*plugins) : QString());
             }),
             py::arg("plugins") = py::none())
        .def_property_readonly("plugin_folder",
                               [](const ChainHandle& c) { return pyPath(c.pluginFolder()); })
        .def_property_readonly("source",
                               [](const ChainHandle& c) {
                                   const QByteArray data = c.sourceDocument();
                                   return py::make_tuple(
                                       py::bytes(data.constData(), size_t(data.size())),
                                       pyString(c.sourceName()));
                               })
        .def("set_source",
             [](ChainHandle& c, const py::bytes& data, const std::string& name) {
                 const std::string bytes = data;
                 locked(c, [&] {
                     c.setSources(QByteArray(bytes.data(), qsizetype(bytes.size())), qstring(name));
                 });
             })
        .def_property_readonly("kinds",
                               [](const ChainHandle& c) {
                                   std::vector<std::string> out;
                                   for (const QString& kind : c.kinds())
                                       out.push_back(kind.toStdString());
                                   return out;
                               })
        .def_property_readonly("filters",
                               [](const ChainHandle& c) {
                                   std::vector<std::pair<std::string, std::string>> out;
                                   for (const auto& [tag, name] : c.filters())
                                       out.emplace_back(tag.toStdString(), name.toStdString());
                                   return out;
                               })
        .def("__len__", &ChainHandle::count);
}

// Documents: loading, saving, the text.
void bindChainDocuments(ChainClass& chain)
{
    chain
        .def("load",
             [](ChainHandle& c, const py::bytes& path) {
                 const QString name = pathOf(path);
                 locked(c, [&] { c.load(name); });
             })
        .def("load_data",
             [](ChainHandle& c, const py::bytes& data, const std::string& source) {
                 const std::string bytes = data;
                 locked(c, [&] {
                     c.loadData(QByteArray(bytes.data(), qsizetype(bytes.size())), qstring(source));
                 });
             })
        .def("save", [](const ChainHandle& c, const py::bytes& path) { c.save(pathOf(path)); })
        .def("to_xml", [](const ChainHandle& c) {
            const QByteArray xml = c.toXml();
            return py::bytes(xml.constData(), size_t(xml.size()));
        });
}

void defineFilter(ChainHandle& c, const std::string& name, const std::optional<std::string>& range,
                  const std::optional<std::string>& value, const std::string& type,
                  const std::optional<std::string>& pasted)
{
    const std::optional<RangeVariableRecord::Type> storedType =
        RangeVariableRecord::typeOfKindName(qstring(type));
    if (!storedType)
        throw ModuleError(ModuleError::Kind::Value,
                          QStringLiteral("type \"%1\": use row, col or single").arg(qstring(type)));
    RangeVariableRecord::Settings settings;
    settings.name = qstring(name);
    auto optional = [](const std::optional<std::string>& text) {
        return text ? std::optional<QString>(qstring(*text)) : std::nullopt;
    };
    settings.range = optional(range);
    settings.value = optional(value);
    settings.type = RangeVariableRecord::number(*storedType);
    settings.pastedText = optional(pasted);
    locked(c, [&] { c.define(settings); });
}

// Adding filters, and applying the chain.
void bindChainFilters(ChainClass& chain)
{
    chain
        .def("define", &defineFilter, py::arg("name"), py::arg("range"), py::arg("value"),
             py::arg("type"), py::arg("pasted"))
        .def(
            "append",
            [](ChainHandle& c, const std::string& tag,
               const std::vector<std::pair<std::string, std::string>>& attributes) {
                QVector<ChainHandle::Attribute> list;
                for (const auto& [name, value] : attributes)
                    list.append({qstring(name), qstring(value)});
                locked(c, [&] { c.append(qstring(tag), list); });
            },
            py::arg("tag"), py::arg("attributes"))
        .def("apply", &apply, py::arg("x"), py::arg("y"), py::arg("z"))
        .def("apply_with_kinds", &applyWithKinds, py::arg("x"), py::arg("y"), py::arg("z"))
        .def("describe", &PythonMetadata::describe);
}

// Chunks of a grid: one filter applied to a block with a given variable table, and the
// points its range selects per row, for chains run block by block on Dask.

VariableMap
variableTable(const std::vector<std::tuple<std::string, std::string, py::object>>& table)
{
    VariableMap variables;
    for (const auto& [name, kind, value] : table) {
        if (kind == "single") {
            variables.insert(qstring(name), Variable::simpleValue(value.cast<double>()));
            continue;
        }
        const py::array array = doubleArray(value, "a variable");
        QVector<double> values(array.size());
        if (array.size() > 0)
            std::memcpy(values.data(), array.data(), size_t(array.size()) * sizeof(double));
        if (kind == "row")
            variables.insert(qstring(name), Variable::row(values));
        else if (kind == "col")
            variables.insert(qstring(name), Variable::col(values));
        else
            throw ModuleError(ModuleError::Kind::Value,
                              QStringLiteral("variable %1: kind \"%2\", not single, row or col")
                                  .arg(qstring(name), qstring(kind)));
    }
    return variables;
}

// (variables as (name, kind, value), the grid's z or None where the filter left it).
py::tuple applyFilterToBlock(
    ChainHandle& chain, int index, const py::handle& x, const py::handle& y, const py::handle& z,
    const std::vector<std::tuple<std::string, std::string, py::object>>& table, bool rowMeans)
{
    py::object keep;
    const DataGrid grid = gridOf(x, y, z, &keep);
    const VariableMap variables = variableTable(table);
    ChainHandle::BlockResult result;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(chain.mutex());
        result = chain.applyFilter(index, grid, variables, rowMeans);
    }
    py::list out;
    for (auto it = result.variables.constBegin(); it != result.variables.constEnd(); ++it)
        out.append(py::make_tuple(pyString(it.key()), Variable::kindName(it.value().kind()),
                                  valueOf(it.value())));
    py::object made = py::none();
    if (result.grid.zData() != grid.zData())
        made = numpyOwning(result.grid.zValues(), result.grid.yCount(), result.grid.xCount());
    // What the apply counted, for the checks of the whole result: the points selected per
    // slice, and per row the NaN values among them (None where it counted none).
    const auto int64Array = [](const QVector<qint64>& values) {
        py::array_t<std::int64_t> array(values.size());
        if (!values.isEmpty())
            std::memcpy(array.mutable_data(), values.constData(),
                        size_t(values.size()) * sizeof(qint64));
        return array;
    };
    const FilterDescription::NanCounts& nans = result.nanCounts;
    py::object nanCounts = py::none();
    if (!nans.nan.isEmpty())
        nanCounts = py::make_tuple(int64Array(nans.selected), int64Array(nans.nan));
    return py::make_tuple(out, made, int64Array(result.selectedCounts), nanCounts);
}

QVector<qint64> int64Values(const py::handle& values)
{
    const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> array =
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!array)
        throw ModuleError(ModuleError::Kind::Value, QStringLiteral("counts must be integers"));
    QVector<qint64> out(array.size());
    if (array.size() > 0)
        std::memcpy(out.data(), array.data(), size_t(array.size()) * sizeof(qint64));
    return out;
}

// The checks of one filter's whole result made from its blocks' counts, as Python
// warnings, as apply() gives them.
void blockWarnings(ChainHandle& chain, int index, const py::handle& x, const py::handle& y,
                   const std::vector<std::tuple<std::string, std::string, py::object>>& table,
                   const py::handle& selected, const py::handle& nanSelected, const py::handle& nan)
{
    const QVector<double> xs = axis(x, "x");
    const QVector<double> ys = axis(y, "y");
    const VariableMap variables = variableTable(table);
    FilterDescription::NanCounts nans;
    if (!nan.is_none()) {
        nans.selected = int64Values(nanSelected);
        nans.nan = int64Values(nan);
    }
    const QVector<qint64> counts = int64Values(selected);
    QVector<Diagnostic> warnings;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(chain.mutex());
        warnings = chain.blockWarnings(index, xs, ys, variables, counts, nans);
    }
    warn(warnings);
}

py::array_t<std::int32_t> selectedPerRow(ChainHandle& chain, int index, const py::handle& x,
                                         const py::handle& y, const py::handle& z)
{
    py::object keep;
    const DataGrid grid = gridOf(x, y, z, &keep);
    QVector<qint32> counts;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(chain.mutex());
        counts = chain.selectedPerRow(index, grid);
    }
    py::array_t<std::int32_t> array(counts.size());
    if (!counts.isEmpty())
        std::memcpy(array.mutable_data(), counts.constData(),
                    size_t(counts.size()) * sizeof(qint32));
    return array;
}

// Per filter: its tag, whether it transforms the grid, the variable it defines, its
// slices ("y", "x", "none") and whether it takes typed numbers (reads no grid).
py::list blockPlan(ChainHandle& chain)
{
    py::list out;
    std::lock_guard<std::mutex> lock(chain.mutex());
    for (int i = 0; i < chain.count(); ++i) {
        DataFilter* filter = chain.filterAt(i);
        py::dict step;
        step["tag"] = pyString(filter->tagname());
        step["transform"] = GridTransform::of(filter) != nullptr;
        const FilterDescription* description = FilterDescription::of(filter);
        const FilterDescription::Averaging averaging =
            description ? description->averaging() : FilterDescription::Averaging();
        step["variable"] = description && !description->definedVariable().isEmpty()
                               ? pyString(description->definedVariable())
                               : py::object(py::none());
        step["slices"] = averaging.slices == FilterDescription::Slices::PerY   ? "y"
                         : averaging.slices == FilterDescription::Slices::PerX ? "x"
                                                                               : "none";
        step["typed"] = bool(averaging.checks & FilterDescription::Check::TypedNumbers);
        step["described"] = description != nullptr;
        out.append(step);
    }
    return out;
}

void bindChainBlocks(ChainClass& chain)
{
    chain.def("check_expressions", [](ChainHandle& c) { locked(c, [&] { c.checkExpressions(); }); })
        .def("block_plan", &blockPlan)
        .def("apply_filter", &applyFilterToBlock, py::arg("index"), py::arg("x"), py::arg("y"),
             py::arg("z"), py::arg("variables"), py::arg("row_means") = false)
        .def("selected_per_row", &selectedPerRow, py::arg("index"), py::arg("x"), py::arg("y"),
             py::arg("z"))
        .def("block_warnings", &blockWarnings, py::arg("index"), py::arg("x"), py::arg("y"),
             py::arg("variables"), py::arg("selected"), py::arg("nan_selected"), py::arg("nan"));
}

} // namespace

PYBIND11_MODULE(_tolmara, m)
{
    m.doc() = "The compiled part of tolmara: grid files, filter chains and their plug-ins.";
    m.attr("__version__") = TOLMARA_VERSION;
    // SIGTERM (a job's time limit) during a save leaves no temporary file; Python's own
    // SIGINT handler stays.
    SafeSave::removeTemporariesOnSignals();
    bindErrors();
    bindReading(m);
    ChainClass chain(m, "ChainHandle");
    bindChainState(chain);
    bindChainDocuments(chain);
    bindChainFilters(chain);
    bindChainBlocks(chain);
}
