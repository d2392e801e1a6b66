#!/usr/bin/env python3
"""Runs of several commands taken in turn: each round runs every command once, so that a
stretch of load on a shared machine falls on all of them alike. For fixed costs of a
few milliseconds (the runner's start, say), which best-of-a-few figures cannot tell
apart from the noise.

    python3 bench/startrounds.py [--rounds 60] [--cores 8] -- COMMAND -- COMMAND ...

Each COMMAND runs pinned to --cores (a taskset list) with its output thrown away; a
command that fails ends the bench. Prints, for each, the least, the first quartile and
the median wall time in milliseconds.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=60)
    parser.add_argument("--cores", default="8", help="a taskset core list (default: 8)")
    parser.add_argument("commands", nargs=argparse.REMAINDER,
                        help="commands, each after a --")
    args = parser.parse_args()
    commands = []
    for word in args.commands:
        if word == "--":
            commands.append([])
        elif commands:
            commands[-1].append(word)
        else:
            parser.error("each command follows a --")
    commands = [command for command in commands if command]
    if not commands or args.rounds < 1:
        parser.error("give at least one command (after --) and at least one round")
    times = [[] for _ in commands]
    with open(os.devnull, "wb") as devnull:
        for _ in range(args.rounds):
            for command, taken in zip(commands, times):
                start = time.perf_counter()
                status = subprocess.call(["taskset", "-c", args.cores] + command,
                                         stdout=devnull, stderr=devnull)
                taken.append((time.perf_counter() - start) * 1000.0)
                if status != 0:
                    sys.exit("startrounds: %s ended with status %d" % (" ".join(command), status))
    for command, taken in zip(commands, times):
        taken.sort()
        print("%8.2f %8.2f %8.2f ms  %s" % (taken[0], taken[len(taken) // 4],
                                             statistics.median(taken), " ".join(command)))


if __name__ == "__main__":
    main()
