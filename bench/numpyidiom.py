#!/usr/bin/env python3
"""Times numpy's idiom for each case of tolmara-bench on the benchmark's grid.

    numpyidiom.py SIZE[,SIZE...] CASE[,CASE...]

CASE is RANGE/VALUE/TYPE as tolmara-bench names them (RANGE: band, y-band, z, x+y;
VALUE: z, z*z, log10; TYPE: row, col, single), or "chain": tolmara-transformbench's
chain (the band's mean per y, a baseline per y from x < 450, z minus the baseline, the
band's mean per y again). Prints one line per case and size:
"CASE/SIZE milliseconds". The grid: x = 400 + 400 i / n, y = 1000 j / n,
z = sin(0.001 k) for the k-th point, x fastest. numpy sums pairwise, so its results are
close to the filter's but not the same doubles; only the time is reported.
"""

import sys
import time

try:
    import numpy as np
except ImportError:
    print("numpy is not installed", file=sys.stderr)
    sys.exit(3)


def selection(rng, x, y, z):
    """The selected points as a boolean mask over z, or an x or y selection."""
    if rng == "band":
        return ("x", (x > 650) & (x < 680))
    if rng == "y-band":
        return ("y", (y > 10) & (y < 20))
    if rng == "z":
        return ("point", z > 0.5)
    return ("point", (x[np.newaxis, :] + y[:, np.newaxis]) > 1000)


def apply_value(value, v):
    if value == "z":
        return v
    if value == "z*z":
        return v * v
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.log10(v)


def average(rng, value, kind, x, y, z):
    """Slice means (and counts) in numpy's usual way."""
    axis = 0 if kind == "col" else 1
    how, sel = selection(rng, x, y, z)
    if how == "x":
        picked = apply_value(value, z[:, sel])
        sums = picked.sum(axis=axis)
        counts = np.full(sums.shape, z.shape[0] if axis == 0 else int(sel.sum()))
        if axis == 0:
            full = np.zeros(z.shape[1])
            full[sel] = sums
            sums = full
            counts = np.where(sel, z.shape[0], 0)
    elif how == "y":
        picked = apply_value(value, z[sel, :])
        sums = picked.sum(axis=axis)
        if axis == 0:
            counts = np.full(sums.shape, int(sel.sum()))
        else:
            full = np.zeros(z.shape[0])
            full[sel] = sums
            sums = full
            counts = np.where(sel, z.shape[1], 0)
    else:
        sums = np.where(sel, apply_value(value, z), 0.0).sum(axis=axis)
        counts = sel.sum(axis=axis)
    means = np.divide(sums, counts, out=np.zeros_like(sums), where=counts != 0)
    if kind == "single":
        total = counts.sum()
        return float((counts * means).sum() / total) if total > 0 else 0.0
    return means


def chain(x, z):
    """The chain "define band; define baseline; transform z - baseline; define corrected"."""
    band_columns = (x > 650) & (x < 680)
    band = z[:, band_columns].mean(axis=1)
    baseline = z[:, x < 450].mean(axis=1)
    corrected_grid = z - baseline[:, np.newaxis]
    corrected = corrected_grid[:, band_columns].mean(axis=1)
    return band, baseline, corrected


def best_time(run, budget=0.4):
    best = float("inf")
    spent = 0.0
    rounds = 0
    while rounds < 3 or (spent < budget and rounds < 50):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best = min(best, elapsed)
        spent += elapsed
        rounds += 1
    return best


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 64
    sizes = [int(s) for s in sys.argv[1].split(",")]
    cases = sys.argv[2].split(",")
    for n in sizes:
        x = 400 + 400 * np.arange(n) / n
        y = 1000 * np.arange(n) / n
        z = np.sin(0.001 * np.arange(n * n, dtype=np.float64)).reshape(n, n)
        for case in cases:
            if case == "chain":
                seconds = best_time(lambda: chain(x, z))
                print(f"{case}/{n} {seconds * 1e3:.4f}", flush=True)
                continue
            rng, value, kind = case.split("/")
            seconds = best_time(lambda: average(rng, value, kind, x, y, z))
            print(f"{case}/{n} {seconds * 1e3:.4f}", flush=True)
        del z
    return 0


if __name__ == "__main__":
    sys.exit(main())
