"""What the module takes from the outside as tolmara-apply takes it: file names as bytes,
decimal commas, layouts the rule cannot decide, the axes of Chain.apply, and memory
that runs out."""

import os
import subprocess
import sys

import numpy
import pytest

import tolmara
from conftest import run_apply

GOOD = b"xy 1 2\n10 1 2\n20 3 4\n"


def listing(folder):
    return sorted(os.listdir(os.fsencode(folder)))


def test_a_latin1_name_is_read_and_written_as_the_bytes_given(tmp_path):
    folder = os.fsencode(tmp_path)
    grid = folder + b"/M\xe4rz.txt"
    with open(grid, "wb") as out:
        out.write(GOOD)
    # bytes, and str as os.fsdecode gives it (U+DCE4 for the byte), name the same file.
    for path in (grid, os.fsdecode(grid)):
        x, y, z = tolmara.read_grid(path)
        assert list(x) == [1.0, 2.0] and list(y) == [10.0, 20.0]
    chain = tolmara.Chain().define("v", range="1", type="single")
    chain.save(os.fsdecode(folder + b"/Kette-\xe4.xml"))
    assert listing(tmp_path) == [b"Kette-\xe4.xml", b"M\xe4rz.txt"]
    again = tolmara.Chain.load(folder + b"/Kette-\xe4.xml")
    assert again.apply(x, y, z) == {"v": 2.5}

    # The name in a message shows the byte; the exception's file is the name itself.
    with pytest.raises(FileNotFoundError, match=r"n\\xE4\.txt: cannot read: no such file"):
        tolmara.read_grid(folder + b"/n\xe4.txt")
    bad = folder + b"/b\xe4d.txt"
    with open(bad, "wb") as out:
        out.write(b"xy 1 2\n10 1 x\n")
    with pytest.raises(tolmara.GridError) as caught:
        tolmara.read_grid(bad)
    assert caught.value.file == os.fsdecode(bad)
    assert str(caught.value).startswith(os.fsdecode(folder) + "/b\\xE4d.txt:2: field 3")
    assert listing(tmp_path) == [b"Kette-\xe4.xml", b"M\xe4rz.txt", b"b\xe4d.txt"]


DECIMAL_COMMA = "time;wavelength;absorbance\n0;350,5;0,01569\n1;350,5;0,02\n"

# (text, read_grid options, runner options, exception, what the message holds)
TEXT_FAULTS = [
    ("decimal-comma", DECIMAL_COMMA, {}, [], tolmara.GridError,
     "bad.txt:2: 5 fields, but the header on line 1 names 3 columns; its numbers look like "
     "they use a decimal comma (\"0;350,5;0,01569\"): read the file with --decimal , "
     "(decimal=\",\" in Python)"),
    ("bare-three-wide", "1 2 3\n4 5 6\n7 8 9\n", {}, [], tolmara.GridError,
     "cannot tell the layout from the first lines; tried as columns: no point for x = 4"),
    ("cr-in-quotes", 'x,y,z,note\n1,1,5,"a\rb"\n', {}, [], tolmara.GridError,
     "a CR alone ends a line here, while other lines end in LF"),
    ("decimal-semicolon", "1 2\n", {"decimal": ";"}, ["--decimal", ";"], ValueError,
     "decimal \";\": use \".\" or \",\""),
]


@pytest.mark.parametrize("name, text, options, runner_options, error, message", TEXT_FAULTS,
                         ids=[c[0] for c in TEXT_FAULTS])
def test_text_the_reader_refuses_is_refused_as_the_runner_refuses_it(
        tmp_path, name, text, options, runner_options, error, message):
    path = tmp_path / "bad.txt"
    path.write_bytes(text.encode())
    with pytest.raises(error) as caught:
        tolmara.read_grid(path, **options)
    assert message in str(caught.value)
    status, out, err = run_apply("--range", "1", *runner_options, str(path))
    assert status == (64 if error is ValueError else 65) and out == ""
    if error is not ValueError:
        assert err.startswith(f"tolmara-apply: {caught.value}")
    assert listing(tmp_path) == [b"bad.txt"]


# Axes the file reader refuses are refused by Chain.apply too, with GridError.
AXIS_FAULTS = [
    ([1.0, numpy.nan], [1.0], "x[1] is nan, not a finite number: axis values must be finite"),
    ([1.0], [-numpy.inf, 2.0], "y[0] is -inf, not a finite number"),
    ([3.0, 1.0, 3.0], [1.0], "the x value 3 appears twice (x[0] and x[2])"),
    ([1.0], [0.0, -0.0], "appears twice (y[0] and y[1])"),
    ([], [1.0], "x is empty: each axis needs at least one value"),
]


@pytest.mark.parametrize("x, y, message", AXIS_FAULTS)
def test_apply_checks_the_axes_as_the_file_reader_does(x, y, message):
    z = numpy.zeros((len(y), len(x)))
    with pytest.raises(tolmara.GridError) as caught:
        tolmara.Chain().define("v", range="1", type="single").apply(x, y, z)
    assert message in str(caught.value)


def test_memory_that_runs_out_is_a_memory_error():
    # A view of 16 GB (numpy.broadcast_to) under a limit of 4 GB of address space, in a
    # process of its own: the copy of z cannot be made.
    code = """
import resource, numpy, tolmara
chain = tolmara.Chain().define("v", range="1", type="single")
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
z = numpy.broadcast_to(numpy.float64(1.0), (100000, 20000))
try:
    chain.apply(numpy.arange(20000.0), numpy.arange(100000.0), z)
except MemoryError:
    print("MemoryError")
except Exception as e:
    print(type(e).__name__, e)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300)
    assert done.stdout.strip() == "MemoryError", done.stdout + done.stderr
