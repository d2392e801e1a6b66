"""The Python module against the runner, its errors, and its reading of arrays."""

import os
import pickle
import re
import shutil
import struct
import subprocess
import sys
import warnings

import numpy
import pytest

import tolmara
from conftest import SOURCE_DIR, csv_variables, run_apply, same_bits, write_grid


def assert_equals_runner(result, runner_csv):
    """The module's result holds the runner's variables, bit for bit."""
    expected = csv_variables(runner_csv)
    assert sorted(result) == sorted(name for _, name in expected)
    for (_, name), (kind, values) in expected.items():
        value = result[name]
        if kind == "single":
            assert isinstance(value, float), name
        else:
            assert isinstance(value, numpy.ndarray) and value.dtype == numpy.float64, name
        assert same_bits(value, values), (name, value, values)


def test_the_example_gives_the_runners_numbers_in_chain_order(example_grid, example_chain):
    chain = tolmara.Chain.load(example_chain)
    x, y, z = tolmara.read_grid(example_grid)
    assert z.shape == (len(y), len(x)) == (48, 301)
    result = chain.apply(x, y, z)
    # Chain order, not the table's name order.
    assert list(result) == ["band_absorbance", "baseline", "final_band", "blank_absorbance",
                            "corrected_band"]
    status, out, err = run_apply("--filters", example_chain, "--format", "csv", example_grid)
    assert status == 0, err
    assert_equals_runner(result, out)


def random_chain(rng):
    chain = tolmara.Chain()
    chain.define("band", range="x > 1 and x < 3", type="row")
    chain.define("high", range="z > 0.3", value="z*z", type="col")
    chain.define("mean", range="1", value="sin(z) + y", type="single")
    chain.define("tail", range=f"y >= {rng.integers(0, 4)}", value="z - y", type="row")
    chain.define("typed", values=[0.1, -0.0, float("inf"), 1e-310], type="col")
    chain.define("band", range="x < 2", type="row")  # replaces the first, keeps its place
    return chain


@pytest.mark.parametrize("seed", range(6))
def test_random_grids_give_the_runners_numbers(tmp_path, seed):
    rng = numpy.random.default_rng(seed)
    nx, ny = int(rng.integers(1, 9)), int(rng.integers(1, 9))
    x = numpy.sort(rng.choice(numpy.linspace(-1.0, 6.0, 50), nx, replace=False))
    y = numpy.sort(rng.choice(numpy.linspace(0.0, 5.0, 40), ny, replace=False))
    z = rng.normal(size=(ny, nx)) * 10.0 ** rng.integers(-3, 3)
    z[rng.random(size=z.shape) < 0.1] = numpy.nan
    chain = random_chain(rng)
    grid = tmp_path / "grid.txt"
    document = tmp_path / "chain.xml"
    write_grid(grid, x, y, z)
    chain.save(document)

    result = chain.apply(x, y, z)
    assert list(result) == ["band", "high", "mean", "tail", "typed"]
    status, out, err = run_apply("--filters", str(document), "--format", "csv", str(grid))
    assert status == 0, err
    assert_equals_runner(result, out)
    # The grid file reads back to the same arrays.
    rx, ry, rz = tolmara.read_grid(grid)
    assert same_bits(rx, x) and same_bits(ry, y) and same_bits(rz.ravel(), z.ravel())


def test_a_chain_saved_loads_and_pickles_to_the_same_document(tmp_path, example_chain):
    chain = tolmara.Chain.load(example_chain)
    saved = tmp_path / "saved.xml"
    chain.save(saved)
    assert saved.read_bytes() == chain.to_xml()
    assert tolmara.Chain.load(saved).to_xml() == chain.to_xml()
    copy = pickle.loads(pickle.dumps(chain))
    assert copy.to_xml() == chain.to_xml()
    assert copy.filters == chain.filters
    assert [name for _, name in chain.filters][0] == "define band_absorbance"


def test_expression_errors_carry_the_filter_and_the_place():
    x, y = numpy.array([1.0, 2.0]), numpy.array([10.0])
    z = numpy.array([[1.0, 2.0]])
    chain = tolmara.Chain().define("ok").define("bad", range="x > > 1")
    with pytest.raises(tolmara.ExpressionError) as caught:
        chain.apply(x, y, z)
    e = caught.value
    assert (e.filter_position, e.filter_name, e.expression, e.token, e.position) == (
        2, "define bad", "x > > 1", ">", 4)
    assert e.reason == 'Unexpected operator ">" found at position 4'
    assert str(e).startswith("filter 2 (define bad): Unexpected operator")
    # Fields survive pickling (errors coming back from a cluster's workers).
    again = pickle.loads(pickle.dumps(e))
    assert (again.filter_position, again.token, again.position) == (2, ">", 4)
    # An unknown variable: the token names it.
    with pytest.raises(tolmara.ExpressionError) as caught:
        tolmara.Chain().define("v", range="1", value="z + w").apply(x, y, z)
    assert caught.value.token == "w" and caught.value.filter_position == 1


