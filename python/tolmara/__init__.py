"""tolmara: filter chains of the tolmara host on numpy arrays and xarray DataArrays.

    import tolmara
    x, y, z = tolmara.read_grid("spectra.txt")      # any layout the runner reads
    chain = tolmara.Chain.load("spectra-chain.xml")
    result = chain.apply(x, y, z)     # {name: float or numpy array}, in chain order

The chain runs the same plug-ins, through the same loader, as tolmara-apply and
tolmara-view, and gives the same numbers to the last bit.
"""

import collections
import datetime
import hashlib
import json
import os
import sys

from . import _tolmara
from .errors import DocumentError, ExpressionError, GridError, TolmaraError, TolmaraWarning

__all__ = ["Chain", "Grid", "read_grid", "read_dataarray", "DocumentError", "ExpressionError",
           "GridError", "TolmaraError", "TolmaraWarning"]
__version__ = _tolmara.__version__


class Grid(collections.namedtuple("Grid", ["x", "y", "z"])):
    """``(x, y, z)``, as read from a grid file, and the names the file gives its axes.

    It is the tuple ``(x, y, z)`` (``x, y, z = tolmara.read_grid(path)``), with the
    axes' names as the attributes ``x_name`` and ``y_name``: a matrix's corner cell
    "Y\\X", the headers of the x and y columns, a NetCDF variable's dimensions or
    coordinates; None where the file gives none. ``metadata`` holds what a NetCDF file
    says beside: ``{"variable", "x_dimension", "y_dimension"}`` (names or None) and the
    attributes of the variable, its coordinates and the file as ``"attrs"``,
    ``"x_attrs"``, ``"y_attrs"`` and ``"file_attrs"`` (dicts, empty for a text file).
    ``source`` is the file as a provenance record names an input: its path, absolute
    path, size and modification time when it was read, and with ``checksums=True`` its
    SHA-256.
    """

    def __new__(cls, x, y, z, x_name=None, y_name=None, metadata=None, source=None):
        grid = super().__new__(cls, x, y, z)
        grid.x_name = x_name or None
        grid.y_name = y_name or None
        grid.metadata = metadata if metadata is not None else _empty_metadata()
        grid.source = source
        return grid

    def __getnewargs__(self):
        return (*self, self.x_name, self.y_name, self.metadata, self.source)

    def __repr__(self):
        return (f"tolmara.Grid(x: {len(self.x)} values, y: {len(self.y)} values, "
                f"x_name={self.x_name!r}, y_name={self.y_name!r})")


def _empty_metadata():
    return {"variable": None, "x_dimension": None, "y_dimension": None,
            "attrs": {}, "x_attrs": {}, "y_attrs": {}, "file_attrs": {}}


def _axis_text(axis):
    if axis is None or isinstance(axis, str):
        return axis
    first, step = axis
    return f"{float(first)!r}:{float(step)!r}"


