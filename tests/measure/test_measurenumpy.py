"""The measure core against numpy's NaN-skipping statistics on random grids with NaN.

numpy sums in pairs and the core in grid order, so results agree within 1e-12 of the
slice's scale rather than to the bit (the C++ table test checks the bits)."""

import os
import subprocess

import pytest

np = pytest.importorskip("numpy")

PROBE = os.environ.get("TOLMARA_MEASUREPROBE")
STATISTICS = ["mean", "sum", "count", "min", "max", "median", "std", "integral",
              "integral_above_line", "peak_above_line", "argmax", "argmin"]
trapezoid = getattr(np, "trapezoid", None) or np.trapz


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
    if kind == 0:
        return [expected_slice(name, x, row) for row in masked]
    if kind == 1:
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
    rng = np.random.default_rng(20261226)
    for case in range(6):
        nx, ny = rng.integers(1, 40, size=2)
        x = np.sort(rng.uniform(400, 700, nx))  # non-uniform
        y = np.sort(rng.uniform(0, 50, ny))
        if case == 5:
            x, y = x[::-1], y[::-1]  # descending axes: negative areas, as numpy's
        z = rng.normal(1.0, 2.0, (ny, nx))
        if case % 2:
            z = np.round(z)  # ties
        z[rng.random((ny, nx)) < 0.1] = np.nan
        if case < 3:
            selected = rng.random((ny, nx)) < 0.7
        else:
            lo, hi = np.quantile(x, [0.2, 0.8])
            selected = np.broadcast_to((x > lo) & (x < hi), (ny, nx)).copy()
            selected[:, nx // 2] = False  # a gap in the band
        yield case, x, y, z, selected


def probe(tmp_path, x, y, z, selected, name, kind):
    path = tmp_path / "grid.txt"
    numbers = [len(x), len(y), *x, *y, *z.ravel(), *selected.ravel().astype(int)]
    path.write_text(" ".join(repr(float(n)) if isinstance(n, float) else str(n)
                             for n in numbers))
    done = subprocess.run([PROBE, str(path), name, str(kind)], capture_output=True,
                          text=True, check=True)
    return np.array([float(line) for line in done.stdout.split()])


@pytest.mark.skipif(not PROBE, reason="TOLMARA_MEASUREPROBE is not set")
@pytest.mark.parametrize("name", STATISTICS)
def test_statistic_matches_numpy(tmp_path, name):
    for case, x, y, z, selected in grids():
        masked = np.where(selected, z, np.nan)
        scale = np.nanmax(np.abs(z)) * max(np.ptp(x), np.ptp(y), 1.0)
        for kind in (0, 1, 2):
            if kind == 2 and name in ("argmax", "argmin"):
                continue
            got = probe(tmp_path, x, y, z, selected, name, kind)
            want = np.array(expected(name, x, y, masked, kind), dtype=float)
            np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12 * scale,
                                       err_msg=f"{name}, type {kind}, grid {case}")
