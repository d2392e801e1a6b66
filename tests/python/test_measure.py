"""The "Measure a region" filter through chain.measure: every statistic against numpy's
NaN-skipping statistics over each piece on random grids with NaN, a chain of every kind
against the runner, and its refusals and warnings.

numpy sums in pairs and the filter in grid order, so results agree within 1e-12 of the
slice's scale rather than to the bit (the C++ tests check the bits)."""

import warnings

import numpy as np
import pytest

import tolmara
from conftest import csv_variables, run_apply, same_bits, write_grid

STATISTICS = ["mean", "sum", "count", "min", "max", "median", "std", "integral",
              "integral_above_line", "peak_above_line", "argmax", "argmin"]
TYPES = ["row", "col", "single"]
trapezoid = getattr(np, "trapezoid", None) or np.trapz


@pytest.fixture
def chain():
    made = tolmara.Chain()
    if "measure" not in made.kinds:
        pytest.skip("no plug-in offers the measure kind")
    return made


def runs(kept):
    """The (begin, end) of each run of consecutive True entries."""
    out, begin = [], None
    for k, flag in enumerate(list(kept) + [False]):
        if flag and begin is None:
            begin = k
        elif not flag and begin is not None:
            out.append((begin, k))
            begin = None
    return out


def integral(c, v):
    """Trapezoids over each run of non-NaN values of v; NaN where nothing counts."""
    kept = ~np.isnan(v)
    if not kept.any():
        return np.nan
    return sum(trapezoid(v[b:e], c[b:e]) for b, e in runs(kept) if e - b > 1)


def above_line(c, v):
    kept = ~np.isnan(v)
    first, last = np.flatnonzero(kept)[[0, -1]]
    span = c[last] - c[first]
    t = (c - c[first]) / span if span != 0 else np.zeros_like(c)
    return v - ((1 - t) * v[first] + t * v[last])


def expected_slice(name, c, v):
    """One slice: coordinates c and values v, NaN where a point does not count."""
    kept = ~np.isnan(v)
    if name == "count":
        return float(kept.sum())
    if not kept.any():
        return np.nan
    simple = {"mean": np.nanmean, "sum": np.nansum, "min": np.nanmin, "max": np.nanmax,
              "median": np.nanmedian, "std": np.nanstd}
    if name in simple:
        return simple[name](v)
    if name == "integral":
        return integral(c, v)
    if name == "integral_above_line":
        return integral(c, np.where(kept, above_line(c, v), np.nan))
    if name == "peak_above_line":
        return np.nanmax(np.where(kept, above_line(c, v), np.nan))
    if name == "argmax":
        return c[np.nanargmax(v)]
    return c[np.nanargmin(v)]


def expected(name, x, y, masked, kind):
    if kind == "row":
        return [expected_slice(name, x, row) for row in masked]
    if kind == "col":
        return [expected_slice(name, y, col) for col in masked.T]
    if name in ("integral", "integral_above_line", "peak_above_line"):
        rows = []
        for row in masked:
            kept = ~np.isnan(row)
            counts = kept.any() if name == "peak_above_line" else any(
                e - b > 1 for b, e in runs(kept))
            rows.append(expected_slice(name, x, row) if counts else np.nan)
        rows = np.array(rows)
        if np.isnan(masked).all():
            return [np.nan]
        if np.isnan(rows).all():
            return [0.0]
        return [np.nanmax(rows) if name == "peak_above_line" else integral(y, rows)]
    flat = masked.ravel()
    return [expected_slice(name, np.zeros_like(flat), flat)]


def grids():
    """Random grids with NaN, each with a range: (case, x, y, z, range, selected)."""
    rng = np.random.default_rng(20261226)
    for case in range(7):
        nx, ny = rng.integers(1, 40, size=2)
        if case == 6:
            nx = 1500  # rows longer than a block of the kernel
        x = np.sort(rng.uniform(400, 700, nx))  # non-uniform
        y = np.sort(rng.uniform(0, 50, ny))
        if case == 5:
            x, y = x[::-1], y[::-1]  # descending axes: negative areas, as numpy's
        z = rng.normal(1.0, 2.0, (ny, nx))
        if case % 2:
            z = np.round(z)  # ties
        z[rng.random((ny, nx)) < 0.1] = np.nan
        if case < 3:
            # A point range: the points left out hold a value the range refuses.
            selected = rng.random((ny, nx)) < 0.7
            z = np.where(selected, z, 1e300)
            yield case, x, y, z, "z < 1e299", selected
        else:
            lo, hi = np.quantile(x, [0.2, 0.8])
            gap = x[nx // 2]
            selected = np.broadcast_to((x > lo) & (x < hi) & (x != gap), (ny, nx)).copy()
            yield case, x, y, z, f"x > {lo!r} and x < {hi!r} and abs(x - {gap!r}) > 1e-9", \
                selected


@pytest.mark.parametrize("name", STATISTICS)
def test_every_statistic_matches_numpy_over_each_piece(chain, name):
    for case, x, y, z, selection, selected in grids():
        masked = np.where(selected, z, np.nan)
        scale = np.nanmax(np.abs(masked), initial=1.0) * max(np.ptp(x), np.ptp(y), 1.0)
        for kind in TYPES:
            if kind == "single" and name in ("argmax", "argmin"):
                continue
            measured = tolmara.Chain().measure("m", name, range=selection, type=kind)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", tolmara.TolmaraWarning)
                got = np.atleast_1d(measured.apply(x, y, z)["m"])
            want = np.array(expected(name, x, y, masked, kind), dtype=float)
            np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12 * scale,
                                       err_msg=f"{name}, {kind}, grid {case}")


