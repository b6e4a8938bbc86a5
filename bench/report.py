"""Turns the benchmark's measurements (hyperfine JSON, callgrind totals) into RESULTS.md."""

import datetime
import json
import os
import platform
import statistics
import sys

work = sys.argv[1]


def wall(name):
    with open(os.path.join(work, name)) as f:
        return {r["command"]: r["times"] for r in json.load(f)["results"]}


def quartiles(times):
    q = statistics.quantiles(times, n=4)
    return q[0], q[1], q[2]


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


times = wall("wall.json")
for order in ["empty", "full"]:
    for name, runs_of in wall("dirsize-%s-first.json" % order).items():
        times.setdefault(name, []).extend(runs_of)
counts = {}
with open(os.path.join(work, "instructions.txt")) as f:
    for line in f:
        name, _, value = line.rstrip("\n").rpartition(" ")
        counts[name] = int(value)

floor_median = quartiles(times["floor"])[1]
floor_count = counts["floor"]
runs = len(times["floor"])

print("# renstamp benchmark results\n")
print("Measured %s on %s, %s, %d cores (%s), by `bench/run.sh`: %d runs a command after 20 "
      "warm-up runs, each renaming a fresh `f.txt`.\n" % (
          datetime.date.today().isoformat(), platform.node() or "this machine",
          cpu_model(), os.cpu_count(), platform.platform(), runs))
print("Wall time is the whole process as hyperfine sees it (no shell between); instructions are "
      "callgrind's count for the whole process, children included. The floor is "
      "`bench/floor.c`: the same system calls in a minimal static C program.\n")
print("| command | median wall (ms) | quartiles (ms) | wall / floor | instructions | instructions / floor |")
print("|---|---|---|---|---|---|")
for name in ["renstamp", "floor", "renstamp, dynamic", "/bin/true", "sh recipe"]:
    q1, median, q3 = quartiles(times[name])
    print("| %s | %.3f | %.3f to %.3f | %.2fx | %s | %.2fx |" % (
        name, median * 1e3, q1 * 1e3, q3 * 1e3, median / floor_median,
        format(counts[name], ","), counts[name] / floor_count))
print("\nThe sh recipe is `sh -c 'mv -n f.txt \"f_$(date +%m%d%H%M).txt\"'`. \"renstamp, "
      "dynamic\" is the same sources linked against the shared C library, as the tests run it: "
      "the dynamic loader alone costs more than the whole static run, which is why the "
      "shipped binary is static. Wall times of a millisecond or two move with whatever else the "
      "machine does; the instruction counts repeat exactly.\n")

print("## Directory size\n")
print("| directory | median wall (ms) | quartiles (ms) | instructions |")
print("|---|---|---|---|")
for name in ["renstamp, empty directory", "renstamp, 100,000 entries"]:
    q1, median, q3 = quartiles(times[name])
    count = counts.get(name, counts["renstamp"])
    print("| %s | %.3f | %.3f to %.3f | %s |" % (
        name.split(", ", 1)[1], median * 1e3, q1 * 1e3, q3 * 1e3, format(count, ",")))

r_median = quartiles(times["renstamp"])[1]
sh_median = quartiles(times["sh recipe"])[1]
print("\n## Targets\n")
checks = [
    ("instructions within 1.2x of the floor", counts["renstamp"] / floor_count <= 1.2,
     "%.2fx" % (counts["renstamp"] / floor_count)),
    ("wall time within 1.1x of the floor", r_median / floor_median <= 1.1,
     "%.2fx" % (r_median / floor_median)),
    ("at least 4x faster than the sh recipe", sh_median / r_median >= 4,
     "%.1fx faster" % (sh_median / r_median)),
    ("flat with directory size (100,000 entries within 1.1x of empty)",
     quartiles(times["renstamp, 100,000 entries"])[1]
     <= 1.1 * quartiles(times["renstamp, empty directory"])[1],
     "%.2fx" % (quartiles(times["renstamp, 100,000 entries"])[1]
                / quartiles(times["renstamp, empty directory"])[1])),
]
for what, met, figure in checks:
    print("- %s: %s (%s)" % (what, "met" if met else "MISSED", figure))
