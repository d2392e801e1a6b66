"""Batches: several files in one runner call, and the recipes that spread a batch
over processes (GNU parallel, a Slurm job array run here task by task, Dask)."""

import json
import os
import re
import shutil
import subprocess

import pytest

from conftest import APPLY, EXAMPLES, SOURCE_DIR, csv_variables, run_apply, same_bits


def recipe(document, name, language):
    """The code block after "<!-- recipe: NAME -->" in the document."""
    with open(os.path.join(SOURCE_DIR, document)) as f:
        text = f.read()
    match = re.search(r"<!-- recipe: %s -->\n```%s\n(.*?)\n```" % (name, language), text, re.S)
    assert match, f"no {name} recipe in {document}"
    return match.group(1)


@pytest.fixture
def workspace(tmp_path, small_grids):
    """tmp_path with grids/ (20 files) and chain.xml, the example's chain."""
    shutil.copy(os.path.join(EXAMPLES, "spectra-chain.xml"), tmp_path / "chain.xml")
    return tmp_path


def one_batch_call(workspace):
    files = sorted(os.listdir(workspace / "grids"))
    status, out, err = run_apply("--filters", "chain.xml", "--format", "csv",
                                 *[f"grids/{f}" for f in files], cwd=workspace)
    assert status == 0, err
    return out


def test_three_files_one_bad_with_and_without_keep_going(tmp_path):
    (tmp_path / "a.txt").write_text("xy 1 2\n10 1 2\n20 3 4\n")
    (tmp_path / "b.txt").write_text("xy 1 2\n10 1 x\n")
    (tmp_path / "c.txt").write_text("xy 1 2 3\n10 5 6 7\n")
    filter_ = ["--name", "v", "--range", "x > 1"]
    files = ["a.txt", "b.txt", "c.txt"]

    status, out, err = run_apply(*filter_, "--format", "csv", *files, cwd=tmp_path)
    assert (status, out) == (65, "")
    assert 'b.txt:2: field 3, the z value "x", is not a number' in err

    status, out, err = run_apply(*filter_, "--format", "csv", "--keep-going", *files,
                                 "missing.txt", cwd=tmp_path)
    assert status == 66  # the worst: the missing file's 66 over b.txt's 65
    assert out == ("file,name,kind,index,axis,value,axis_name\n"
                   "a.txt,v,row,0,10,2,xy\na.txt,v,row,1,20,4,xy\n"
                   "c.txt,v,row,0,10,6.5,xy\n")
    assert "b.txt:2:" in err and "missing.txt: cannot read" in err

    status, out, err = run_apply(*filter_, "--format", "jsonl", "--keep-going", *files,
                                 cwd=tmp_path)
    assert status == 65
    lines = [json.loads(line) for line in out.splitlines()]
    assert [line["file"] for line in lines] == ["a.txt", "c.txt"]
    assert [{key: variable[key] for key in ("name", "kind", "values")}
            for variable in lines[1]["variables"]] == [{"name": "v", "kind": "row", "values": [6.5]}]

    status, out, err = run_apply(*filter_, "--format", "json", "a.txt", "c.txt", cwd=tmp_path)
    assert status == 0, err
    assert [entry["file"] for entry in json.loads(out)] == ["a.txt", "c.txt"]

    # A malformed expression is found before any file is read, --keep-going or not: it
    # is reported once, for the chain, and nothing is written.
    status, out, err = run_apply("--name", "w", "--range", "1", "--value", "z + q",
                                 "--keep-going", "--batch", "--format", "csv", "a.txt", "c.txt",
                                 cwd=tmp_path)
    assert status == 65 and out == ""
    assert err.startswith('tolmara-apply: filter 1 (define w): Unexpected token "q"'), err
    assert "a.txt" not in err and "c.txt" not in err

    # Warnings name the file whose grid they are about.
    status, out, err = run_apply("--name", "w", "--range", "y > 15", "--format", "csv",
                                 "a.txt", "c.txt", cwd=tmp_path)
    assert status == 0, err
    assert "tolmara-apply: warning: a.txt: filter 1 (define w): the range" in err, err


