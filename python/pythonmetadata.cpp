#include "pythonmetadata.h"

#include "chainhandle.h"
#include "datafilter.h"
#include "filterdescription.h"
#include "filterrecord.h"
#include "gridmetadata.h"
#include "gridtransform.h"

#include <mutex>

namespace py = pybind11;

namespace {

py::object text(const QString& value)
{
    if (value.isEmpty())
        return py::none();
    return py::str(value.toStdString());
}

py::dict attributes(const GridMetadata::Attributes& list)
{
    py::dict out;
    for (const GridMetadata::Attribute& attribute : list) {
        const py::str name(attribute.name.toStdString());
        if (attribute.isText) {
            out[name] = py::str(attribute.text.toStdString());
        } else if (attribute.numbers.size() == 1) {
            out[name] = py::float_(attribute.numbers[0]);
        } else {
            py::list numbers;
            for (double value : attribute.numbers)
                numbers.append(py::float_(value));
            out[name] = numbers;
        }
    }
    return out;
}

const char* unitsName(FilterDescription::ResultUnits units)
{
    switch (units) {
    case FilterDescription::ResultUnits::Value:
        return "value";
    case FilterDescription::ResultUnits::ValueTimesAxis:
        return "value_times_axis";
    case FilterDescription::ResultUnits::None:
        break;
    }
    return "none";
}

const char* slicesName(FilterDescription::Slices slices)
{
    switch (slices) {
    case FilterDescription::Slices::PerY:
        return "y";
    case FilterDescription::Slices::PerX:
        return "x";
    case FilterDescription::Slices::None:
        break;
    }
    return "none";
}

} // namespace

py::dict PythonMetadata::of(const GridMetadata& metadata)
{
    py::dict out;
    out["variable"] = text(metadata.variableName);
    out["x_dimension"] = text(metadata.xDimension);
    out["y_dimension"] = text(metadata.yDimension);
    out["attrs"] = attributes(metadata.variableAttributes);
    out["x_attrs"] = attributes(metadata.xAttributes);
    out["y_attrs"] = attributes(metadata.yAttributes);
    out["file_attrs"] = attributes(metadata.fileAttributes);
    return out;
}

py::list PythonMetadata::describe(ChainHandle& chain)
{
    py::list out;
    std::lock_guard<std::mutex> lock(chain.mutex());
    // Once a filter has changed the grid, its z is no longer the data's z, whose units
    // are all that is known.
    bool gridChanged = false;
    for (int i = 0; i < chain.count(); ++i) {
        DataFilter* filter = chain.filterAt(i);
        const bool changesGrid = GridTransform::of(filter) != nullptr;
        const bool changedBefore = gridChanged;
        gridChanged = gridChanged || changesGrid;
        const FilterDescription* description = FilterDescription::of(filter);
        if (!description || description->definedVariable().isEmpty())
            continue;
        const FilterRecord record = FilterRecord::of(*filter);
        const FilterDescription::Averaging averaging = description->averaging();
        py::dict entry;
        entry["variable"] = py::str(description->definedVariable().toStdString());
        entry["long_name"] = py::str(filter->name().toStdString());
        py::dict expressions;
        py::object value = py::none();
        for (const FilterDescription::Expression& expression : description->expressions()) {
            // Stored with the parser's one trailing blank; the text as typed.
            const QString typed = record.value(expression.attribute).trimmed();
            expressions[py::str(expression.attribute.toStdString())] = py::str(typed.toStdString());
            if (expression.role == FilterDescription::Role::Value)
                value = py::str(typed.toStdString());
        }
        entry["expressions"] = expressions;
        entry["value"] = value;
        entry["units"] = changedBefore ? "none" : unitsName(averaging.units);
        entry["slices"] = slicesName(averaging.slices);
        out.append(entry);
    }
    return out;
}