@pytest.mark.parametrize("text, line, field", [
    ("xy 1 2\n10 1 x\n", 2, 3),
    ("xy 1 2\n10 1 2 3\n", 2, None),
    ("", None, None),
    ("xy 1 2 1\n10 1 2 3\n", 1, 4),               # "fields 2 and 4": the second
    ('x,y,z\n1,2,"3\n', 2, 3),                     # an open quote
    ("x,y,z\n1,,3\n", 2, 2),                       # an empty y value
    ("x,y,z\n1,1,1\n1,1,2\n", 3, None),            # a second point: a line, no field
])
def test_grid_errors_name_file_line_and_field(tmp_path, text, line, field):
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(tolmara.GridError) as caught:
        tolmara.read_grid(path)
    e = caught.value
    assert (e.file, e.line, e.field) == (str(path), line, field)
    assert str(e).startswith(str(path) + ":")
    with pytest.raises(FileNotFoundError):
        tolmara.read_grid(tmp_path / "missing.txt")
    # Arrays that do not make a grid.
    with pytest.raises(tolmara.GridError, match=r"shape \(len\(y\), len\(x\)\) = \(1, 2\), not \(2, 1\)"):
        tolmara.Chain().define("v").apply([1.0, 2.0], [1.0], numpy.zeros((2, 1)))
    with pytest.raises(TypeError, match="x must be an array of numbers"):
        tolmara.Chain().define("v").apply(["a"], [1.0], [[1.0]])
    with pytest.raises(ValueError, match="y must be one-dimensional"):
        tolmara.Chain().define("v").apply([1.0], [[1.0]], [[1.0]])


@pytest.mark.parametrize("text, line, column", [
    ("<filters>\n  <rangevariable name='a'/>\n  <nothing/>\n</filters>\n", 3, 3),
    ("<filters>\n  <rangevariable name='a'>", 2, 27),
    ("", None, None),
])
def test_document_errors_name_file_line_and_column(tmp_path, text, line, column):
    path = tmp_path / "chain.xml"
    path.write_text(text)
    with pytest.raises(tolmara.DocumentError) as caught:
        tolmara.Chain.load(path)
    e = caught.value
    assert (e.file, e.line, e.column) == (str(path), line, column), str(e)
    with pytest.raises(FileNotFoundError):
        tolmara.Chain.load(tmp_path / "missing.xml")


def test_bad_settings_are_refused_when_defined():
    too_long = "x+" * 10001 + "1"
    with pytest.raises(tolmara.ExpressionError) as caught:
        tolmara.Chain().define("ok").define("long", range=too_long)
    e = caught.value
    # Refused while reading its settings: the filter never existed, so only its place
    # and the library's reason are known.
    assert (e.filter_position, e.filter_name, e.expression, e.token, e.position) == (
        2, None, None, None, None)
    assert e.reason == "Expression too long."
    assert str(e) == "filter 2 (rangevariable): Expression too long."
    with pytest.raises(ValueError, match="use row, col or single"):
        tolmara.Chain().define("v", type="rows")
    with pytest.raises(ValueError, match="U\\+0001"):
        tolmara.Chain().define("a\x01b")


def test_a_transform_changes_the_grid_later_filters_see(tmp_path):
    chain = tolmara.Chain()
    if "transform" not in chain.kinds:
        pytest.skip("no plug-in offers the transform kind")
    chain.define("b", values=[1, 2], type="row")
    chain.transform("z - b ", range="x > 1")
    chain.define("m", range="1")
    x = numpy.array([1.0, 2.0])
    y = numpy.array([10.0, 20.0])
    z = numpy.array([[1.0, 2.0], [3.0, 4.0]])
    result = chain.apply(x, y, z)
    assert list(result) == ["b", "m"]
    assert result["m"].tolist() == [(1.0 + (2.0 - 1.0)) / 2, (3.0 + (4.0 - 2.0)) / 2]
    # The formula is kept as typed, its trailing blank included.
    saved = tmp_path / "chain.xml"
    chain.save(str(saved))
    assert '<transform formula="z - b  " range="x &gt; 1 "/>' in saved.read_text()


