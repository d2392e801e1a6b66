#!/usr/bin/env python3
"""Times chain.apply in Python, checks included, on the grid of tolmara-diagnosticsbench.

    diagnosticspython.py [SIZE] [REPEAT]

The chains are the benchmark's "clean" chain (shaped like the bundled example's: no
zero and no NaN in any result) and "above" (range "z > 0.5", whose rows without such a
point average to 0). Prints one line per chain: "CASE/SIZE milliseconds warnings". The
grid: x and y 400 + 0.2 i, z = sin(0.001 k) for the k-th point, x fastest. chain.apply
always checks; set its time beside tolmara-diagnosticsbench's plain/CASE/SIZE, the same
apply without any check, for what the checks and the binding add together.
"""

import sys
import time
import warnings

import numpy as np
import tolmara


def chains():
    yield "clean", (tolmara.Chain()
                    .define("band", range="x >= 650 and x <= 680")
                    .define("baseline", range="x >= 740 and x <= 780")
                    .define("early", range="y < 450", type="col")
                    .define("final", range="x >= 650 and x <= 680 and y >= 790", type="single")
                    .define("blank", type="single", values="0.0123"))
    yield "above", tolmara.Chain().define("above", range="z > 0.5")


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    axis = 400 + 0.2 * np.arange(size)
    z = np.sin(0.001 * np.arange(size * size, dtype=np.float64)).reshape(size, size)
    for name, chain in chains():
        best = float("inf")
        found = 0
        for _ in range(repeat):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", tolmara.TolmaraWarning)
                start = time.perf_counter()
                chain.apply(axis, axis, z)
                best = min(best, time.perf_counter() - start)
            found = len(caught)
        print(f"{name}/{size} {best * 1e3:.3f} {found}")


if __name__ == "__main__":
    main()
