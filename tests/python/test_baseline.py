"""The "Fit a baseline" kind through chain.baseline(): numpy's polyfit and a sparse
AsLS written with scipy on random spectra, the directions and outputs, NaN points,
the errors, and the record's round trip."""

import numpy
import pytest

import tolmara
from conftest import csv_variables, run_apply, same_bits

scipy_sparse = pytest.importorskip("scipy.sparse")
from scipy.sparse.linalg import spsolve  # noqa: E402


def spectra(rng, ny, nx, uneven=False):
    """Random spectra on a band over a curved, sloping baseline; y is 0, 1, 2, ..."""
    if uneven:
        x = numpy.sort(rng.uniform(300.0, 1000.0, nx))
    else:
        x = numpy.linspace(300.0, 1000.0, nx)
    y = numpy.arange(ny, dtype=float)
    t = (x - 650.0) / 350.0
    z = numpy.empty((ny, nx))
    for j in range(ny):
        a, b, c = rng.normal(size=3)
        band = rng.uniform(1, 5) * numpy.exp(-((x - rng.uniform(500, 800)) / 30.0) ** 2)
        z[j] = a + b * t + c * t * t + band + 0.05 * rng.normal(size=nx)
    return x, y, z


def rows_of(chain, x, y, z):
    """The grid the chain's baseline filter leaves, read back row by row: one "col"
    variable per y value, its one row's z."""
    for j, yv in enumerate(y):
        chain.define(f"row{j}", range=f"y == {yv!r}", value="z", type="col")
    result = chain.apply(x, y, z)
    return numpy.array([result[f"row{j}"] for j in range(len(y))])


def columns_of(chain, x, y, z):
    """The same, column by column: one "row" variable per x value (x 0, 1, 2, ...)."""
    for i, xv in enumerate(x):
        chain.define(f"col{i}", range=f"x == {xv!r}", value="z", type="row")
    result = chain.apply(x, y, z)
    return numpy.array([result[f"col{i}"] for i in range(len(x))]).T


def polyfit_baseline(x, z, used, degree):
    # The same least-squares polynomial in a coordinate scaled to [-1, 1] over the
    # points used: polyfit's monomials on x itself lose the digits at high degrees.
    low, high = numpy.min(x[used]), numpy.max(x[used])
    t = (2 * x - (low + high)) / (high - low)
    coefficients = numpy.polynomial.polynomial.polyfit(t[used], z[used], degree)
    return numpy.polynomial.polynomial.polyval(t, coefficients)


def asls_baseline(z, used, lam, p, iterations):
    """The textbook AsLS: sparse second differences, each solve by spsolve."""
    n = len(z)
    d = scipy_sparse.diags([1.0, -2.0, 1.0], [0, 1, 2], shape=(n - 2, n), format="csc")
    penalty = lam * (d.T @ d)
    w = used.astype(float)
    zz = numpy.where(used, z, 0.0)
    for _ in range(iterations):
        b = spsolve(scipy_sparse.csc_matrix(scipy_sparse.diags(w) + penalty), w * zz)
        w = numpy.where(used, numpy.where(z > b, p, 1 - p), 0.0)
    return b


def assert_close(actual, expected, scale):
    assert actual.shape == expected.shape
    assert numpy.max(numpy.abs(actual - expected)) <= 1e-9 * scale


@pytest.mark.parametrize("degree, uneven, output", [(0, False, "baseline"), (1, True, "subtract"),
                                                    (3, False, "subtract"), (5, True, "baseline"),
                                                    (10, False, "baseline")])
def test_poly_matches_numpy_polyfit_on_the_selected_points(degree, uneven, output):
    rng = numpy.random.default_rng(degree)
    x, y, z = spectra(rng, 4, 120, uneven)
    chain = tolmara.Chain().baseline("poly", range="x < 420 or x > 880", output=output,
                                     degree=degree)
    got = rows_of(chain, x, y, z)
    used = (x < 420) | (x > 880)
    for j in range(len(y)):
        b = polyfit_baseline(x, z[j], used, degree)
        expected = b if output == "baseline" else z[j] - b
        assert_close(got[j], expected, numpy.max(numpy.abs(z[j])))


