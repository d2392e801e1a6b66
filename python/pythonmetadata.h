#ifndef TOLMARA_PYTHONMETADATA_H
#define TOLMARA_PYTHONMETADATA_H

#include <pybind11/pybind11.h>

class ChainHandle;
class GridMetadata;

/**
 * The names and attributes that go with grids and results in Python: a grid file's
 * metadata as a dict, and what each filter of a chain says of the variable it defines
 * (its display name, its expressions, how the result's units follow from the value's).
 */
class PythonMetadata
{
public:
    /**
     * {"variable", "x_dimension", "y_dimension": str or None, "attrs", "x_attrs",
     * "y_attrs", "file_attrs": {name: str, float or list of floats}}.
     */
    static pybind11::dict of(const GridMetadata& metadata);
    /**
     * One dict per filter that defines a variable, in chain order: "variable",
     * "long_name", "expressions" ({attribute: text}), "value" (the text of its Value
     * expression, or None), "units" ("none", "value" or "value_times_axis"; "none"
     * after a filter that changed the grid) and "slices" ("none", "y" or "x").
     */
    static pybind11::list describe(ChainHandle& chain);
};

#endif