def test_one_batch_call_equals_one_call_per_file(workspace):
    batch = csv_variables(one_batch_call(workspace))
    for name in sorted(os.listdir(workspace / "grids")):
        status, out, err = run_apply("--filters", "chain.xml", "--format", "csv",
                                     f"grids/{name}", cwd=workspace)
        assert status == 0, err
        for (_, variable), (kind, values) in csv_variables(out).items():
            assert batch[(f"grids/{name}", variable)] == (kind, values)


def test_the_gnu_parallel_recipe_gives_the_batch_calls_csv(workspace):
    if shutil.which("parallel") is None:
        print("skipped: GNU parallel is not installed (Debian package parallel)")
        pytest.skip("GNU parallel is not installed (Debian package parallel)")
    environment = dict(os.environ, PATH=os.environ["TOLMARA_BIN_DIR"] + ":" + os.environ["PATH"])
    done = subprocess.run(["bash", "-c", recipe("README.md", "parallel", "sh")],
                          cwd=workspace, env=environment, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (workspace / "results.csv").read_text() == one_batch_call(workspace)


def test_the_slurm_array_script_gives_the_batch_calls_csv(workspace):
    script = os.path.join(SOURCE_DIR, "scripts", "slurm-apply.sh")
    assert subprocess.run(["bash", "-n", script]).returncode == 0
    files = sorted(os.listdir(workspace / "grids"))
    (workspace / "grids.list").write_text("".join(f"grids/{f}\n" for f in files))
    # Slurm would start these tasks on its nodes; here they run one after the other.
    for task in range(6):
        environment = dict(os.environ, TOLMARA_APPLY=APPLY, SLURM_ARRAY_TASK_ID=str(task),
                           SLURM_ARRAY_TASK_MIN="0", SLURM_ARRAY_TASK_COUNT="6")
        done = subprocess.run(["bash", script, "chain.xml", "grids.list", "parts"],
                              cwd=workspace, env=environment, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
    merged = subprocess.run(["bash", script, "--merge", "parts"], cwd=workspace,
                            capture_output=True, text=True)
    assert merged.returncode == 0
    assert merged.stdout == one_batch_call(workspace)


def test_the_dask_recipe_gives_the_runners_numbers(workspace, monkeypatch):
    try:
        import dask.distributed  # noqa: F401
    except ImportError as missing:
        print(f"skipped: dask.distributed is not installed ({missing})")
        pytest.skip(f"dask.distributed is not installed ({missing})")
    monkeypatch.chdir(workspace)
    namespace = {"__name__": "dask_recipe"}
    exec(recipe("docs/python.md", "dask", "python"), namespace)
    paths, results = namespace["paths"], namespace["results"]
    assert len(paths) == 20
    expected = csv_variables(one_batch_call(workspace))
    assert sum(len(r) for r in results) == len(expected)
    for path, result in zip(paths, results):
        for name, value in result.items():
            kind, values = expected[(path, name)]
            assert same_bits(value, values), (path, name)


def test_keep_going_writes_each_file_as_it_is_done(tmp_path):
    # The second grid is a FIFO that stays silent until the first file's result has
    # arrived: the batch must have written it already, not at its end.
    (tmp_path / "a.txt").write_text("xy 1 2\n10 1 2\n20 3 4\n")
    os.mkfifo(tmp_path / "later.txt")
    runner = subprocess.Popen([APPLY, "--name", "v", "--range", "1", "--type", "single",
                               "--format", "jsonl", "--keep-going", "a.txt", "later.txt"],
                              cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    try:
        first = json.loads(runner.stdout.readline())
        assert first["file"] == "a.txt"
        with open(tmp_path / "later.txt", "w") as fifo:
            fifo.write("xy 1\n10 7\n")
        rest, err = runner.communicate(timeout=600)
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()
    assert runner.returncode == 0, err
    assert [json.loads(line)["file"] for line in rest.splitlines()] == ["later.txt"]
