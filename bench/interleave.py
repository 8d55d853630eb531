#!/usr/bin/env python3
"""Times commands in one interleaved run: every round runs each command once,
in an order that rotates from round to round, so that a machine whose load
changes weighs on every command alike. Prints each command's median wall
time, processor time (user and system), voluntary context switches and peak
resident memory, then the ratios asked for, and each target's verdict.

With --cold the page cache is dropped (as root) before every timed run, so
each run reads the tree from the disk.

usage: interleave.py [--runs N] [--warmup N] [--cold] [--ratio A/B]...
                     [--target A/B<=X]... NAME=COMMAND...

A target is a ratio of median wall times that is met at X or below.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def timed(command):
    """Wall seconds, processor seconds and voluntary context switches of one
    run; its output is dropped."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{shlex.join(command)} failed with status {child.returncode}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw


def peak_kib(command):
    """Peak resident memory of one run, as GNU time reports it: every command
    starts from the same small launcher, so the figures compare."""
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(run.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--ratio", action="append", default=[])
    parser.add_argument("--target", action="append", default=[])
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()

    named = []
    for spec in args.commands:
        name, command = spec.split("=", 1)
        named.append((name, shlex.split(command)))
    times = {name: [] for name, _ in named}
    processor = {name: [] for name, _ in named}
    switches = {name: [] for name, _ in named}
    peaks = {}

    for _ in range(0 if args.cold else args.warmup):
        for _, command in named:
            timed(command)
    for round_index in range(args.runs):
        shift = round_index % len(named)
        for name, command in named[shift:] + named[:shift]:
            if args.cold:
                drop_caches()
            wall, cpu, voluntary = timed(command)
            times[name].append(wall)
            processor[name].append(cpu)
            switches[name].append(voluntary)
    for name, command in named:
        peaks[name] = peak_kib(command)

    medians = {name: statistics.median(values) for name, values in times.items()}
    width = max(len(name) for name, _ in named)
    print(f"{'command':<{width}} {'median':>10} {'min':>10} {'max':>10} {'processor':>10} "
          f"{'switches':>9} {'peak memory':>12}")
    for name, _ in named:
        values = times[name]
        print(f"{name:<{width}} {medians[name] * 1000:>7.1f} ms {min(values) * 1000:>7.1f} ms "
              f"{max(values) * 1000:>7.1f} ms "
              f"{statistics.median(processor[name]) * 1000:>7.1f} ms "
              f"{statistics.median(switches[name]):>9.0f} {peaks[name]:>8} KiB")
    for ratio in args.ratio:
        a, b = ratio.split("/")
        print(f"{a} / {b}: {medians[a] / medians[b]:.2f}x")
    missed = 0
    for target in args.target:
        ratio, bound = target.split("<=")
        a, b = ratio.split("/")
        value = medians[a] / medians[b]
        met = value <= float(bound)
        missed += not met
        print(f"{a} / {b}: {value:.2f}x  {'meets' if met else 'MISSES'} its target "
              f"(at most {float(bound):.2f}x)")
    return 1 if missed else 0

if __name__ == "__main__":
    sys.exit(main())
