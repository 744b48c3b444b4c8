#!/usr/bin/env python3
"""Where a build folder's time went, by kind of command and by target.

    ci-cost.py BUILD [CPU_LOG]

BUILD's `.ninja_log` gives each command's wall duration (it grows with the
machine's load); CPU_LOG, written by scripts/ci-cost.sh's compiler wrapper
("user system elapsed output directory" a line), each compile and link
command's user + system CPU seconds. TOP and TOPFILES (environment) set
how many targets and commands are listed.
"""

import collections
import os
import re
import sys


def ninja_durations(build):
    last = {}
    with open(os.path.join(build, ".ninja_log")) as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _mtime, output, command_hash = line.rstrip("\n").split("\t")
            last[output] = (start, end, command_hash)
    # A command with several outputs is logged once for each.
    seen, durations = set(), {}
    for output, entry in sorted(last.items()):
        if entry not in seen:
            seen.add(entry)
            durations[output] = (int(entry[1]) - int(entry[0])) / 1000.0
    return durations


def cpu_seconds(path, build):
    cpu = collections.defaultdict(float)
    if not path or not os.path.exists(path):
        return cpu
    with open(path) as log:
        for line in log:
            fields = line.split()
            try:
                user, system = float(fields[0]), float(fields[1])
            except (IndexError, ValueError):
                continue  # /usr/bin/time's note of a failed command
            # The configure step's trial compiles run in folders of their own.
            if len(fields) >= 5 and os.path.realpath(fields[4]) == build:
                cpu[fields[3]] += user + system
    return cpu


def classify(output):
    """(target, kind) of a command, from the file it makes."""
    match = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    if match:
        target = match.group(1)
        if "_autogen/" in output:
            return target, "moc code"
        if output.endswith(".pch"):
            return target, "precompiled headers"
        tests = target.endswith("_tests") or output.startswith("tests/")
        return target, "test objects" if tests else "library objects"
    match = re.search(r"([^/]+)_autogen", output)
    if match:
        return match.group(1), "AUTOMOC, AUTORCC"
    name = os.path.basename(output)
    if name.endswith(".a"):
        return name, "archives"
    if "." not in name or re.search(r"\.so(\.\d+)*$", name):
        return name, "links"
    return name, "other (page bundle, resources, globs)"


def main():
    build = os.path.realpath(sys.argv[1])
    cpu = cpu_seconds(sys.argv[2] if len(sys.argv) > 2 else None, build)
    kinds = collections.defaultdict(lambda: [0, 0.0, 0.0])
    targets = collections.defaultdict(lambda: [0, 0.0, 0.0])
    commands = []
    for output, duration in ninja_durations(build).items():
        target, kind = classify(output)
        seconds = cpu.get(output, 0.0)
        for table, key in ((kinds, kind), (targets, (target, kind))):
            table[key][0] += 1
            table[key][1] += duration
            table[key][2] += seconds
        commands.append((seconds, duration, output))

    def heaviest(row):
        return -max(row[1][1], row[1][2])

    print("| kind | commands | ninja wall s | CPU s |\n|---|---|---|---|")
    for kind, (count, duration, seconds) in sorted(kinds.items(), key=heaviest):
        print(f"| {kind} | {count} | {duration:.0f} | {seconds:.0f} |")
    total = [sum(row[i] for row in kinds.values()) for i in range(3)]
    print(f"| all | {total[0]} | {total[1]:.0f} | {total[2]:.0f} |")
    print("\n| target | kind | commands | ninja wall s | CPU s |\n|---|---|---|---|---|")
    for (target, kind), (count, duration, seconds) in sorted(targets.items(), key=heaviest)[
        : int(os.environ.get("TOP", "25"))
    ]:
        print(f"| {target} | {kind} | {count} | {duration:.0f} | {seconds:.0f} |")
    print("\nheaviest commands (CPU s, ninja wall s):")
    for seconds, duration, output in sorted(commands, reverse=True)[: int(os.environ.get("TOPFILES", "10"))]:
        print(f"  {seconds:7.1f} {duration:7.1f}  {output}")


main()
