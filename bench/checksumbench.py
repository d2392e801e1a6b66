#!/usr/bin/env python3
"""The cost of --checksums: tolmara-apply on one large grid file with and without it,
as text and as NetCDF. Each run's numbers are checked against the run without
checksums, and each checksum against hashlib's over the file's bytes.

    python3 bench/checksumbench.py [--bin build/bin] [--size 2000] [--repeat 5]

Prints the best wall time of --repeat runs of each way, and for scale the time
hashlib takes to read and hash the same file in this process.
"""

import argparse
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def make_grid(path, size):
    rng = random.Random(2000)
    with open(path, "w") as out:
        out.write("t\\nm " + " ".join(repr(500.0 + 0.25 * i) for i in range(size)) + "\n")
        for j in range(size):
            out.write(repr(float(j)) + " " +
                      " ".join(repr(rng.gauss(0.5, 0.2)) for _ in range(size)) + "\n")


def run(apply, arguments):
    start = time.perf_counter()
    done = subprocess.run([apply, *arguments], capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"tolmara-apply failed: {done.stderr}")
    return elapsed, json.loads(done.stdout)


def best(apply, arguments, repeat):
    times, result = [], None
    for _ in range(repeat):
        elapsed, result = run(apply, arguments)
        times.append(elapsed)
    return min(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()
    apply = os.path.join(options.bin, "tolmara-apply")
    chain = ["--name", "band", "--range", "x > 600 and x < 700", "--name", "spectrum",
             "--range", "1", "--type", "col", "--format", "json", "--quiet"]
    with tempfile.TemporaryDirectory() as folder:
        text = os.path.join(folder, "grid.txt")
        netcdf = os.path.join(folder, "grid.nc")
        make_grid(text, options.size)
        subprocess.run([apply, "--name", "b", "--range", "1", "--quiet", text, "--write-grid",
                        netcdf], check=True, capture_output=True)
        print(f"{options.size} x {options.size} points, best of {options.repeat} runs")
        print(f"{'file':<8} {'MiB':>7} {'plain s':>9} {'--checksums s':>14} {'cost':>7} "
              f"{'hashlib s':>10}")
        for path in (text, netcdf):
            plain_time, plain = best(apply, [*chain, path], options.repeat)
            hashed_time, hashed = best(apply, [*chain, "--checksums", path], options.repeat)
            start = time.perf_counter()
            with open(path, "rb") as f:
                expected = hashlib.sha256(f.read()).hexdigest()
            hash_time = time.perf_counter() - start
            if hashed["variables"] != plain["variables"]:
                sys.exit(f"{path}: the numbers differ with --checksums")
            if hashed["provenance"]["inputs"][0]["sha256"] != expected:
                sys.exit(f"{path}: the checksum differs from hashlib's")
            if "sha256" in plain["provenance"]["inputs"][0]:
                sys.exit(f"{path}: hashed without --checksums")
            size = os.path.getsize(path) / (1 << 20)
            print(f"{os.path.basename(path):<8} {size:7.1f} {plain_time:9.3f} {hashed_time:14.3f} "
                  f"{100 * (hashed_time / plain_time - 1):6.1f}% {hash_time:10.3f}")


if __name__ == "__main__":
    main()
