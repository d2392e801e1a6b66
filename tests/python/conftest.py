"""Shared fixtures of the Python tests: the runner, the examples and grid files.

CTest sets TOLMARA_APPLY (the runner), TOLMARA_SOURCE_DIR and PYTHONPATH (the
module in the build tree)."""

import csv
import io
import math
import os
import struct
import subprocess

import pytest

SOURCE_DIR = os.environ.get(
    "TOLMARA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
APPLY = os.environ.get("TOLMARA_APPLY", os.path.join(SOURCE_DIR, "build", "bin", "tolmara-apply"))


def run_apply(*arguments, cwd=None):
    """Runs tolmara-apply; returns (status, stdout, stderr) as text."""
    done = subprocess.run([APPLY, *arguments], capture_output=True, text=True, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def csv_variables(text):
    """Runner CSV -> {(file, name): (kind, [values])} in the order of the lines; the
    file is None for the one-file form."""
    rows = list(csv.reader(io.StringIO(text)))
    header, body = rows[0], rows[1:]
    batch = header[0] == "file"
    out = {}
    for row in body:
        if not batch:
            row = [None] + row
        file, name, kind, index, _axis, value = row[:6]
        entry = out.setdefault((file, name), (kind, []))
        assert int(index) == len(entry[1])
        entry[1].append(float(value))
    return out


def bits(value):
    """The double's bits; every NaN alike (the runner writes them all as "nan")."""
    if math.isnan(value):
        return "nan"
    return struct.pack("<d", value)


def same_bits(a, b):
    a = [float(v) for v in (a if hasattr(a, "__len__") else [a])]
    b = [float(v) for v in (b if hasattr(b, "__len__") else [b])]
    return len(a) == len(b) and all(bits(p) == bits(q) for p, q in zip(a, b))


def write_grid(path, x, y, z):
    """Writes a matrix-layout grid file whose numbers read back to the same doubles."""
    with open(path, "w") as out:
        out.write("xy " + " ".join(repr(float(v)) for v in x) + "\n")
        for j, yv in enumerate(y):
            out.write(repr(float(yv)) + " " + " ".join(repr(float(v)) for v in z[j]) + "\n")


@pytest.fixture
def example_grid():
    return os.path.join(EXAMPLES, "spectra.txt")


@pytest.fixture
def example_chain():
    return os.path.join(EXAMPLES, "spectra-chain.xml")


@pytest.fixture
def small_grids(tmp_path):
    """Twenty small grids in tmp_path/grids, g00.txt .. g19.txt, of varying shapes."""
    import numpy

    rng = numpy.random.default_rng(20)
    folder = tmp_path / "grids"
    folder.mkdir()
    paths = []
    for k in range(20):
        nx, ny = 5 + k % 4, 3 + k % 5
        x = 640.0 + 10.0 * numpy.arange(nx)
        y = numpy.arange(ny, dtype=float)
        z = rng.normal(size=(ny, nx))
        path = folder / f"g{k:02d}.txt"
        write_grid(path, x, y, z)
        paths.append(str(path))
    return paths
