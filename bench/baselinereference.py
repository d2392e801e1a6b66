#!/usr/bin/env python3
"""Times the numpy and scipy references of the baseline methods on the spectra that
tolmara-baselinebench fits, each spectrum on its own in a Python loop, as a user fits
them without tolmara:

  poly3        numpy.polynomial.polynomial.polyfit(x, z, 3) per spectrum
  poly3+eval   the same and polyval of the fit at every point (the baseline itself)
  asls10       the sparse AsLS (lam 1e5, p 0.01, 10 solves by scipy.sparse.linalg.spsolve,
               the weights p where z > b and 1 - p elsewhere) per spectrum

Prints the time for all spectra in ms and per spectrum in microseconds. AsLS in scipy
takes about 15 ms a spectrum (30 s for 2000), so --asls-spectra times a first part and
scales it to the whole grid (said so in its line).

    /usr/bin/python3 bench/baselinereference.py [--spectra N] [--points M] [--asls-spectra K]

Exits with 3 when numpy or scipy is missing.
"""

import argparse
import sys
import time


def make_spectra(spectra, points, np):
    i = np.arange(points, dtype=float)
    u = i / (points - 1)
    x = 400 + 500 * u
    s = np.arange(spectra, dtype=float)[:, None]
    share = s / spectra
    first = (u - 0.3 - 0.1 * share) / 0.02
    second = (u - 0.7) / 0.04
    z = (0.2 + 0.3 * u + 0.1 * share * u * u - 0.2 * u * u * u
         + 1.5 * np.exp(-first * first) + 0.8 * np.exp(-second * second)
         + 0.01 * np.sin(12.9898 * i + 78.233 * s))
    return x, z


def asls_reference(z, lam, p, iterations, np, sparse, spsolve):
    """The textbook sparse AsLS of one spectrum (Eilers and Boelens)."""
    n = z.size
    d = sparse.diags([1, -2, 1], [0, -1, -2], shape=(n, n - 2))
    penalty = lam * d.dot(d.transpose())
    w = np.ones(n)
    for _ in range(iterations):
        weights = sparse.spdiags(w, 0, n, n)
        b = spsolve((weights + penalty).tocsc(), w * z)
        w = np.where(z > b, p, 1 - p)
    return b


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--spectra", type=int, default=2000)
    parser.add_argument("--points", type=int, default=2000)
    parser.add_argument("--asls-spectra", type=int, default=None,
                        help="time AsLS on the first K spectra only and scale to all")
    options = parser.parse_args()
    if options.spectra < 1 or options.points < 4:
        parser.error("--spectra wants at least 1, --points at least 4")
    try:
        import numpy as np
        from numpy.polynomial import polynomial
        from scipy import sparse
        from scipy.sparse.linalg import spsolve
    except ImportError as missing:
        print(f"baselinereference.py: {missing}", file=sys.stderr)
        return 3

    x, z = make_spectra(options.spectra, options.points, np)
    size = f"{options.spectra}x{options.points}"

    def report(label, seconds, timed, scaled=False):
        total = seconds * options.spectra / timed
        note = f" (timed on {timed} spectra, scaled)" if scaled else ""
        print(f"{label}/{size} {total * 1e3:.1f} ms, {seconds / timed * 1e6:.1f} us per spectrum"
              f"{note}")

    start = time.perf_counter()
    for row in z:
        polynomial.polyfit(x, row, 3)
    report("poly3", time.perf_counter() - start, options.spectra)

    start = time.perf_counter()
    for row in z:
        polynomial.polyval(x, polynomial.polyfit(x, row, 3))
    report("poly3+eval", time.perf_counter() - start, options.spectra)

    timed = min(options.asls_spectra or options.spectra, options.spectra)
    start = time.perf_counter()
    for row in z[:timed]:
        asls_reference(row, 1e5, 0.01, 10, np, sparse, spsolve)
    report("asls10", time.perf_counter() - start, timed, timed < options.spectra)
    return 0


if __name__ == "__main__":
    sys.exit(main())
