"""Names and attributes that stay with the data: read_dataarray keeps a NetCDF file's
dimension names, variable name and attributes; apply_dataarray chooses its axes by
dimension name and gives its results long names, expressions and units."""

import os
import re
import shutil
import subprocess

import numpy
import pytest

import tolmara
from conftest import run_apply, same_bits

xarray = pytest.importorskip("xarray")
NCGEN = os.environ.get("TOLMARA_NCGEN") or shutil.which("ncgen")


def spectra():
    """A small (time, wavelength) DataArray with units, long names and a missing value."""
    z = numpy.arange(12.0).reshape(3, 4) / 8
    z[1, 2] = numpy.nan
    return xarray.DataArray(
        z, dims=["time", "wavelength"], name="absorbance",
        coords={"time": xarray.Variable("time", [0.0, 1.5, 3.0],
                                        attrs={"units": "s", "long_name": "delay time"}),
                "wavelength": xarray.Variable("wavelength", [500.0, 600.0, 700.0, 800.0],
                                              attrs={"units": "nm"})},
        attrs={"units": "mOD", "long_name": "absorbance change", "comment": "pump 400 nm"})


def written_by_xarray(tmp_path):
    data = spectra()
    data.encoding["_FillValue"] = -999.0
    path = tmp_path / "spectra.nc"
    data.to_netcdf(path)
    return path


CDL_NC4 = """netcdf spectra {
dimensions:
    time = 2 ; wavelength = 3 ;
variables:
    double time(time) ; time:units = "ps" ;
    double wavelength(wavelength) ; wavelength:units = "nm" ; wavelength:long_name = "wl" ;
    float signal(time, wavelength) ;
        signal:units = "mOD" ; signal:_FillValue = -1.f ; signal:valid_range = 0.f, 100.f ;
data:
    time = 0, 2 ; wavelength = 400, 500, 600 ;
    signal = 1, 2, -1, 4, 5, 6 ;
}
"""


def test_read_dataarray_keeps_the_names_and_attributes_of_an_xarray_file(tmp_path):
    read = tolmara.read_dataarray(written_by_xarray(tmp_path))
    original = spectra()
    assert read.name == "absorbance"
    assert read.dims == ("time", "wavelength")
    assert read.attrs == original.attrs
    assert read["time"].attrs == {"units": "s", "long_name": "delay time"}
    assert read["wavelength"].attrs == {"units": "nm"}
    # the fill value was applied while reading: it is the encoding, as xarray has it
    assert read.encoding["_FillValue"] == -999.0 and "_FillValue" not in read.attrs
    assert same_bits(read.values.ravel(), original.values.ravel())
    # a name given wins over the variable's
    assert tolmara.read_dataarray(written_by_xarray(tmp_path), name="dA").name == "dA"
    # and what it read writes back with xarray as it came
    read.to_netcdf(tmp_path / "again.nc")
    again = xarray.open_dataarray(tmp_path / "again.nc")
    assert again.name == "absorbance" and again.dims == read.dims
    assert again.attrs == read.attrs and again["time"].attrs == read["time"].attrs


@pytest.mark.skipif(NCGEN is None, reason="ncgen (netcdf-bin) is not installed")
def test_a_netcdf4_file_read_in_the_child_process_keeps_its_attributes_too(tmp_path):
    cdl = tmp_path / "spectra.cdl"
    cdl.write_text(CDL_NC4)
    path = tmp_path / "spectra.nc"
    subprocess.run([NCGEN, "-k", "nc4", "-o", str(path), str(cdl)], check=True)
    read = tolmara.read_dataarray(path)
    assert read.name == "signal" and read.dims == ("time", "wavelength")
    assert read.attrs == {"units": "mOD", "valid_range": [0.0, 100.0]}
    assert read.encoding["_FillValue"] == -1.0 and "_FillValue" not in read.attrs
    assert read["wavelength"].attrs == {"units": "nm", "long_name": "wl"}
    assert same_bits(read.values.ravel(), [1, 2, numpy.nan, 4, 5, 6])


def test_a_text_file_names_the_dimensions_after_its_axes(tmp_path):
    path = tmp_path / "grid.txt"
    path.write_text("t\\wl 500 600\n0 1 2\n1 3 4\n")
    read = tolmara.read_dataarray(path)
    assert read.dims == ("t", "wl") and read.name is None and read.attrs == {}


CHAIN = (tolmara.Chain()
         .define("band", range="x > 550")
         .define("spectrum", range="y > 0", type="col")
         .define("whole", range="z == z", type="single")
         .define("twice", range="1", value="z * 2", type="single")
         .define("typed", values=[1, 2, 3], type="single"))


@pytest.mark.filterwarnings("ignore::tolmara.TolmaraWarning")
def test_apply_dataarray_chooses_the_axes_by_dimension_name():
    data = spectra()
    plain = CHAIN.apply_dataarray(data)
    for swapped in (CHAIN.apply_dataarray(data.T, x="wavelength", y="time"),
                    CHAIN.apply_dataarray(data.T, x="wavelength"),
                    CHAIN.apply_dataarray(data.T, y="time"),
                    CHAIN.apply_dataarray(data.to_dataset(), variable="absorbance"),
                    CHAIN.apply_dataarray(data.T.to_dataset(), x="wavelength")):
        assert list(swapped) == list(plain)
        for name, result in plain.items():
            assert swapped[name].dims == result.dims
            assert same_bits(swapped[name].values.ravel(), result.values.ravel())
    # without names the last dimension is x, as before: the transposed data is another grid
    assert CHAIN.apply_dataarray(data.T)["band"].dims == ("wavelength",)