def test_a_chain_of_every_kind_gives_the_runners_numbers(chain, tmp_path):
    if "transform" not in chain.kinds:
        pytest.skip("no plug-in offers the transform kind")
    rng = np.random.default_rng(25)
    for seed in range(3):
        nx, ny = int(rng.integers(3, 30)), int(rng.integers(2, 12))
        x = np.sort(rng.uniform(600, 720, nx))
        y = np.sort(rng.uniform(0, 40, ny))
        z = rng.normal(size=(ny, nx))
        z[rng.random(size=z.shape) < 0.1] = np.nan
        made = (tolmara.Chain()
                .define("base", range="x > 700", type="row")
                .transform("z - base", range="z == z")
                .measure("peak", "peak_above_line", range="x > 640 and x < 690")
                .transform("z / (1 + abs(peak))")
                .measure("area", "integral", range="x > 620", type="single")
                .measure("spread", "std", range="1", type="col"))
        grid, document = tmp_path / f"grid{seed}.txt", tmp_path / f"chain{seed}.xml"
        write_grid(grid, x, y, z)
        made.save(document)
        status, out, err = run_apply("--filters", str(document), "--format", "csv", str(grid))
        assert status == 0, err
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tolmara.TolmaraWarning)
            result = made.apply(x, y, z)
        expected_values = csv_variables(out)
        assert sorted(result) == sorted(name for _, name in expected_values)
        for (_, name), (_kind, values) in expected_values.items():
            assert same_bits(result[name], values), (name, result[name], values)


def test_refusals_name_what_is_wrong(chain):
    x, y, z = np.array([1.0, 2.0]), np.array([0.0]), np.array([[1.0, 2.0]])
    with pytest.raises(tolmara.ExpressionError, match=r'unknown statistic "avg"; the '
                       r"statistics are mean, sum, count, .*, argmax, argmin"):
        chain.measure("m", "avg", range="1").apply(x, y, z)
    with pytest.raises(tolmara.ExpressionError, match="argmax"):
        tolmara.Chain().measure("m", "argmax", range="1", type="single").apply(x, y, z)
    with pytest.raises(ValueError, match="row"):
        tolmara.Chain().measure("m", "mean", type="column")


def test_a_slice_with_nothing_left_is_nan_and_warned_of(chain):
    x, y = np.array([1.0, 2.0, 3.0]), np.array([10.0, 20.0, 30.0])
    z = np.array([[np.nan, 1.0, 2.0], [3.0, 4.0, 5.0], [np.nan, 6.0, 7.0]])
    chain.measure("m", "median", range="x < 1.5")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = chain.apply(x, y, z)
    assert same_bits(result["m"], [np.nan, 3.0, np.nan])
    messages = [str(w.message) for w in caught]
    assert any("in 2 of 3 slices (y = 10, 30); their values are nan" in m
               for m in messages), messages
    # The NaN values are left out, not averaged: nothing is said of them otherwise.
    assert len(messages) == 1, messages


@pytest.mark.parametrize("arguments, status, expected", [
    # --measure after --name makes that filter the measure; --range, --value, --type
    # configure it; a later --measure starts the next one.
    (["--name", "mid", "--measure", "median", "--range", "x > 1", "--type", "single",
      "--measure", "max", "--value", "z * 2", "--range", "1"], 0,
     "# measure0: row (a function of y), 2 values\n# xy\tmeasure0\n10\t4\n20\t8\n\n"
     "# mid: single\n3\n"),
    (["--measure", "avg"], 64, 'filter 1: --measure: unknown statistic "avg"; the statistics '
                               "are mean, sum, count, min, max, median, std, integral, "
                               "integral_above_line, peak_above_line, argmax, argmin"),
    (["--measure", "mean", "--values", "1 2"], 64, "--values does not apply to the measure"),
    (["--measure", "mean", "--type", "column"], 64, '--type "column": use row, col or single'),
    (["--measure", "argmin", "--type", "single"], 65, "argmin"),
])
def test_the_runners_measure_options(tmp_path, arguments, status, expected):
    grid = tmp_path / "grid.txt"
    grid.write_text("xy 1 2\n10 1 2\n20 3 4\n")
    done, out, err = run_apply(*arguments, str(grid))
    assert done == status, err
    assert expected in (out if status == 0 else err), (out, err)
