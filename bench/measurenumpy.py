#!/usr/bin/env python3
"""Times numpy's NaN-skipping statistics on tolmara-measurebench's grid.

    measurenumpy.py SIZE

Prints one line per case, "STATISTIC/RANGE/TYPE milliseconds", for nanmedian and, as a
yardstick, nanmean: RANGE band (650 < x < 680) or points (z > 0.5), TYPE row (one value
per y, along x: axis 1), col (one value per x, along y: axis 0) or single (the whole
grid). The grid: x = 400 + 400 i / n, y = 1000 j / n, z = sin(0.001 k) for the k-th
point, x fastest; unselected points are NaN, as numpy users mask them. Only the
statistic is timed, not the masking. Exits with 3 when numpy is missing.
"""

import sys
import time
import warnings

try:
    import numpy as np
except ImportError:
    print("numpy is not installed", file=sys.stderr)
    sys.exit(3)


def best_of(function, repeats=5):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best * 1e3


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    n = int(sys.argv[1])
    x = 400 + 400 * np.arange(n) / n
    z = np.sin(0.001 * np.arange(n * n)).reshape(n, n)  # z[j, i], x fastest
    masks = {
        "band": np.broadcast_to((x > 650) & (x < 680), (n, n)),
        "points": z > 0.5,
    }
    axes = {"row": 1, "col": 0, "single": None}
    functions = {"median": np.nanmedian, "mean": np.nanmean}
    for range_name, mask in masks.items():
        masked = np.where(mask, z, np.nan)
        for type_name, axis in axes.items():
            for statistic, function in functions.items():
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", RuntimeWarning)  # all-NaN slices
                    ms = best_of(lambda: function(masked, axis=axis))
                print(f"{statistic}/{range_name}/{type_name} {ms:.3f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
