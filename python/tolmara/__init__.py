"""tolmara: filter chains of the tolmara host on numpy arrays and xarray DataArrays.

    import tolmara
    x, y, z = tolmara.read_grid("spectra.txt")
    chain = tolmara.Chain.load("spectra-chain.xml")
    result = chain.apply(x, y, z)     # {name: float or numpy array}, in chain order

The chain runs the same plug-ins, through the same loader, as tolmara-apply and
tolmara-view, and gives the same numbers to the last bit.
"""

import os

from . import _tolmara
from .errors import DocumentError, ExpressionError, GridError, TolmaraError, TolmaraWarning

__all__ = ["Chain", "read_grid", "DocumentError", "ExpressionError", "GridError",
           "TolmaraError", "TolmaraWarning"]
__version__ = _tolmara.__version__

def read_grid(path, layout="matrix"):
    """Reads the grid file ``path`` as tolmara-apply does.

    ``layout`` is "matrix" (a row of x values, then rows of a y value and its z values)
    or "columns" ("x y z" lines). Returns ``(x, y, z)``, numpy float64 arrays with z of
    shape ``(len(y), len(x))``. Raises GridError for a file that is not a grid and
    OSError for one that cannot be read.
    """
    return _tolmara.read_grid(os.fspath(path), layout)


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
        self._handle = _tolmara.ChainHandle(None if plugins is None else os.fspath(plugins))

    @classmethod
    def load(cls, path, plugins=None):
        """The chain of the filter-chain document ``path`` (DocumentError if it is none)."""
        chain = cls(plugins)
        chain._handle.load(os.fspath(path))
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
        self._handle.save(os.fspath(path))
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
        filter's expression fails.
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
        # Pickled as its document, so a chain reaches a cluster's workers whole.
        return (_from_state, (self.to_xml(), self.plugin_folder))


def _from_state(xml, plugins):
    if not os.path.isdir(plugins):
        plugins = None  # another machine: its own module's plug-ins
    return Chain.from_xml(xml, plugins)


def _coordinate(data, dim):
    import numpy

    if dim in data.coords:
        return numpy.asarray(data.coords[dim].values, dtype=numpy.float64)
    return numpy.arange(data.sizes[dim], dtype=numpy.float64)

