"""tolmara: filter chains of the tolmara host on numpy arrays and xarray DataArrays.

    import tolmara
    x, y, z = tolmara.read_grid("spectra.txt")      # any layout the runner reads
    chain = tolmara.Chain.load("spectra-chain.xml")
    result = chain.apply(x, y, z)     # {name: float or numpy array}, in chain order

The chain runs the same plug-ins, through the same loader, as tolmara-apply and
tolmara-view, and gives the same numbers to the last bit.
"""

import collections
import os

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
    coordinates; None where the file gives none.
    """

    def __new__(cls, x, y, z, x_name=None, y_name=None):
        grid = super().__new__(cls, x, y, z)
        grid.x_name = x_name or None
        grid.y_name = y_name or None
        return grid

    def __getnewargs__(self):
        return (*self, self.x_name, self.y_name)

    def __repr__(self):
        return (f"tolmara.Grid(x: {len(self.x)} values, y: {len(self.y)} values, "
                f"x_name={self.x_name!r}, y_name={self.y_name!r})")


def _axis_text(axis):
    if axis is None or isinstance(axis, str):
        return axis
    first, step = axis
    return f"{float(first)!r}:{float(step)!r}"


def read_grid(path, layout="auto", columns=None, skip=0, x_axis=None, y_axis=None,
              variable=None, x_dimension=None, decimal=".", threads=None):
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
    return Grid(*_tolmara.read_grid(
        os.fsencode(path), str(layout), columns, int(skip), _axis_text(x_axis),
        _axis_text(y_axis), None if variable is None else str(variable),
        None if x_dimension is None else str(x_dimension), str(decimal),
        0 if threads is None else int(threads)))


def read_dataarray(path, name=None, **options):
    """Reads the grid file ``path`` as read_grid(path, **options) does, as a
    two-dimensional xarray DataArray: dimensions (y, x) named after the file's axis
    names ("y" and "x" where it gives none, or the same name for both), the axes as
    their coordinates. ``name`` names the DataArray. Chain.apply_dataarray gives its
    results along these dimensions."""
    import xarray

    grid = read_grid(path, **options)
    ydim, xdim = grid.y_name or "y", grid.x_name or "x"
    if ydim == xdim:
        ydim, xdim = "y", "x"
    return xarray.DataArray(grid.z, dims=[ydim, xdim], coords={ydim: grid.y, xdim: grid.x},
                            name=name)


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

    def apply_dataarray(self, data):
        """Applies the chain to a two-dimensional xarray DataArray (y the first
        dimension, x the last; coordinates are the axes, positions where a dimension
        has none). Returns a dict in chain order of xarray DataArrays: a row along the
        y dimension, a column along the x dimension, each with its coordinate, and a
        single value as a zero-dimensional DataArray. Typed numbers whose count differs
        from the axis's lie along a dimension "<name>_index" without coordinate."""
        import numpy
        import xarray

        if data.ndim != 2:
            raise ValueError(f"a DataArray of two dimensions is needed, not {data.ndim}")
        ydim, xdim = data.dims
        ys = _coordinate(data, ydim)
        xs = _coordinate(data, xdim)
        z = numpy.asarray(data.values)
        out = {}
        for name, kind, value in self._handle.apply_with_kinds(xs, ys, z):
            if kind == "single":
                out[name] = xarray.DataArray(value, name=name)
                continue
            dim, axis = (ydim, ys) if kind == "row" else (xdim, xs)
            if len(value) == len(axis):
                coords = {dim: data.coords[dim]} if dim in data.coords else {dim: axis}
                out[name] = xarray.DataArray(value, dims=[dim], coords=coords, name=name)
            else:
                out[name] = xarray.DataArray(value, dims=[f"{name}_index"], name=name)
        return out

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

