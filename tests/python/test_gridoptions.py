"""read_grid with the runner's layouts and options: the same grids, axis names and
numbers as tolmara-apply reading the same files with the same options."""

import json
import os
import shutil
import subprocess

import numpy
import pytest

import tolmara
from conftest import SOURCE_DIR, run_apply, same_bits

NCGEN = os.environ.get("TOLMARA_NCGEN") or shutil.which("ncgen")
CDL = os.path.join(SOURCE_DIR, "tests", "host", "data", "netcdf")


def runner_arguments(options):
    """read_grid's options as the runner's command-line options."""
    names = {"layout": "--layout", "skip": "--skip", "x_axis": "--x-axis",
             "y_axis": "--y-axis", "variable": "--variable", "x_dimension": "--x-dimension",
             "decimal": "--decimal"}
    arguments = []
    for key, value in options.items():
        if key == "columns":
            arguments += ["--columns", ",".join(str(c) for c in value)]
        elif isinstance(value, tuple):
            arguments += [names[key], f"{value[0]!r}:{value[1]!r}"]
        else:
            arguments += [names[key], str(value)]
    return arguments


def number(value):
    return float(value)  # JSON writes NaN and the infinities as strings


def runner_grid(path, options):
    """The runner's view of the grid file: its axes (a row and a column over every
    point give them as their axes), means and axis names, from its JSON."""
    status, out, err = run_apply(*runner_arguments(options), "--format", "json", "--quiet",
                                 "--name", "rows", "--range", "1", "--name", "cols",
                                 "--range", "1", "--type", "col", str(path))
    assert status == 0, err
    document = json.loads(out)
    variables = {v["name"]: v for v in document["variables"]}
    return {
        "x": [number(v) for v in variables["cols"]["axis"]],
        "y": [number(v) for v in variables["rows"]["axis"]],
        "rows": [number(v) for v in variables["rows"]["values"]],
        "cols": [number(v) for v in variables["cols"]["values"]],
        "x_name": document.get("x_name"),
        "y_name": document.get("y_name"),
    }


TEXT_CASES = [
    ("csv-header", "wavelength,time,absorbance\n650.5,2,0.25\n650,1,0.125\n650,2,NA\n"
                   "650.5,1,-0.5\n", {},
     ([650.0, 650.5], [1.0, 2.0], [[0.125, -0.5], [numpy.nan, 0.25]]), ("wavelength", "time")),
    ("csv-notes-columns", "instrument: UV-2600\noperator: A\n"
                          "t;level;wl;a\n1;9;400;1.5\n1;9;500;2.5\n3;9;400;3.5\n3;9;500;4.5\n",
     {"skip": 2, "columns": ["wl", "t", 4]},
     ([400.0, 500.0], [1.0, 3.0], [[1.5, 2.5], [3.5, 4.5]]), ("wl", "t")),
    ("bare", "1 2 3\n4 5 6\n", {"layout": "bare", "x_axis": "500:0.5", "y_axis": (0.0, 2.0)},
     ([500.0, 500.5, 501.0], [0.0, 2.0], [[1, 2, 3], [4, 5, 6]]), (None, None)),
    ("decimal-comma", "time;wavelength;absorbance\n0;350,5;0,01569\n1;350,5;-1,5e-3\n",
     {"decimal": ","},
     ([0.0, 1.0], [350.5], [[0.01569, -1.5e-3]]), ("time", "wavelength")),
    ("bare-guessed", "1 2\n", {},
     ([0.0, 1.0], [0.0], [[1, 2]]), (None, None)),
    ("matrix-corner", "t/min\\nm 500 600\n0 1e-3 2\n1 -0 inf\n", {"layout": "matrix"},
     ([500.0, 600.0], [0.0, 1.0], [[1e-3, 2.0], [-0.0, numpy.inf]]), ("nm", "t/min")),
]


# NaN values in a mean are a warning of the runner's, here as of the module's.
@pytest.mark.filterwarnings("ignore::tolmara.TolmaraWarning")
@pytest.mark.parametrize("name, text, options, grid, names", TEXT_CASES,
                         ids=[c[0] for c in TEXT_CASES])
def test_text_layouts_and_options_read_as_the_runner_reads_them(tmp_path, name, text, options,
                                                                  grid, names):
    path = tmp_path / f"{name}.txt"
    path.write_text(text)
    read = tolmara.read_grid(path, **options)
    x, y, z = read  # still the (x, y, z) tuple
    assert isinstance(read, tuple) and len(read) == 3
    assert same_bits(x, grid[0]) and same_bits(y, grid[1])
    assert same_bits(z.ravel(), numpy.asarray(grid[2], dtype=float).ravel())
    assert (read.x_name, read.y_name) == names
    runner = runner_grid(path, options)
    assert same_bits(x, runner["x"]) and same_bits(y, runner["y"])
    assert (runner["x_name"], runner["y_name"]) == names
    result = tolmara.Chain().define("rows", range="1").define("cols", range="1", type="col") \
        .apply(x, y, z)
    assert same_bits(result["rows"], runner["rows"]) and same_bits(result["cols"], runner["cols"])


NETCDF_CASES = [
    ("spectra-classic", "nc3", {}),
    ("spectra-classic", "nc4", {"layout": "netcdf"}),
    ("index-axes-nc4", "nc4", {"x_axis": "10:2", "y_axis": (-1.0, 0.25)}),
    ("cube", "nc3", {"variable": "more", "x_dimension": "t"}),
]


