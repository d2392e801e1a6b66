"""Provenance: the record every JSON result carries, --checksums beside the reading,
--provenance beside text and CSV output, and --rerun repeating a run from its record."""

import hashlib
import json
import os
import re

import pytest

import tolmara
from conftest import EXAMPLES, run_apply, same_bits

CHAIN = os.path.join(EXAMPLES, "spectra-chain.xml")
SPECTRA = os.path.join(EXAMPLES, "spectra.txt")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def large_grid(path, rows=300, columns=400):
    """A text grid of a few MiB, more than one block of the reader."""
    with open(path, "w") as f:
        f.write("y\\x " + " ".join(str(500 + i) for i in range(columns)) + "\n")
        for j in range(rows):
            f.write(f"{j} " + " ".join(f"{(i * j) % 97 / 7:.17g}" for i in range(columns)) + "\n")


def test_json_output_holds_the_provenance_of_the_run(tmp_path):
    status, out, err = run_apply("--filters", CHAIN, SPECTRA, "--format", "json", "--quiet")
    assert status == 0, err
    record = json.loads(out)["provenance"]
    assert record["tolmara_version"] == tolmara.__version__
    with open(CHAIN, "rb") as f:
        document = f.read()
    assert record["chain"]["document"].encode() == document
    assert record["chain"]["sha256"] == hashlib.sha256(document).hexdigest()
    [given] = record["inputs"]
    assert given["path"] == SPECTRA
    assert given["absolute_path"] == os.path.abspath(SPECTRA)
    assert given["size"] == os.path.getsize(SPECTRA)
    assert int(given["modified_ns"]) == os.stat(SPECTRA).st_mtime_ns
    assert "sha256" not in given                          # nothing hashed unasked
    assert record["arguments"] == ["tolmara-apply", "--filters", CHAIN, SPECTRA, "--format",
                                   "json", "--quiet"]
    assert record["working_directory"] == os.getcwd()
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", record["time"])


def test_checksums_equal_sha256sum_of_every_input(tmp_path):
    large = tmp_path / "large.txt"
    large_grid(large)
    netcdf = tmp_path / "grid.nc"
    status, _, err = run_apply("--name", "b", "--range", "1", str(large), "--write-grid",
                               str(netcdf))
    assert status == 0, err
    with open(netcdf, "ab") as f:  # bytes past the variables, which the reader skips
        f.write(b"\0" * 5000)
    files = [SPECTRA, str(large), str(netcdf)]
    status, out, err = run_apply("--name", "b", "--range", "1", *files, "--format", "jsonl",
                                 "--checksums", "--quiet")
    assert status == 0, err
    lines = [json.loads(line) for line in out.splitlines()]
    for path, line in zip(files, lines):
        [given] = line["provenance"]["inputs"]
        assert given["path"] == path and given["sha256"] == sha256(path)


def test_provenance_file_beside_csv_output(tmp_path):
    target = tmp_path / "run.json"
    status, out, err = run_apply("--filters", CHAIN, SPECTRA, "--format", "csv", "--checksums",
                                 "--provenance", str(target), "--quiet")
    assert status == 0, err
    assert out.startswith("name,kind,index,axis,value,axis_name\n")   # CSV as it was
    record = json.loads(target.read_text())
    assert record["inputs"][0]["sha256"] == sha256(SPECTRA)