@pytest.mark.parametrize("seed", range(4))
def test_define_transform_define_gives_the_runners_numbers_and_warnings(tmp_path, seed):
    chain = tolmara.Chain()
    if "transform" not in chain.kinds:
        pytest.skip("no plug-in offers the transform kind")
    rng = numpy.random.default_rng(200 + seed)
    nx, ny = int(rng.integers(1, 8)), int(rng.integers(1, 8))
    x = numpy.sort(rng.choice(numpy.linspace(-1.0, 6.0, 50), nx, replace=False))
    y = numpy.sort(rng.choice(numpy.linspace(0.0, 5.0, 40), ny, replace=False))
    z = rng.normal(size=(ny, nx))
    z[rng.random(size=z.shape) < 0.1] = numpy.nan
    limit = float(rng.uniform(-1.0, 6.0))
    chain.define("base", range=f"x > {limit:.3f}", type="row")
    chain.transform("z * z - base + y", range="z == z")
    chain.define("after", range="1", type="col")
    chain.define("total", range=f"y < {rng.uniform(0, 5):.3f}", value="z / 3", type="single")
    grid = tmp_path / "grid.txt"
    document = tmp_path / "chain.xml"
    write_grid(grid, x, y, z)
    chain.save(document)

    status, out, err = run_apply("--filters", str(document), "--format", "csv", str(grid))
    assert status == 0, err
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = tolmara.Chain.load(document).apply(x, y, z)
    assert list(result) == ["base", "after", "total"]
    assert_equals_runner(result, out)
    prefix = "tolmara-apply: warning: "
    assert [str(w.message) for w in caught] == [
        line[len(prefix):] for line in err.splitlines() if line.startswith(prefix)]
    # The transform changed what the later filters saw.
    filled = numpy.nan_to_num(z, nan=0.5)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tolmara.TolmaraWarning)
        plain = tolmara.Chain().define("after", range="1", type="col").apply(x, y, filled)
        changed = tolmara.Chain.load(document).apply(x, y, filled)
    assert not same_bits(plain["after"], changed["after"])


def test_transform_needs_a_plug_in_of_that_kind():
    chain = tolmara.Chain()
    if "transform" in chain.kinds:
        chain.transform("z * 2")
        assert chain.filters[-1][0] == "transform"
    else:
        with pytest.raises(ValueError, match='offers the "transform" filter kind'):
            chain.transform("z * 2")
        assert len(chain) == 0


def test_z_is_read_in_place_when_it_is_c_contiguous_float64():
    x = numpy.arange(4.0)
    y = numpy.arange(3.0)
    z = numpy.arange(12.0).reshape(3, 4)
    address = tolmara._tolmara.grid_data_address
    assert address(x, y, z) == z.ctypes.data
    # Other layouts and types are copied, and give the same numbers.
    chain = tolmara.Chain().define("r", range="1", type="row").define("c", range="1", type="col")
    expected = chain.apply(x, y, z)
    wide = numpy.zeros((3, 8))
    wide[:, ::2] = z
    for other in (numpy.asfortranarray(z), z.astype(numpy.float32), wide[:, ::2], z.tolist()):
        if isinstance(other, numpy.ndarray):
            assert address(x, y, other) != other.ctypes.data
        result = chain.apply(x, y, other)
        assert all(same_bits(result[k], expected[k]) for k in expected)
    # The view is used while the chain runs: results follow the array's current values.
    z[0, 0] = 100.0
    assert chain.apply(x, y, z)["r"][0] == numpy.mean([100.0, 1.0, 2.0, 3.0])


def test_apply_dataarray_keeps_the_coordinates(example_grid, example_chain):
    try:
        import xarray
    except ImportError as missing:
        print(f"skipped: xarray is not installed ({missing})")
        pytest.skip(f"xarray is not installed ({missing})")
    x, y, z = tolmara.read_grid(example_grid)
    data = xarray.DataArray(z, dims=["time", "wavelength"],
                            coords={"time": y, "wavelength": x}, name="absorbance")
    chain = tolmara.Chain.load(example_chain).define("spectrum", range="y > 40", type="col")
    result = chain.apply_dataarray(data)
    plain = chain.apply(x, y, z)
    assert list(result) == list(plain)
    band = result["band_absorbance"]
    assert band.dims == ("time",) and same_bits(band["time"].values, y)
    assert same_bits(band.values, plain["band_absorbance"])
    spectrum = result["spectrum"]
    assert spectrum.dims == ("wavelength",) and same_bits(spectrum["wavelength"].values, x)
    assert result["final_band"].ndim == 0 and same_bits(float(result["final_band"]), plain["final_band"])
    # Typed numbers of another length than their axis keep a dimension of their own.
    typed = tolmara.Chain().define("t", values="1 2 3", type="row").apply_dataarray(data)["t"]
    assert typed.dims == ("t_index",) and list(typed.values) == [1.0, 2.0, 3.0]
    with pytest.raises(ValueError, match="two dimensions"):
        chain.apply_dataarray(data[0])


