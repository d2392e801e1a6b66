#!/usr/bin/env python3
"""Batch throughput: files per second of the ways to run one chain over many small
grid files. Each way's results are checked against one batch call's, bit for bit.

    PYTHONPATH=build/python python3 bench/batchthroughput.py [--files 200] [--jobs N]
        [--bin build/bin] [--size 60x24] [--repeat 3]

Ways: tolmara-apply once per file (one process each, one after the other), one batch
call, the README's GNU parallel recipe (-X over N job slots), GNU parallel with one
process per file (N at a time), the Slurm job-array script's tasks run one after the
other here (as N tasks), the module in one Python process, and the Dask recipe on a
LocalCluster of two worker processes. The best of --repeat runs is shown.
"""

import argparse
import csv
import glob
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import tolmara

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
HEADER = "file,name,kind,index,axis,value,axis_name"


def make_grids(folder, count, nx, ny):
    rng = random.Random(200)
    os.makedirs(folder)
    for k in range(count):
        with open(os.path.join(folder, f"g{k:04d}.txt"), "w") as out:
            out.write("t " + " ".join(repr(640.0 + 2.0 * i) for i in range(nx)) + "\n")
            for j in range(ny):
                out.write(repr(float(j)) + " " +
                          " ".join(repr(rng.gauss(0.5, 0.2)) for _ in range(nx)) + "\n")


def numbers(text):
    """{(file, name): [values]} of batch CSV."""
    out = {}
    for row in list(csv.reader(io.StringIO(text)))[1:]:
        out.setdefault((row[0], row[1]), []).append(float(row[5]))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    parser.add_argument("--size", default="60x24", help="x count by y count of each grid")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    nx, ny = (int(v) for v in args.size.split("x"))
    apply = os.path.join(args.bin, "tolmara-apply")
    env = dict(os.environ, PATH=args.bin + ":" + os.environ["PATH"])

    work = tempfile.mkdtemp(prefix="tolmara-batch-")
    try:
        os.chdir(work)
        make_grids("grids", args.files, nx, ny)
        shutil.copy(os.path.join(SOURCE, "examples", "spectra-chain.xml"), "chain.xml")
        files = sorted(glob.glob("grids/*.txt"))
        with open("grids.list", "w") as f:
            f.write("".join(p + "\n" for p in files))
        base = [apply, "--filters", "chain.xml", "--format", "csv"]

        def run(command):
            return subprocess.run(command, check=True, capture_output=True, text=True, env=env,
                                  shell=isinstance(command, str), executable=(
                                      "/bin/bash" if isinstance(command, str) else None)).stdout

        def per_file():
            out = HEADER + "\n"
            for p in files:
                out += "".join(p + "," + line + "\n"
                               for line in run(base + [p]).splitlines()[1:])
            return out

        def batch():
            return run(base + files)

        def parallel_x():
            run(f"set -o pipefail; parallel -j {args.jobs} -k -X --halt now,fail=1 tolmara-apply "
                f"--filters chain.xml --format csv --batch ::: grids/*.txt | awk 'NR == 1 || "
                f"$0 != \"{HEADER}\"' > results.csv")
            return open("results.csv").read()

        def parallel_each():
            out = run(f"parallel -j {args.jobs} -k tolmara-apply --filters chain.xml "
                      f"--format csv --batch ::: grids/*.txt")
            return HEADER + "\n" + "".join(l + "\n" for l in out.splitlines() if l != HEADER)

        def slurm_tasks():
            shutil.rmtree("parts", ignore_errors=True)
            script = os.path.join(SOURCE, "scripts", "slurm-apply.sh")
            for task in range(args.jobs):
                subprocess.run(["bash", script, "chain.xml", "grids.list", "parts"], check=True,
                               env=dict(env, TOLMARA_APPLY=apply, SLURM_ARRAY_TASK_ID=str(task),
                                        SLURM_ARRAY_TASK_COUNT=str(args.jobs)))
            return run(["bash", script, "--merge", "parts"])

        def as_csv(results):
            out = HEADER + "\n"
            for p, result in zip(files, results):
                for name, value in sorted(result.items()):
                    values = [value] if isinstance(value, float) else value
                    out += "".join(f"{p},{name},,{i},,{v!r}\n" for i, v in enumerate(values))
            return out

        def module():
            chain = tolmara.Chain.load("chain.xml")
            return as_csv([chain.apply(*tolmara.read_grid(p)) for p in files])

        def dask_recipe():
            from dask.distributed import Client, LocalCluster

            def variables_of(path, chain):
                return chain.apply(*tolmara.read_grid(path))

            chain = tolmara.Chain.load("chain.xml")
            with LocalCluster(n_workers=2, threads_per_worker=1,
                              dashboard_address=None) as cluster:
                with Client(cluster) as client:
                    start = time.perf_counter()
                    results = client.gather(client.map(variables_of, files, chain=chain,
                                                       pure=False))
                    dask_recipe.mapped = time.perf_counter() - start
            return as_csv(results)

        expected = numbers(batch())
        ways = [("one process per file, one after the other", per_file),
                ("one batch call", batch),
                (f"GNU parallel recipe (-X, {args.jobs} job slots)", parallel_x),
                (f"GNU parallel, one process per file ({args.jobs} at a time)", parallel_each),
                (f"Slurm script, {args.jobs} tasks one after the other", slurm_tasks),
                ("Python module, one process", module),
                ("Dask recipe, LocalCluster of 2 workers (with start-up)", dask_recipe)]
        print(f"{args.files} files of {nx} x {ny} points, the example's chain of 4 filters")
        print("| way | s | files/s |\n|---|---|---|")
        for label, way in ways:
            best = None
            for _ in range(args.repeat):
                start = time.perf_counter()
                got = way()
                seconds = time.perf_counter() - start
                best = seconds if best is None else min(best, seconds)
            if numbers(got) != expected:
                print(f"{label}: results differ from one batch call's", file=sys.stderr)
                return 1
            print(f"| {label} | {best:.3f} | {args.files / best:.0f} |", flush=True)
            if way is dask_recipe:
                print(f"| Dask recipe, the map alone (cluster running) | "
                      f"{dask_recipe.mapped:.3f} | {args.files / dask_recipe.mapped:.0f} |")
        return 0
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