def read_grid(path, layout="auto", columns=None, skip=0, x_axis=None, y_axis=None,
              variable=None, x_dimension=None, decimal=".", threads=None, checksums=False):
    """Reads the grid file ``path`` as tolmara-apply does, with the runner's options:

    - ``layout``: "auto" (decided from the file's start, NetCDF by its signature),
      "matrix", "columns" (one point per line, perhaps under a header of names),
      "bare" (z values only) or "netcdf";
    - ``columns``: the x, y and z columns, three header names or numbers from 1, as a
      sequence or as "X,Y,Z" text (``--columns``);
    - ``skip``: lines to skip at the start of a text file (``--skip``);
    - ``x_axis``, ``y_axis``: the axes of a bare matrix or of a NetCDF variable without
      coordinates, "FIRST:STEP" or ``(first, step)`` (``--x-axis``, ``--y-axis``);
    - ``variable``, ``x_dimension``: NetCDF's variable and the dimension that is x;
    - ``decimal``: the decimal separator of a text file, "." or "," (``--decimal``; with
      "," a comma is a number's decimal point and no field separator, as pandas'
      ``decimal=`` reads such files);
    - ``threads``: the threads that read the rows of a text file (``--threads``; None:
      the cores the process may use, at most 8); the numbers and errors are the same
      for any number.
    - ``checksums``: also compute the file's SHA-256, beside the reading (the file is
      read once), for the provenance of results (``grid.source["sha256"]``).

    ``path`` is a str, bytes or path-like object; its bytes (``os.fsencode``) name the
    file, so a name in any encoding opens.

    Returns a Grid: ``(x, y, z)`` numpy float64 arrays with z of shape
    ``(len(y), len(x))``, and the axis names as ``x_name`` and ``y_name``. Raises
    GridError for a file that is not a grid, OSError for one that cannot be read and
    ValueError for an option that does not fit.
    """
    if isinstance(columns, str):
        columns = columns.split(",")
    if columns is not None:
        columns = [str(c) for c in columns]
    if isinstance(skip, bool) or int(skip) != skip:
        raise ValueError(f"skip: give a number of lines, 0 or more, not {skip!r}")
    if threads is not None and (isinstance(threads, bool) or int(threads) != threads
                                or not 1 <= int(threads) <= 64):
        raise ValueError(f"threads: give a number from 1 to 64, or None, not {threads!r}")
    name = os.fsencode(path)
    source = _input_record(name)
    *grid, checksum = _tolmara.read_grid(
        name, str(layout), columns, int(skip), _axis_text(x_axis),
        _axis_text(y_axis), None if variable is None else str(variable),
        None if x_dimension is None else str(x_dimension), str(decimal),
        0 if threads is None else int(threads), bool(checksums))
    if checksum is not None:
        source["sha256"] = checksum
    return Grid(*grid, source=source)


def _time_text(nanoseconds):
    seconds, fraction = divmod(nanoseconds, 1_000_000_000)
    stamp = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return stamp.strftime("%Y-%m-%dT%H:%M:%S") + f".{fraction:09d}Z"


def _input_record(name):
    """An input as the runner's provenance records it, described before the reading."""
    record = {"path": os.fsdecode(name), "absolute_path": os.fsdecode(os.path.abspath(name))}
    try:
        status = os.stat(name)
    except OSError:
        return record  # the reader says why
    record.update(size=status.st_size, modified=_time_text(status.st_mtime_ns),
                  modified_ns=str(status.st_mtime_ns))
    return record


# Attributes that say how stored numbers were packed or marked missing: the values read
# are already unpacked, so xarray keeps these as the encoding, not as attributes.
_ENCODING_ATTRIBUTES = ("_FillValue", "missing_value", "scale_factor", "add_offset")


def _split_attributes(attributes):
    attrs = {k: v for k, v in attributes.items() if k not in _ENCODING_ATTRIBUTES}
    encoding = {k: v for k, v in attributes.items() if k in _ENCODING_ATTRIBUTES}
    return attrs, encoding


def read_dataarray(path, name=None, **options):
    """Reads the grid file ``path`` as read_grid(path, **options) does, as a
    two-dimensional xarray DataArray with dimensions (y, x), the axes as their
    coordinates. A NetCDF file gives the dimensions its own names, the DataArray the
    variable's name, and the attributes of the variable and of its coordinates
    (``units``, ``long_name``, ...; ``_FillValue`` and packing go to ``encoding``, as
    xarray puts them). A text file's axis names name the dimensions ("y" and "x" where
    it gives none, or the same name for both). ``name`` names the DataArray instead.
    Chain.apply_dataarray gives its results along these dimensions, and their
    provenance names the file (``encoding["tolmara_input"]``; with ``checksums=True``
    with its SHA-256)."""
    import xarray

    grid = read_grid(path, **options)
    meta = grid.metadata
    ydim = meta["y_dimension"] or grid.y_name or "y"
    xdim = meta["x_dimension"] or grid.x_name or "x"
    if ydim == xdim:
        ydim, xdim = "y", "x"
    x_attrs, x_encoding = _split_attributes(meta["x_attrs"])
    y_attrs, y_encoding = _split_attributes(meta["y_attrs"])
    attrs, encoding = _split_attributes(meta["attrs"])
    data = xarray.DataArray(
        grid.z, dims=[ydim, xdim],
        coords={ydim: xarray.Variable(ydim, grid.y, attrs=y_attrs),
                xdim: xarray.Variable(xdim, grid.x, attrs=x_attrs)},
        name=name if name is not None else meta["variable"], attrs=attrs)
    data.encoding.update(encoding)
    data.encoding["source"] = grid.source["absolute_path"]
    data.encoding["tolmara_input"] = grid.source
    data[xdim].encoding.update(x_encoding)
    data[ydim].encoding.update(y_encoding)
    return data