# Settings whose systems spsolve itself solves to the digits compared; the stiff ones
# are checked against an extended-precision solve by the C++ tests.
@pytest.mark.parametrize("lam, p, iterations", [(1e5, 0.01, 10), (1e3, 0.05, 3), (1e4, 0.02, 20)])
def test_asls_matches_a_sparse_scipy_reference(lam, p, iterations):
    rng = numpy.random.default_rng(int(lam))
    x, y, z = spectra(rng, 3, 200)
    chain = tolmara.Chain().baseline("asls", output="baseline", lam=lam, p=p,
                                     iterations=iterations)
    got = rows_of(chain, x, y, z)
    for j in range(len(y)):
        expected = asls_baseline(z[j], numpy.ones(len(x), bool), lam, p, iterations)
        assert_close(got[j], expected, numpy.max(numpy.abs(z[j])))


def test_asls_through_a_range_weighs_only_the_selected_points():
    rng = numpy.random.default_rng(7)
    x, y, z = spectra(rng, 2, 150)
    chain = tolmara.Chain().baseline("asls", range="x < 500 or x > 800", output="baseline",
                                     lam=1e4, p=0.02, iterations=5)
    got = rows_of(chain, x, y, z)
    used = (x < 500) | (x > 800)
    for j in range(len(y)):
        assert_close(got[j], asls_baseline(z[j], used, 1e4, 0.02, 5), numpy.max(numpy.abs(z[j])))


@pytest.mark.filterwarnings("ignore::tolmara.TolmaraWarning")
def test_along_y_fits_the_columns_and_nan_points_stay_nan_out_of_the_fit():
    rng = numpy.random.default_rng(3)
    # The spectra run along y: transpose random row spectra into columns.
    sx, sy, sz = spectra(rng, 5, 60)
    x, y, z = numpy.arange(5, dtype=float), sx, sz.T.copy()
    z[10, 2] = numpy.nan
    z[40, 4] = numpy.nan
    chain = tolmara.Chain().baseline("poly", along="y", degree=2)
    got = columns_of(chain, x, y, z)
    for i in range(len(x)):
        column = z[:, i]
        used = ~numpy.isnan(column)
        expected = column - polyfit_baseline(y, column, used, 2)
        assert numpy.array_equal(numpy.isnan(got[:, i]), ~used)
        assert_close(got[used, i], expected[used], numpy.nanmax(numpy.abs(column)))


def test_rubberband_lies_under_every_point_and_touches_the_lowest():
    rng = numpy.random.default_rng(11)
    x, y, z = spectra(rng, 3, 80)
    got = rows_of(tolmara.Chain().baseline("rubberband", output="baseline"), x, y, z)
    assert numpy.all(got <= z + 1e-12)
    assert numpy.allclose(got[:, [0, -1]], z[:, [0, -1]])
    for j in range(len(y)):
        assert numpy.argmin(z[j]) in numpy.flatnonzero(numpy.isclose(got[j], z[j]))


@pytest.mark.parametrize("method, params, message", [
    ("spline", {}, 'unknown baseline method "spline" (the methods: poly, rubberband, asls)'),
    ("poly", {"lam": 1}, 'poly takes no parameter "lam" (its parameters: degree)'),
    ("asls", {"p": 1.5}, "p must lie strictly between 0 and 1"),
    ("poly", {"degree": 11}, "degree must be a whole number from 0 to 10"),
])
def test_unknown_methods_and_parameters_are_refused_with_the_list(method, params, message):
    chain = tolmara.Chain()
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        chain.baseline(method, **params)
    assert len(chain) == 0


@pytest.mark.parametrize("along, output", [("z", "subtract"), ("x", "difference")])
def test_unknown_directions_and_outputs_are_refused(along, output):
    with pytest.raises(ValueError, match="use x or y|use subtract or baseline"):
        tolmara.Chain().baseline("poly", along=along, output=output)


