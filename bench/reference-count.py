#!/usr/bin/env python3
"""Counts allocated bytes the way the walker must: st_blocks × 512 of every
regular file found by lstat below the given folders, once per path, links not
followed, entries named .git not entered. Prints the total.

usage: reference-count.py FOLDER...
"""

import os
import stat
import sys


def count(folder):
    total = 0
    try:
        names = os.listdir(folder)
    except OSError:
        return 0
    for name in names:
        if name == ".git":
            continue
        path = os.path.join(folder, name)
        try:
            st = os.lstat(path)
        except OSError:
            continue
        if stat.S_ISREG(st.st_mode):
            total += st.st_blocks * 512
        elif stat.S_ISDIR(st.st_mode):
            total += count(path)
    return total


if __name__ == "__main__":
    print(sum(count(folder) for folder in sys.argv[1:]))