def _choose_dimensions(data, x, y):
    """(y dimension, x dimension) of a two-dimensional DataArray: as named, else x the
    last dimension and y the other."""
    dims = list(data.dims)
    for given, what in ((x, "x"), (y, "y")):
        if given is not None and given not in dims:
            raise ValueError(f"{what}={given!r}: the data has no such dimension "
                             f"(its dimensions: {', '.join(map(str, dims))})")
    if x is not None and y is not None and x == y:
        raise ValueError(f"x and y name the same dimension {x!r}")
    if x is None:
        x = dims[-1] if y is None or y != dims[-1] else dims[0]
    if y is None:
        y = dims[0] if dims[0] != x else dims[1]
    return y, x


def _result_units(described, data, ydim, xdim):
    """The units a result keeps, where they follow from its value expression; None
    where they do not (never guessed)."""
    z_units = data.attrs.get("units")
    if described["units"] == "none" or described["value"] != "z" or not z_units:
        return None
    if described["units"] == "value":
        return str(z_units)
    # An integral: over x for a function of y, over y for one of x, over both for one value.
    axes = {"y": [xdim], "x": [ydim], "none": [ydim, xdim]}[described["slices"]]
    units = [data.coords[d].attrs.get("units") if d in data.coords else None for d in axes]
    if not all(units):
        return None
    return " ".join([str(z_units), *map(str, units)])


def _parameter_text(value):
    # Floats as the shortest text that reads back to the same double; whole numbers
    # (degree, iterations) as they are.
    if isinstance(value, bool):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    return str(value)


def _number_text(values):
    if isinstance(values, str):
        return values
    # repr() of a float is the shortest text that reads back to the same double.
    return " ".join(repr(float(v)) for v in values)