@pytest.mark.filterwarnings("ignore::tolmara.TolmaraWarning")
@pytest.mark.skipif(NCGEN is None, reason="ncgen (netcdf-bin) is not installed")
@pytest.mark.parametrize("cdl, kind, options", NETCDF_CASES,
                         ids=[f"{c[0]}-{c[1]}-{len(c[2])}" for c in NETCDF_CASES])
def test_netcdf_files_made_by_ncgen_read_as_the_runner_reads_them(tmp_path, cdl, kind, options):
    path = tmp_path / f"{cdl}.nc"
    subprocess.run([NCGEN, "-k", kind, "-o", str(path), os.path.join(CDL, f"{cdl}.cdl")],
                   check=True)
    read = tolmara.read_grid(path, **options)
    runner = runner_grid(path, options)
    x, y, z = read
    assert z.shape == (len(y), len(x))
    assert same_bits(x, runner["x"]) and same_bits(y, runner["y"])
    assert (read.x_name, read.y_name) == (runner["x_name"], runner["y_name"])
    result = tolmara.Chain().define("rows", range="1").define("cols", range="1", type="col") \
        .apply(x, y, z)
    assert same_bits(result["rows"], runner["rows"]) and same_bits(result["cols"], runner["cols"])
    if cdl == "spectra-classic":
        assert (read.x_name, read.y_name) == ("wavelength (nm)", "time (ps)")
        assert same_bits(z.ravel(), [10, 11, numpy.nan, 12, 13, 14])
    if cdl == "cube":  # more(t, x) with t as x: the first dimension is y
        assert same_bits(x, [0, 1]) and same_bits(y, [0, 1])
        assert same_bits(z.ravel(), [7, 9, 8, 10])


@pytest.mark.parametrize("options, message", [
    ({"layout": "rows"}, "use auto, matrix, columns, bare or netcdf"),
    ({"columns": ["a", "b"]}, "give three columns"),
    ({"columns": "a,0,c"}, '"0" is neither a header name nor a number from 1'),
    ({"skip": -1}, "0 or more"),
    ({"skip": 1.5}, "0 or more"),
    ({"x_axis": "1:0"}, 'x_axis "1:0": give FIRST:STEP'),
    ({"y_axis": "nan:1"}, "y_axis"),
    ({"threads": 0}, "threads: give a number from 1 to 64"),
    ({"threads": 2.5}, "threads"),
])
def test_options_that_do_not_fit_are_value_errors(tmp_path, options, message):
    path = tmp_path / "g.txt"
    path.write_text("1 2\n3 4\n")
    with pytest.raises(ValueError, match=message):
        tolmara.read_grid(path, **options)


def test_a_grid_pickles_with_its_axis_names(tmp_path):
    import pickle

    path = tmp_path / "g.csv"
    path.write_text("a,b,c\n1,2,3\n")
    grid = tolmara.read_grid(path)
    again = pickle.loads(pickle.dumps(grid))
    assert (again.x_name, again.y_name) == ("a", "b")
    assert all(same_bits(p.ravel(), q.ravel()) for p, q in zip(again, grid))


def test_read_dataarray_names_its_dimensions_after_the_axes(tmp_path):
    xarray = pytest.importorskip("xarray", reason="xarray is not installed")
    path = tmp_path / "long.csv"
    path.write_text("wavelength,time,absorbance\n650,1,1\n660,1,2\n650,2,3\n660,2,5\n")
    data = tolmara.read_dataarray(path, name="absorbance")
    assert data.dims == ("time", "wavelength") and data.name == "absorbance"
    assert same_bits(data["wavelength"].values, [650, 660])
    out = tolmara.Chain().define("band", range="1").define("spectrum", range="1", type="col") \
        .apply_dataarray(data)
    assert out["band"].dims == ("time",) and same_bits(out["band"].values, [1.5, 4.0])
    assert out["spectrum"].dims == ("wavelength",) and same_bits(out["spectrum"].values, [2, 3.5])
    # No names, or one name for both axes: "y" and "x".
    bare = tmp_path / "bare.txt"
    bare.write_text("1 2\n3 4\n")
    assert tolmara.read_dataarray(bare).dims == ("y", "x")
    assert isinstance(data, xarray.DataArray)


def test_threads_read_the_same_bits_and_errors(tmp_path):
    rows = ["y\\x " + " ".join(str(i) for i in range(7))]
    rows += [f"{r} " + " ".join(repr(1 / (r * 7 + c + 3)) for c in range(7)) for r in range(300)]
    good = tmp_path / "good.txt"
    good.write_text("\n".join(rows) + "\n")
    one = tolmara.read_grid(good, threads=1)
    for threads in (2, 3, 8, None):
        many = tolmara.read_grid(good, threads=threads)
        assert same_bits(one.x, many.x) and same_bits(one.y, many.y)
        assert one.z.tobytes() == many.z.tobytes()
    bad = tmp_path / "bad.txt"
    bad.write_text("\n".join(rows) + " 1\n")
    messages = set()
    for threads in (1, 3):
        with pytest.raises(tolmara.GridError) as caught:
            tolmara.read_grid(bad, threads=threads)
        messages.add(str(caught.value))
    assert len(messages) == 1 and ":301:" in messages.pop()