def test_rerun_reproduces_the_numbers_and_reports_a_changed_input(tmp_path):
    grid = tmp_path / "grid.txt"
    large_grid(grid, rows=20, columns=30)
    record = tmp_path / "run.json"
    status, first, err = run_apply("--name", "b", "--range", "x > 510", "--type", "col", str(grid),
                                   "--format", "json", "--checksums", "--provenance",
                                   str(record))
    assert status == 0, err
    # From another folder, with a record of size and time only too.
    status, again, err = run_apply("--rerun", str(record), "--format", "json", cwd=EXAMPLES)
    assert status == 0, err
    assert "the checksum matches" in err
    values = [v["values"] for v in json.loads(first)["variables"]]
    assert [v["values"] for v in json.loads(again)["variables"]] == values

    plain = tmp_path / "plain.json"
    plain.write_text(first.replace('"sha256":"' + sha256(grid) + '"', '"x":1'))
    status, _, err = run_apply("--rerun", str(plain))
    assert status == 0 and "size and time match" in err, err

    with open(grid, "a") as f:
        f.write("# a comment changes no number\n")
    # Run and written, but the exit status says an input changed.
    status, again, err = run_apply("--rerun", str(record), "--format", "json")
    assert status == 1, err
    assert [v["values"] for v in json.loads(again)["variables"]] == values
    assert re.search(r"rerun: .*grid\.txt: CHANGED: its SHA-256 is [0-9a-f]{64}", err), err
    status, _, err = run_apply("--rerun", str(plain))
    assert status == 1 and "CHANGED" in err and "bytes, modified" in err, err
    # A failure keeps its own status.
    os.remove(grid)
    status, _, err = run_apply("--rerun", str(plain))
    assert status == 66, err


def test_rerun_warnings_name_the_recorded_document_and_its_lines(tmp_path):
    grid = tmp_path / "grid.txt"
    large_grid(grid, rows=4, columns=5)
    chain = tmp_path / "chain.xml"
    chain.write_text('<?xml version="1.0"?>\n<filters>\n'
                     '    <rangevariable name="a" range="x &gt; 5000" type="2"/>\n</filters>\n')
    record = tmp_path / "run.json"
    status, _, first = run_apply("--filters", str(chain), str(grid), "--provenance", str(record))
    assert status == 0, first
    [warning] = [line for line in first.splitlines() if "warning" in line]
    assert f"{chain}:3: the range `x > 5000` selects no point" in warning, warning
    status, _, err = run_apply("--rerun", str(record), cwd=str(tmp_path))
    assert status == 0, err
    assert warning in err.splitlines() and "tolmara-rerun" not in err, err

    # Filter options leave no document to name, on the first run as on the rerun.
    status, _, first = run_apply("--name", "a", "--range", "x > 5000", str(grid),
                                 "--provenance", str(record))
    [warning] = [line for line in first.splitlines() if "warning" in line]
    status, _, err = run_apply("--rerun", str(record))
    assert status == 0 and warning in err.splitlines() and "tolmara-rerun" not in err, err


@pytest.mark.parametrize("arguments, message", [
    (["--rerun", "{record}", "grid.txt"], "give no GRID"),
    (["--rerun", "{empty}"], "no provenance record in it"),
])
def test_rerun_refusals(tmp_path, arguments, message):
    (tmp_path / "empty.json").write_text("{}")
    arguments = [a.format(record=tmp_path / "r.json", empty=tmp_path / "empty.json")
                 for a in arguments]
    status, _, err = run_apply(*arguments)
    assert status != 0 and message in err, err


def test_python_results_carry_the_provenance_with_checksums_on_request(tmp_path):
    xarray = pytest.importorskip("xarray")
    chain = tolmara.Chain.load(CHAIN)
    plain = tolmara.read_dataarray(SPECTRA)
    assert "sha256" not in plain.encoding["tolmara_input"]
    data = tolmara.read_dataarray(SPECTRA, checksums=True)
    out = chain.apply_dataarray(data)
    record = json.loads(out["band_absorbance"].attrs["provenance"])
    assert record["tolmara_version"] == tolmara.__version__
    assert record["chain"]["sha256"] == hashlib.sha256(chain.to_xml()).hexdigest()
    [given] = record["inputs"]
    assert given["sha256"] == sha256(SPECTRA) and given["size"] == os.path.getsize(SPECTRA)
    assert given["absolute_path"] == os.path.abspath(SPECTRA)
    assert same_bits(out["band_absorbance"].values,
                     chain.apply(*tolmara.read_grid(SPECTRA))["band_absorbance"])
    # The record is text, so the result writes as NetCDF as it stands.
    out["band_absorbance"].to_netcdf(tmp_path / "band.nc")
    assert json.loads(xarray.open_dataset(tmp_path / "band.nc")["band_absorbance"]
                      .attrs["provenance"]) == record