class Chain:
    """A chain of filters, applied in order to a grid with one table of variables.

    ``plugins`` names the folder of filter plug-ins; by default the module's own.
    """

    def __init__(self, plugins=None):
        self._handle = _tolmara.ChainHandle(None if plugins is None else os.fsencode(plugins))

    @classmethod
    def load(cls, path, plugins=None):
        """The chain of the filter-chain document ``path`` (DocumentError if it is none)."""
        chain = cls(plugins)
        chain._handle.load(os.fsencode(path))
        return chain

    @classmethod
    def from_xml(cls, data, plugins=None, source="document"):
        """The chain of the document text ``data`` (bytes or str)."""
        chain = cls(plugins)
        if isinstance(data, str):
            data = data.encode("utf-8")
        chain._handle.load_data(bytes(data), source)
        return chain

    def to_xml(self):
        """The chain's document, as UTF-8 bytes."""
        return self._handle.to_xml()

    def save(self, path):
        """Writes the chain's document to ``path`` (through a temporary file, renamed)."""
        self._handle.save(os.fsencode(path))
        return self

    @property
    def plugin_folder(self):
        return self._handle.plugin_folder

    @property
    def kinds(self):
        """The tag names of the filter kinds the loaded plug-ins offer."""
        return list(self._handle.kinds)

    @property
    def filters(self):
        """(tag name, display name) of each filter, in order."""
        return list(self._handle.filters)

    def __len__(self):
        return len(self._handle)

    def __repr__(self):
        names = ", ".join(name for _, name in self.filters)
        return f"<tolmara.Chain of {len(self)} filters: {names}>"

    def define(self, name, range=None, value=None, type="row", values=None):
        """Appends a "Define a variable" filter.

        ``range``: where it is not zero, points are averaged (filter default
        "x > 650 and x < 680"); ``value``: the expression averaged (default "z");
        ``type``: "row" (averaged over x, a function of y), "col" (averaged over y, a
        function of x) or "single"; ``values``: numbers (a sequence, or white-space
        separated text) to take instead of averaging. Returns the chain.
        """
        pasted = None if values is None else _number_text(values)
        self._handle.define(str(name), None if range is None else str(range),
                            None if value is None else str(value), str(type), pasted)
        return self

    def transform(self, formula, range=None, **settings):
        """Appends a "transform" filter, where a loaded plug-in offers that kind:
        ``formula`` gives each selected point its new z, ``range`` selects the points
        (all by default); further settings are attributes of its element. Raises
        ValueError when no plug-in offers the kind. Returns the chain."""
        attributes = [("formula", str(formula))]
        if range is not None:
            attributes.append(("range", str(range)))
        attributes.extend((key, str(v)) for key, v in settings.items())
        self._handle.append("transform", attributes)
        return self

    def measure(self, name, statistic, range=None, value=None, type="row"):
        """Appends a "Measure a region" filter, where a loaded plug-in offers that kind:
        the variable ``name`` becomes ``statistic`` (mean, sum, count, min, max, median,
        std, integral, integral_above_line, peak_above_line, argmax or argmin) of
        ``value`` (default "z") over the points where ``range`` is not zero (filter
        default "x > 650 and x < 680"), NaN values left out; ``type``: "row" (per y
        value, along x), "col" (per x value, along y) or "single" (the whole grid).
        A statistic the filter does not know is refused when the chain is applied,
        with the list of those it knows. Raises ValueError for another type, or when no
        plug-in offers the kind. Returns the chain."""
        types = {"row": "0", "col": "1", "single": "2"}
        if str(type) not in types:
            raise ValueError(f'type {type!r}: use "row", "col" or "single"')
        attributes = [("name", str(name))]
        if range is not None:
            attributes.append(("range", str(range)))
        if value is not None:
            attributes.append(("expression", str(value)))
        attributes.append(("type", types[str(type)]))
        attributes.append(("statistic", str(statistic)))
        self._handle.append("measure", attributes)
        return self

    def baseline(self, method, range=None, along="x", output="subtract", **params):
        """Appends a "Fit a baseline" filter, where a loaded plug-in offers that kind:
        each spectrum (each y value's row for ``along="x"``, each x value's column for
        ``along="y"``) gets a baseline by ``method`` ("poly", "rubberband" or "asls")
        fitted through the points ``range`` selects (all by default), NaN points left
        out; ``output="subtract"`` leaves z less the baseline for the filters after it,
        ``output="baseline"`` the baseline itself. ``params`` are the method's
        parameters: ``degree`` (poly), ``lam``, ``p``, ``iterations`` (asls). A method
        or parameter the kind does not know raises ValueError naming those it knows.
        Returns the chain."""
        attributes = [("method", str(method))]
        for key, v in params.items():
            attributes.append((key, _parameter_text(v)))
        if range is not None:
            attributes.append(("range", str(range)))
        attributes.append(("along", str(along)))
        attributes.append(("output", str(output)))
        self._handle.append("baseline", attributes)
        return self

    def apply(self, x, y, z):
        """Applies the chain to the grid of axes ``x``, ``y`` and values ``z`` of shape
        ``(len(y), len(x))`` (z[j, i] belongs to x[i], y[j]).

        Returns a dict in chain order: name -> float for a single value, numpy array
        for a row (one value per y) or a column (one value per x). A C-contiguous
        float64 z is read in place, without a copy. Raises ExpressionError when a
        filter's expression is malformed (every one is checked first, as by
        tolmara-apply) or fails. What the host's checks find suspicious (a range that
        selects nothing, "=" for "==", ...) comes as TolmaraWarning warnings, the
        runner's warnings; the results stay as they are. ``warnings.simplefilter(
        "error", tolmara.TolmaraWarning)`` makes them errors, as ``--strict`` does.
        """
        return self._handle.apply(x, y, z)

    def apply_dataarray(self, data, x=None, y=None, variable=None):
        """Applies the chain to a two-dimensional xarray DataArray, or to the variable
        ``variable`` of a Dataset (the only two-dimensional one when not given).

        ``x`` and ``y`` name the dimensions that are x and y; by default x is the last
        dimension and y the other. Coordinates are the axes (positions where a
        dimension has none). Returns a dict in chain order of xarray DataArrays: a row
        along the y dimension, a column along the x dimension, each with its
        coordinate, and a single value as a zero-dimensional DataArray. Typed numbers
        whose count differs from the axis's lie along a dimension "<name>_index"
        without coordinate. Each result's attributes: ``long_name`` (the filter's
        display name), its expressions by their attribute names (``range``,
        ``expression``), ``units`` where they follow from the data's (a mean of
        ``z`` keeps them; an integral multiplies them by the axis's; no ``units``
        where they do not), and ``provenance``: the runner's provenance record as JSON
        text (the version, the chain's document and SHA-256, the input where the data
        came from read_dataarray, the command line, the UTC time).

        A Dask-backed DataArray (``xarray.open_dataset(path, chunks=...)``) is applied
        lazily, chunk by chunk, and its results are Dask-backed DataArrays with the
        same bits as the in-memory apply: a function of y from blocks of whole rows, a
        function of x from blocks of whole columns (rechunked where the chunks split
        them), a single value from each row's mean and count of selected points,
        transforms block by block. Expressions are checked when this is called; of
        the host's checks after each filter (TolmaraWarning), the empty slices and NaN
        in a mean per y or of one number are made from the blocks' counts when a
        result is computed (docs/python.md says which others are not)."""
        import numpy
        import xarray

        if isinstance(data, xarray.Dataset):
            data = _dataset_variable(data, variable)
        elif variable is not None and data.name != variable:
            raise ValueError(f"variable={variable!r} is for a Dataset; this DataArray is "
                             f"{data.name!r}")
        if data.ndim != 2:
            raise ValueError(f"a DataArray of two dimensions is needed, not {data.ndim}")
        ydim, xdim = _choose_dimensions(data, x, y)
        if data.dims != (ydim, xdim):
            data = data.transpose(ydim, xdim)
        ys = _coordinate(data, ydim)
        xs = _coordinate(data, xdim)
        described = {d["variable"]: d for d in self._handle.describe()}
        provenance = json.dumps(self._provenance(data), sort_keys=True)
        if _is_dask(data.data):
            results = _LazyRun(self, xs, ys, data.data).results()
        else:
            results = self._handle.apply_with_kinds(xs, ys, numpy.asarray(data.values))
        out = {}
        for name, kind, value in results:
            attrs = _result_attributes(described.get(name), data, ydim, xdim)
            attrs["provenance"] = provenance
            if kind == "single":
                out[name] = xarray.DataArray(value, name=name, attrs=attrs)
                continue
            dim, axis = (ydim, ys) if kind == "row" else (xdim, xs)
            if len(value) == len(axis):
                coords = {dim: data.coords[dim]} if dim in data.coords else {dim: axis}
                out[name] = xarray.DataArray(value, dims=[dim], coords=coords, name=name,
                                             attrs=attrs)
            else:
                out[name] = xarray.DataArray(value, dims=[f"{name}_index"], name=name,
                                             attrs=attrs)
        return out

    def _provenance(self, data):
        document = self.to_xml()
        source = data.encoding.get("tolmara_input")
        return {
            "tolmara_version": __version__,
            "chain": {"sha256": hashlib.sha256(document).hexdigest(),
                      "document": document.decode("utf-8")},
            "inputs": [source] if source else [],
            "command": " ".join(sys.argv),
            "arguments": list(sys.argv),
            "working_directory": os.getcwd(),
            "time": datetime.datetime.now(datetime.timezone.utc).strftime(
                "%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z",
        }

    def __reduce__(self):
        # Pickled as its document, so a chain reaches a cluster's workers whole; the
        # document it was loaded from goes with it, so that the workers' warnings are
        # the same (its attributes and lines, its name).
        return (_from_state, (self.to_xml(), self.plugin_folder, *self._handle.source))


def _from_state(xml, plugins, source=b"", source_name=""):
    if not os.path.isdir(plugins):
        plugins = None  # another machine: its own module's plug-ins
    chain = Chain.from_xml(xml, plugins)
    chain._handle.set_source(source, source_name)
    return chain


def _coordinate(data, dim):
    import numpy

    if dim in data.coords:
        return numpy.asarray(data.coords[dim].values, dtype=numpy.float64)
    return numpy.arange(data.sizes[dim], dtype=numpy.float64)



def _dataset_variable(dataset, variable):
    if variable is not None:
        if variable not in dataset.data_vars:
            raise ValueError(f"variable={variable!r}: the Dataset has no such variable (its "
                             f"variables: {', '.join(map(str, dataset.data_vars))})")
        return dataset[variable]
    candidates = [name for name, v in dataset.data_vars.items() if v.ndim == 2]
    if len(candidates) != 1:
        raise ValueError(f"the Dataset has {len(candidates)} two-dimensional variables "
                         f"({', '.join(map(str, candidates))}): pick one with variable=")
    return dataset[candidates[0]]


def _result_attributes(described, data, ydim, xdim):
    if described is None:
        return {}
    attrs = {"long_name": described["long_name"]}
    attrs.update(described["expressions"])
    units = _result_units(described, data, ydim, xdim)
    if units is not None:
        attrs["units"] = units
    return attrs


def _is_dask(values):
    try:
        import dask.array
    except ImportError:
        return False
    return isinstance(values, dask.array.Array)


def _weighted_mean(means, counts):
    """The single value of a "Define a variable" filter from its row means and their
    counts of selected points, by the filter's own operations in ascending y: the sum
    of count times mean over the total count, taken again with terms scaled by a power
    of two where that overflowed while every mean is finite."""
    import math

    weighted = 0.0
    total = 0
    for mean, count in zip(means, counts):
        weighted += float(count) * float(mean)
        total += int(count)
    if total > 0:
        weighted /= float(total)
    if math.isfinite(weighted) or total <= 0 or not all(math.isfinite(m) for m in means):
        return weighted
    fraction, exponent = math.frexp(float(total))
    scale = exponent - 1 if fraction == 0.5 else exponent
    scaled = 0.0
    for mean, count in zip(means, counts):
        scaled += float(count) * math.ldexp(float(mean), -scale)
    return math.ldexp(scaled / float(total), scale)


def _sliced(table, rows=None, cols=None, ny=None, nx=None):
    """The variable table with the row variables cut to @rows and the column variables
    to @cols (slices), where they have one value per grid row or column."""
    out = []
    for name, kind, value in table:
        if kind == "row" and rows is not None and len(value) == ny:
            value = value[rows]
        elif kind == "col" and cols is not None and len(value) == nx:
            value = value[cols]
        out.append((name, kind, value))
    return out


def _block_filter(chain, index, xs, ys, z, table, row_means=False):
    import numpy

    table = [(n, k, float(v) if k == "single" else numpy.asarray(v, dtype=numpy.float64))
             for n, k, v in table]
    return chain._handle.apply_filter(index, xs, ys, numpy.asarray(z, dtype=numpy.float64),
                                      table, row_means)


def _block_variable(chain, index, xs, ys, z, table, name):
    """(the variable's values over a block of whole slices, the points selected per
    slice, the NaN values per row as (selected, NaN) or None), as the filter counted."""
    variables, _, counts, nans = _block_filter(chain, index, xs, ys, z, table)
    for n, _kind, value in variables:
        if n == name:
            return value, counts, nans
    raise RuntimeError(f"filter {index + 1} defined no variable {name!r}")


def _block_grid(chain, index, xs, ys, z, table):
    import numpy

    _, made, _, _ = _block_filter(chain, index, xs, ys, z, table)
    return numpy.asarray(z, dtype=numpy.float64) if made is None else made


def _block_rows(chain, index, xs, ys, z, table, name):
    """(row means, counts of selected points, NaN values per row as for _block_variable)
    of a single-value filter over a block."""
    import numpy

    z = numpy.asarray(z, dtype=numpy.float64)
    variables, _, _, nans = _block_filter(chain, index, xs, ys, z, table, True)
    means = next(v for n, _k, v in variables if n == name)
    return means, chain._handle.selected_per_row(index, xs, ys, z), nans


def _joined_nans(parts):
    """The NaN values per row of blocks of whole rows, joined in row order: (selected,
    NaN), or None where no block counted any."""
    import numpy

    if all(part[2] is None for part in parts):
        return None
    selected = numpy.concatenate([numpy.asarray(part[1], dtype=numpy.int64) for part in parts])
    nan = numpy.concatenate([
        numpy.zeros(len(part[1]), dtype=numpy.int64) if part[2] is None
        else numpy.asarray(part[2][1], dtype=numpy.int64) for part in parts])
    return selected, nan


def _checked(chain, index, xs, ys, name, kind, value, counts, nans):
    """@value, after the host's checks that the blocks' counts decide, raised as
    TolmaraWarning where this runs."""
    import numpy

    nan_selected, nan = nans if nans is not None else (None, None)
    chain._handle.block_warnings(index, xs, ys, [(name, kind, value)],
                                 numpy.asarray(counts, dtype=numpy.int64), nan_selected, nan)
    return value


def _checked_along(chain, index, xs, ys, name, kind, value, *parts):
    import numpy

    value = numpy.asarray(value, dtype=numpy.float64)
    counts = numpy.concatenate([numpy.asarray(part[1], dtype=numpy.int64) for part in parts])
    nans = _joined_nans(parts) if kind == "row" else None
    return _checked(chain, index, xs, ys, name, kind, value, counts, nans)


def _single_of_rows(chain, index, xs, ys, name, *parts):
    means = [m for part in parts for m in part[0]]
    counts = [c for part in parts for c in part[1]]
    value = _weighted_mean(means, counts)
    return _checked(chain, index, xs, ys, name, "single", value, [sum(int(c) for c in counts)],
                    _joined_nans(parts))


class _LazyRun:
    """A chain over a Dask array of z, shape (len(y), len(x)): each filter's variables
    feed the next, as the host's chain run does, every filter applied to blocks of
    the grid as its result allows."""

    def __init__(self, chain, xs, ys, z):
        import dask.array
        import numpy

        self.chain = chain
        self.xs = xs
        self.ys = ys
        self.z = z if z.dtype == numpy.float64 else z.astype(numpy.float64)
        self.da = dask.array
        self.ny, self.nx = self.z.shape

    def _largest_chunk(self):
        return max(self.z.chunks[0]) * max(self.z.chunks[1])

    def _rechunked(self, chunks, values):
        # No intermediate chunk larger than the chunks before or after: dask would
        # otherwise merge up to its configured chunk size, the whole grid perhaps.
        limit = 8 * max(values, self._largest_chunk())
        return self.z.rechunk(chunks, block_size_limit=limit)

    def _row_blocks(self):
        z = self.z
        if len(z.chunks[1]) > 1:
            # Whole rows, about as many values to a block as the largest chunk holds.
            rows = max(1, self._largest_chunk() // self.nx)
            z = self._rechunked({0: rows, 1: -1}, rows * self.nx)
        start = 0
        for k, rows in enumerate(z.chunks[0]):
            yield slice(start, start + rows), z.blocks[k, 0]
            start += rows

    def _col_blocks(self):
        z = self.z
        if len(z.chunks[0]) > 1:
            columns = max(1, self._largest_chunk() // self.ny)
            z = self._rechunked({0: -1, 1: columns}, self.ny * columns)
        start = 0
        for k, cols in enumerate(z.chunks[1]):
            yield slice(start, start + cols), z.blocks[0, k]
            start += cols

    def results(self):
        import dask
        import numpy

        handle = self.chain._handle
        handle.check_expressions()
        delayed = dask.delayed
        table = []  # (name, kind, value), value numpy, float or Dask
        order = []
        for index, step in enumerate(handle.block_plan()):
            name = step["variable"]
            if step["transform"]:
                self.z = self._transformed(index, table)
                continue
            if step["typed"]:
                # Typed numbers: the grid is not read.
                variables, _, _, _ = _block_filter(self.chain, index, self.xs[:1],
                                                   self.ys[:1], numpy.zeros((1, 1)), [])
                kind, value = next((k, v) for n, k, v in variables if n == name)
                value = self.da.from_array(numpy.asarray(value, dtype=numpy.float64))
            elif step["slices"] == "y":
                kind, value = "row", self._along(index, table, name, rows=True)
            elif step["slices"] == "x":
                kind, value = "col", self._along(index, table, name, rows=False)
            elif step["tag"] == "rangevariable":
                parts = [delayed(_block_rows, pure=True)(
                    self.chain, index, self.xs, self.ys[rows], block,
                    _sliced(table, rows=rows, ny=self.ny), name)
                    for rows, block in self._row_blocks()]
                kind = "single"
                value = self.da.from_delayed(
                    delayed(_single_of_rows, pure=True)(self.chain, index, self.xs, self.ys,
                                                        name, *parts),
                    shape=(), dtype=numpy.float64)
            else:
                label = self.chain.filters[index][1]
                raise ValueError(f"filter {index + 1} ({label}): its one number over the "
                                 f"whole grid cannot be made chunk by chunk; compute the "
                                 f"data first (data.compute())")
            table = [entry for entry in table if entry[0] != name]
            table.append((name, kind, value))
            if name not in order:
                order.append(name)
        values = {n: (k, v) for n, k, v in table}
        return [(n, *values[n]) for n in order]

    def _along(self, index, table, name, rows):
        import dask
        import numpy

        pieces = []
        parts = []
        blocks = self._row_blocks() if rows else self._col_blocks()
        for part, block in blocks:
            if rows:
                ys, xs = self.ys[part], self.xs
                local = _sliced(table, rows=part, ny=self.ny)
            else:
                ys, xs = self.ys, self.xs[part]
                local = _sliced(table, cols=part, nx=self.nx)
            made = dask.delayed(_block_variable, pure=True)(self.chain, index, xs, ys, block,
                                                            local, name)
            parts.append(made)
            pieces.append(self.da.from_delayed(made[0], shape=(part.stop - part.start,),
                                               dtype=numpy.float64))
        # The whole result, checked as the in-memory apply checks it, from the blocks'
        # counts: the warnings come where it is computed.
        length = self.ny if rows else self.nx
        checked = dask.delayed(_checked_along, pure=True)(
            self.chain, index, self.xs, self.ys, name, "row" if rows else "col",
            self.da.concatenate(pieces), *parts)
        return self.da.from_delayed(checked, shape=(length,), dtype=numpy.float64)

    def _transformed(self, index, table):
        import dask
        import numpy

        z = self.z
        rows = []
        y0 = 0
        for j, height in enumerate(z.chunks[0]):
            row = []
            x0 = 0
            for i, width in enumerate(z.chunks[1]):
                part_y, part_x = slice(y0, y0 + height), slice(x0, x0 + width)
                local = _sliced(table, rows=part_y, cols=part_x, ny=self.ny, nx=self.nx)
                made = dask.delayed(_block_grid, pure=True)(
                    self.chain, index, self.xs[part_x], self.ys[part_y], z.blocks[j, i], local)
                row.append(self.da.from_delayed(made, shape=(height, width),
                                                dtype=numpy.float64))
                x0 += width
            rows.append(row)
            y0 += height
        return self.da.block(rows)
