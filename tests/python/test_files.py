"""What the module takes from the outside as tolmara-apply takes it: file names as bytes,
decimal commas, layouts the rule cannot decide, the axes of Chain.apply, and memory
that runs out."""

import os
import pathlib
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


@pytest.fixture
def open_folder():
    """A folder of its own below /tmp that another user may pass through (pytest's own
    folders are root's only)."""
    import shutil
    import tempfile

    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o711)
    yield pathlib.Path(folder)
    shutil.rmtree(folder)


def test_a_link_another_user_planted_in_a_sticky_folder_is_not_followed(open_folder):
    import pwd
    import shutil

    if os.geteuid() != 0:
        pytest.skip("planting a link as another user needs root")
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("no setpriv")
    nobody = pwd.getpwnam("nobody")
    tmp_path = open_folder
    sticky, private = tmp_path / "sticky", tmp_path / "root"
    sticky.mkdir(mode=0o1777)
    os.chmod(sticky, 0o1777)
    private.mkdir(mode=0o700)
    secret = private / "secret.xml"
    secret.write_bytes(b"old")
    planted = sticky / "chain.xml"
    done = subprocess.run([setpriv, f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                           "--clear-groups", "ln", "-s", str(secret), str(planted)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        pytest.skip(f"setpriv cannot act as nobody here: {done.stderr.strip()}")
    chain = tolmara.Chain().define("v", range="1")
    with pytest.raises(OSError, match=r"cannot save: refusing to follow the symbolic link "
                                      rf".*chain\.xml: it belongs to another user "
                                      rf"\(uid {nobody.pw_uid}\)"):
        chain.save(planted)
    assert secret.read_bytes() == b"old" and planted.is_symlink()
    assert sorted(os.listdir(sticky)) == ["chain.xml"]


def test_plugin_folders_that_load_nothing_say_why(tmp_path):
    # A plug-in built for another processor: its ELF header says AArch64.
    library = bytearray(open(os.path.join(tolmara.Chain().plugin_folder, "librangevariable.so"),
                             "rb").read())
    library[18:20] = (183).to_bytes(2, "little")
    (tmp_path / "libarm.so").write_bytes(bytes(library))
    with pytest.raises(OSError, match="libarm.so: not a shared library for this processor: "
                                      r"built for AArch64 \(64-bit, little-endian\)"):
        tolmara.Chain(plugins=tmp_path)
    # No descriptor left: the module says so, not that the folder holds no plug-in.
    code = """
import os, resource, tolmara
free = 0  # the lowest free descriptor: as the limit, none is left below it
while True:
    try:
        os.fstat(free)
    except OSError:
        break
    free += 1
resource.setrlimit(resource.RLIMIT_NOFILE, (free, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
try:
    tolmara.Chain()
except OSError as e:
    print(e)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300)
    assert "cannot load the plug-ins of " in done.stdout, done.stdout + done.stderr
    assert "too many open files (the limit of this process is" in done.stdout
