#!/usr/bin/env python3
"""Prints the medians and ratios of a hyperfine JSON export and the peak memory
of each command (the largest resident set of a few runs, as GNU time reports
it: every command starts from the same small launcher, so the figures compare).

usage: summarize.py HYPERFINE_JSON NAME=COMMAND...
The first NAME is ours; the ratios are the others' medians over ours.
"""

import json
import shlex
import subprocess
import sys

MEMORY_RUNS = 3


def peak_kib(command):
    peak = 0
    for _ in range(MEMORY_RUNS):
        run = subprocess.run(["/usr/bin/time", "-f", "%M"] + shlex.split(command),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                             check=True)
        peak = max(peak, int(run.stderr.strip().splitlines()[-1]))
    return peak


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        results = json.load(f)["results"]
    named = [arg.split("=", 1) for arg in sys.argv[2:]]
    medians = {}
    for (name, command), result in zip(named, results):
        medians[name] = result["median"]
    ours = named[0][0]
    print(f"{'command':<10} {'median':>10} {'peak memory':>12}")
    for name, command in named:
        print(f"{name:<10} {medians[name] * 1000:>8.1f} ms {peak_kib(command):>9} KiB")
    for name, _ in named[1:]:
        print(f"{name} / {ours}: {medians[name] / medians[ours]:.2f}x")


if __name__ == "__main__":
    main()