def test_the_record_survives_a_save_and_a_load_byte_for_byte():
    chain = tolmara.Chain().baseline("asls", range="x < 420 or x > 880", along="y",
                                     output="baseline", lam=2.5e6, p=0.003, iterations=7)
    chain.baseline("poly", degree=4)
    xml = chain.to_xml()
    again = tolmara.Chain.from_xml(xml)
    assert again.to_xml() == xml
    assert [name for _, name in again.filters] == ["baseline asls", "baseline poly"]
    # A number keeps the text it was written in, "1e5" as "1e5".
    typed = tolmara.Chain.from_xml(b'<filters><baseline method="asls" lam="1e5"/></filters>')
    assert b'lam="1e5" p="0.01" iterations="10" range="1 " along="x"' in typed.to_xml()


def test_a_spectrum_with_too_few_points_names_the_spectrum():
    x = numpy.arange(6, dtype=float)
    y = numpy.array([0.0, 1.0])
    z = numpy.ones((2, 6))
    z[1, 1:] = numpy.nan
    chain = tolmara.Chain().baseline("poly", degree=1).define("m", range="1", type="single")
    # The host's check says so before the apply fails, as the runner prints it.
    with pytest.warns(tolmara.TolmaraWarning, match=r"fewer than 2 points in 1 of 2 spectra") \
            as caught, \
            pytest.raises(tolmara.ExpressionError, match=r"y = 1 \(row 2 of 2\).*degree 1 needs"):
        chain.apply(x, y, z)
    assert [w.message.kind for w in caught] == ["too-few-points"]


def test_a_chain_of_baselines_and_defines_gives_the_runners_numbers(example_grid):
    chain = (tolmara.Chain()
             .baseline("poly", range="x < 600 or x > 720", degree=2)
             .define("band", range="x > 650 and x < 680")
             .baseline("asls", along="y", output="baseline", lam=1e4, p=0.02)
             .define("drift", range="1", type="col"))
    x, y, z = tolmara.read_grid(example_grid)
    result = chain.apply(x, y, z)
    status, out, err = run_apply(
        "--baseline", "poly:degree=2", "--range", "x < 600 or x > 720",
        "--name", "band", "--range", "x > 650 and x < 680",
        "--baseline", "asls:lam=1e4,p=0.02", "--along", "y", "--output", "baseline",
        "--name", "drift", "--range", "1", "--type", "col", "--format", "csv", example_grid)
    assert status == 0, err
    expected = csv_variables(out)
    assert sorted(name for _, name in expected) == ["band", "drift"]
    for (_, name), (_, values) in expected.items():
        assert same_bits(result[name], values), name


@pytest.mark.parametrize("arguments, message", [
    (["--baseline", "spline"], 'unknown baseline method "spline" (the methods: poly, rubberband, asls)'),
    (["--baseline", "asls:lam=1e6,q=2"], 'asls takes no parameter "q" (its parameters: lam, p, iterations)'),
    (["--baseline", "poly", "--along", "z"], 'along "z": use x or y'),
    (["--baseline", "poly", "--value", "z"], "--value does not apply to the baseline filter"),
    (["--name", "a", "--output", "baseline"], "--output configures a baseline filter; give --baseline first"),
    (["--baseline", "poly", "--range", "1", "--range", "2"], "--range given twice for one filter"),
])
def test_the_runner_refuses_baseline_options_that_do_not_fit(example_grid, arguments, message):
    status, out, err = run_apply(*arguments, example_grid)
    assert status == 64 and out == ""
    assert message in err


def test_a_saved_baseline_chain_runs_again_to_the_same_grid(tmp_path, example_grid):
    chain, first, second = tmp_path / "chain.xml", tmp_path / "1.txt", tmp_path / "2.txt"
    status, _, err = run_apply("--baseline", "asls:lam=3e4,iterations=4", "--range", "x < 640",
                               "--output", "baseline", "--save", str(chain),
                               "--write-grid", str(first), example_grid)
    assert status == 0, err
    assert 'lam="30000" p="0.01" iterations="4" range="x &lt; 640 "' in chain.read_text()
    status, _, err = run_apply("--filters", str(chain), "--write-grid", str(second), example_grid)
    assert status == 0, err
    assert first.read_bytes() == second.read_bytes()
    x, y, z = tolmara.read_grid(str(first))
    assert not numpy.allclose(z, tolmara.read_grid(example_grid)[2])