@pytest.mark.parametrize("call, message", [
    (lambda c, d: c.apply_dataarray(d, x="lambda"), "x='lambda': the data has no such dimension"),
    (lambda c, d: c.apply_dataarray(d, x="time", y="time"), "the same dimension"),
    (lambda c, d: c.apply_dataarray(d.to_dataset(), variable="signal"), "no such variable"),
    (lambda c, d: c.apply_dataarray(xarray.Dataset({"a": d, "b": d * 2})), "pick one with"),
])
def test_apply_dataarray_refuses_names_that_do_not_fit(call, message):
    with pytest.raises(ValueError, match=message):
        call(CHAIN, spectra())


@pytest.mark.filterwarnings("ignore::tolmara.TolmaraWarning")
@pytest.mark.parametrize("data_units, axis_units, expected", [
    # (z units, {dim: units}, {result: units or None})
    ("mOD", {"time": "s", "wavelength": "nm"},
     {"band": "mOD", "spectrum": "mOD", "whole": "mOD", "twice": None, "typed": None}),
    (None, {"time": "s", "wavelength": "nm"},
     {"band": None, "spectrum": None, "whole": None, "twice": None, "typed": None}),
])
def test_results_carry_their_filter_and_the_units_that_follow(data_units, axis_units, expected):
    data = spectra()
    data.attrs = {} if data_units is None else {"units": data_units}
    out = CHAIN.apply_dataarray(data)
    for name, units in expected.items():
        assert out[name].attrs.get("units") == units, name
    assert out["band"].attrs["long_name"] == "define band"
    assert out["band"].attrs["range"] == "x > 550" and out["band"].attrs["expression"] == "z"


@pytest.mark.filterwarnings("ignore::tolmara.TolmaraWarning")
def test_no_units_are_given_after_a_transform_changed_z():
    chain = tolmara.Chain().transform("z * 1000").define("band", range="x > 550")
    if "transform" not in chain.kinds:
        pytest.skip("no transform plug-in")
    out = chain.apply_dataarray(spectra())
    assert "units" not in out["band"].attrs
    assert out["band"].attrs["long_name"] == "define band"


def test_write_grid_keeps_what_the_netcdf_input_said(tmp_path):
    source = spectra().to_dataset()
    source["absorbance"].encoding["_FillValue"] = -999.0
    source.attrs = {"title": "pump-probe run 3", "history": "2026-01-01: measured"}
    source.to_netcdf(tmp_path / "in.nc")
    out = tmp_path / "out.nc"
    status, _, err = run_apply("--transform", "z * 2", "--name", "band", "--range", "x > 550",
                               str(tmp_path / "in.nc"), "--write-grid", str(out))
    assert status == 0, err
    raw = xarray.open_dataset(out, mask_and_scale=False)
    assert list(raw.data_vars) == ["absorbance"]
    assert raw["absorbance"].dims == ("time", "wavelength")
    assert raw["absorbance"].attrs == {**spectra().attrs, "_FillValue": -999.0}
    assert raw["absorbance"].values[1, 2] == -999.0            # NaN written as the fill value
    given = xarray.open_dataset(tmp_path / "in.nc", mask_and_scale=False)
    for axis in ("time", "wavelength"):
        assert same_bits(raw[axis].values, given[axis].values)
        assert raw[axis].attrs.keys() == given[axis].attrs.keys()
        assert {k: str(v) for k, v in raw[axis].attrs.items()} == \
            {k: str(v) for k, v in given[axis].attrs.items()}
    assert raw["time"].attrs["units"] == "s" and raw["wavelength"].attrs["units"] == "nm"
    assert raw.attrs["title"] == "pump-probe run 3"
    first, line = raw.attrs["history"].split("\n")
    assert first == "2026-01-01: measured"
    stamp, command = line.split(": ", 1)
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", stamp)
    assert command == (f"tolmara-apply --transform 'z * 2' --name band --range 'x > 550' "
                       f"{tmp_path / 'in.nc'} --write-grid {out}")
    decoded = xarray.open_dataset(out)
    assert same_bits(decoded["absorbance"].values.ravel(), spectra().values.ravel() * 2)


def test_write_grid_of_a_text_input_names_the_dimensions_after_its_axes(tmp_path):
    (tmp_path / "grid.txt").write_text("t/min\\wavelength 500 600\n0 1 2\n1 3 4\n")
    status, _, err = run_apply("--name", "band", "--range", "1", str(tmp_path / "grid.txt"),
                               "--write-grid", str(tmp_path / "out.nc"))
    assert status == 0, err
    written = xarray.open_dataset(tmp_path / "out.nc")
    assert written["z"].dims == ("t_min", "wavelength")    # "/" is no name's character
    assert written["t_min"].attrs["long_name"] == "t/min"
    assert "history" in written.attrs


@pytest.mark.filterwarnings("ignore::tolmara.TolmaraWarning")
@pytest.mark.parametrize("statistic, type, expected", [
    # (statistic, type, the result's units from z in mOD, time in s, wavelength in nm)
    ("mean", "row", "mOD"),
    ("median", "col", "mOD"),
    ("max", "single", "mOD"),
    ("std", "row", "mOD"),
    ("count", "row", None),
    ("integral", "row", "mOD nm"),
    ("integral", "col", "mOD s"),
    ("integral", "single", "mOD s nm"),
    ("integral_above_line", "row", "mOD nm"),
    ("argmax", "row", None),
])
def test_measured_results_carry_the_units_their_statistic_gives(statistic, type, expected):
    chain = tolmara.Chain()
    if "measure" not in chain.kinds:
        pytest.skip("no measure plug-in")
    out = chain.measure("m", statistic, range="1", type=type).apply_dataarray(spectra())
    assert out["m"].attrs.get("units") == expected
    assert out["m"].attrs["long_name"] == "measure m"