def test_the_plug_ins_are_found_next_to_the_module():
    folder = tolmara._tolmara.default_plugin_folder()
    assert os.path.isdir(folder), folder
    assert "rangevariable" in tolmara.Chain().kinds
    with pytest.raises(OSError, match="no filter plug-in found"):
        tolmara.Chain(plugins=os.path.dirname(__file__))


def test_threads_share_a_chain_and_get_the_same_numbers(example_grid, example_chain):
    from concurrent.futures import ThreadPoolExecutor

    chain = tolmara.Chain.load(example_chain)
    x, y, z = tolmara.read_grid(example_grid)
    expected = chain.apply(x, y, z)
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda _: chain.apply(x, y, z), range(40)))
    for result in results:
        assert list(result) == list(expected)
        assert all(same_bits(result[k], expected[k]) for k in expected)


HOST_DATA = os.path.join(SOURCE_DIR, "tests", "host", "data")


def classic_netcdf(records, dims, attributes=b"", claimed=None):
    """A classic NetCDF file of one double variable z over DIMS (name, length), with
    z's ATTRIBUTES (an encoded list) and the values 1, 2, ... it claims or CLAIMED."""
    def u32(v):
        return struct.pack(">I", v)

    def name(text):
        b = text.encode()
        return u32(len(b)) + b + b"\0" * (-len(b) % 4)
    head = b"CDF\x01" + u32(records) + u32(0x0A) + u32(len(dims))
    head += b"".join(name(n) + u32(length) for n, length in dims) + u32(0) + u32(0)
    count = claimed if claimed is not None else 1
    for _n, length in dims:
        count *= max(length, 1)
    data = b"".join(struct.pack(">d", i + 1) for i in range(min(count, 16)))
    entry = name("z") + u32(len(dims)) + b"".join(u32(i) for i in range(len(dims)))
    entry += (attributes or u32(0) + u32(0)) + u32(6) + u32(len(data))
    head += u32(0x0B) + u32(1)
    return head + entry + u32(len(head) + len(entry) + 4) + data


def text_attribute(name, text):
    b, t = name.encode(), text.encode()
    return (struct.pack(">II", 0x0C, 1) + struct.pack(">I", len(b)) + b + b"\0" * (-len(b) % 4)
            + struct.pack(">II", 2, len(t)) + t + b"\0" * (-len(t) % 4))


@pytest.mark.parametrize("content, message", [
    (None, r"the netCDF-4 \(HDF5\) library crashed reading it \(signal 11, SIGSEGV"),
    (classic_netcdf(60000000, [("t", 0), ("x", 1)]) + bytes(65000),
     r"the variable z \(t, x\) claims 60000000 records of 8 bytes"),
    (classic_netcdf(0, [("y", 1), ("x", 2)], text_attribute("scale_factor", "0.5")),
     r"the variable z: its attribute scale_factor is text \(\"0.5\"\), not a number"),
])
def test_netcdf_files_that_cannot_be_read_are_grid_errors(tmp_path, content, message):
    path = tmp_path / "bad.nc"
    if content is None:
        shutil.copy(os.path.join(HOST_DATA, "netcdf4-crash.nc"), path)
    else:
        path.write_bytes(content)
    with pytest.raises(tolmara.GridError, match=message) as caught:
        tolmara.read_grid(path)
    assert str(caught.value).startswith(str(path) + ": ")
    # The interpreter goes on: a good file reads after it.
    good = tmp_path / "good.txt"
    good.write_text("xy 1 2\n10 1 2\n")
    x, _y, z = tolmara.read_grid(good)
    assert list(x) == [1.0, 2.0] and z.shape == (1, 2)


def test_import_and_apply_load_the_plug_ins_but_no_gui_library(example_grid, example_chain):
    """The module, its plug-ins and a chain of every kind run without Qt's GUI libraries:
    the forms are in modules of their own that only the viewer loads."""
    script = "\n".join([
        "import tolmara",
        f"chain = tolmara.Chain.load({str(example_chain)!r})",
        "chain.measure('m', 'median', range='x < 700')",
        "chain.baseline('poly', degree=2)",
        f"x, y, z = tolmara.read_grid({str(example_grid)!r})",
        "assert 'm' in chain.apply(x, y, z)",
    ])
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ, LD_DEBUG="files"))
    assert done.returncode == 0, done.stderr[-4000:]
    loaded = set(re.findall(r"file=(\S+)", done.stderr))
    names = {os.path.basename(path) for path in loaded}
    # The trace is the loader's: every plug-in of the chain shows in it.
    assert {"librangevariable.so", "libtransform.so", "libmeasure.so",
            "libbaseline.so"} <= names, sorted(names)
    assert not [path for path in loaded if re.search(r"libQt6(Gui|Widgets)|/forms/", path)]
