#!/usr/bin/env python3
"""How busy the cores of a pinned CI run were, over time.

    ci-busy.py record OUT CPUS PID   (e.g. record busy.txt 0,1 $(pgrep -f ...))
    ci-busy.py report OUT [SECONDS]  (per window of SECONDS, 60 unless given)

record writes once a second the summed user, system and idle jiffies of
CPUS from /proc/stat until PID ends; report prints each window's busy
share and CPU-seconds. A run pinned with taskset alone on its cores (CI's
measurements) is then told apart: the builds keep both cores busy, a test
stage that waits leaves them idle (docs/ci.md).
"""

import os
import sys
import time


def sample(cpus):
    with open("/proc/stat") as stat:
        rows = [line.split() for line in stat if line.split()[0] in cpus]
    return [sum(int(row[i]) for row in rows) for i in (1, 3, 4)]


def record(out, cpus, pid):
    names = {"cpu" + cpu for cpu in cpus.split(",")}
    with open(out, "a", buffering=1) as log:
        while os.path.exists(f"/proc/{pid}"):
            log.write("%.1f %d %d %d\n" % (time.time(), *sample(names)))
            time.sleep(1)


def report(out, window):
    rows = [[float(field) for field in line.split()] for line in open(out)]
    tick = os.sysconf("SC_CLK_TCK")
    start, last = rows[0][0], rows[0]
    for row in rows[1:] + [None]:
        if row is not None and row[0] - last[0] < window:
            continue
        row = row or rows[-1]
        user, system, idle = ((row[i] - last[i]) / tick for i in (1, 2, 3))
        if user + system + idle > 0:
            print("%6.1f-%6.1f min: busy %5.1f%%, %6.1f + %5.1f CPU-s, idle %6.1f s" % (
                (last[0] - start) / 60, (row[0] - start) / 60,
                100 * (user + system) / (user + system + idle), user, system, idle))
        last = row
        if row is rows[-1]:
            break


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) in (3, 4) and sys.argv[1] == "report":
        report(sys.argv[2], float(sys.argv[3]) if len(sys.argv) == 4 else 60)
    else:
        sys.exit(__doc__)
