"""Turns the benchmark's measurements (interleaved rounds of wall time, CPU time and minor
faults, callgrind totals, strace listings) into RESULTS.md.
    report.py WORK ROUNDS RENSTAMP_BYTES FLOOR_BYTES"""

import collections
import datetime
import os
import platform
import re
import statistics
import sys

work = sys.argv[1]
rounds = int(sys.argv[2])
sizes = {"renstamp": int(sys.argv[3]), "floor": int(sys.argv[4])}
TRUE = "/bin/true"
COMMANDS = ["renstamp", "floor", TRUE, "sh recipe"]
FULL = "renstamp, 100,000 entries"
FLOOR_FULL = "floor, 100,000 entries"
# The mounts that refuse RENAME_NOREPLACE, as bench/run.sh names their rows.
FALLBACKS = [("bindfs", "renstamp, fallback on bindfs"), ("rclone", "renstamp, fallback on rclone")]


def quartiles(values):
    q = statistics.quantiles(values, n=4)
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


def tab_file(name):
    with open(os.path.join(work, name)) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


# times[name][round] = wall seconds; cpu[name][round] = CPU seconds (user and system);
# faults[name][round] = minor faults, each the run's own
times = collections.defaultdict(dict)
cpu = collections.defaultdict(dict)
faults = collections.defaultdict(dict)
for round_, name, seconds, cpu_seconds, minor in tab_file("rounds.tsv"):
    times[name][int(round_)] = float(seconds)
    cpu[name][int(round_)] = float(cpu_seconds)
    faults[name][int(round_)] = int(minor)
counts = {name: int(value) for name, value in tab_file("instructions.txt")}
bench_dir = os.path.dirname(os.path.abspath(work))  # the run's own directory, $BENCH below
listings = {}
for name, path in tab_file("strace.txt"):
    with open(path) as f:
        # Each line as strace wrote it, without the process id that -f puts in front.
        listings[name] = [re.sub(r"^\d+\s+", "", line.rstrip("\n")).replace(bench_dir, "$BENCH")
                          for line in f]
with open(os.path.join(work, "loadavg")) as f:
    load_before = f.read().split()[:3]
with open("/proc/loadavg") as f:
    load_after = f.read().split()[:3]


def ratios(name, against, of=times):
    """The per-round ratios name / against, one a round, of wall time or another measure."""
    return [of[name][r] / of[against][r] for r in sorted(of[name])]


def median_ms(name):
    return statistics.median(times[name].values()) * 1e3


def syscalls(name):
    """The system calls of one run, without signal notes and the second halves of calls
    that strace split between processes."""
    return [line for line in listings[name]
            if not line.startswith(("+++", "---")) and not line.startswith("<...")]


print("# renstamp benchmark results\n")
print("Measured %s on %s, %s, %d cores (%s), by `bench/run.sh`: %d interleaved rounds after "
      "20 warm-up rounds. A round runs every command once, in turn, in an order shuffled "
      "each round, each renaming a fresh `f.txt`; every command runs with only "
      "`TZ=Asia/Tokyo` and `PATH` in its environment.\n" % (
          datetime.date.today().isoformat(), platform.node() or "this machine", cpu_model(),
          os.cpu_count(), platform.platform(), rounds))
print("The machine is shared: other jobs ran on its cores while this was measured (load "
      "average %s before, %s after). Wall times of a millisecond move with them, so the "
      "verdict on wall time is the median of per-round ratios, each round's commands having "
      "met the same moment of the machine; the spread is the middle half of those ratios. "
      "Instruction counts (callgrind, whole process, children included) repeat exactly.\n"
      % (" ".join(load_before), " ".join(load_after)))
print("The floor is `bench/floor.c`, the same system calls in a minimal C program, built and "
      "linked as renstamp is: against the system's shared glibc, hardened alike. Both are "
      "measured stripped, as installed: renstamp %s bytes, the floor %s bytes.\n" % (
          format(sizes["renstamp"], ","), format(sizes["floor"], ",")))

print("| command | median wall (ms) | wall / /bin/true, median of rounds (middle half) | "
      "instructions | / /bin/true | / floor | system calls |")
print("|---|---|---|---|---|---|---|")
for name in COMMANDS:
    q1, median, q3 = quartiles(ratios(name, TRUE))
    print("| %s | %.3f | %.2fx (%.2f to %.2f) | %s | %.2fx | %.2fx | %d |" % (
        name, median_ms(name), median, q1, q3, format(counts[name], ","),
        counts[name] / counts[TRUE], counts[name] / counts["floor"], len(syscalls(name))))


def lines(name):
    with open(os.path.join(work, name)) as f:
        return [line.strip() for line in f if line.strip()]


imports, floor_imports = lines("imports.txt"), lines("floor-imports.txt")
with open(os.path.join(work, "dynamic.txt")) as f:
    flags = " ".join(" ".join(line.split()[2:]) for line in f)
print("\nrenstamp imports %d functions, each bound by the loader at start (its dynamic "
      "flags: %s): %s. The floor imports %d: %s.\n" % (
          len(imports), flags, ", ".join("`%s`" % name.split("@")[0] for name in imports),
          len(floor_imports), ", ".join("`%s`" % name.split("@")[0] for name in floor_imports)))
print("The sh recipe is `sh -c 'mv -n f.txt \"f_$(date +%m%d%H%M).txt\"'`; its system calls "
      "are those of all its processes.\n")

print("## Pages touched and CPU time\n")
print("Each run's minor faults (the pages it touched first: its stack, data and the pages of "
      "files it maps) and CPU time (user and system, from the `execve` on), as `wait4` gives "
      "them for the child, in the same interleaved rounds. A fresh page costs more CPU than "
      "the run's own user-space instructions; the CPU verdict is the median of per-round "
      "ratios to the floor, the spread the middle half of them.\n")
print("| command | minor faults, median (fewest to most) | median CPU (ms) | CPU / floor, median "
      "of rounds (middle half) |")
print("|---|---|---|---|")
for name in ["renstamp", "floor", TRUE]:
    q1, median, q3 = quartiles(ratios(name, "floor", cpu))
    print("| %s | %g (%d to %d) | %.3f | %.3fx (%.3f to %.3f) |" % (
        name, statistics.median(faults[name].values()), min(faults[name].values()),
        max(faults[name].values()), statistics.median(cpu[name].values()) * 1e3, median, q1, q3))
print()


def after_refusal(name):
    """The system calls of a run from the refused renameat2 on, without it and the exit."""
    calls = syscalls(name)
    at = next(i for i, line in enumerate(calls) if line.startswith("renameat2("))
    return [line for line in calls[at + 1:]
            if not line.startswith(("exit_group(", "rt_sigprocmask("))]


fallback_calls = {}
print("## The fallback rename\n")
print("On a mount that refuses RENAME_NOREPLACE, as NFS and FUSE file systems do, renstamp "
      "renames in steps (`platform/posix_rename.cpp`), each a round trip to the file "
      "system's daemon: bindfs, and rclone mounting a local directory with `--vfs-cache-mode "
      "off`, as people mount cloud storage. The system calls are counted from the refused "
      "renameat2 to the end, those that hold and let in the signals aside; each road's "
      "listing is under System calls.\n")
print("| road | median wall (ms) | / the single rename, median of rounds (middle half) | "
      "instructions | system calls after the refused renameat2 |")
print("|---|---|---|---|---|")
print("| single renameat2, local file system | %.3f | 1.00x | %s | - |" % (
    median_ms("renstamp"), format(counts["renstamp"], ",")))
left_out = dict(tab_file("left-out.tsv"))
for fs, name in FALLBACKS:
    if name not in times:
        print("| fallback, %s | not measured: %s | | | |" % (fs, left_out.get(fs, "no mount")))
        continue
    fallback_calls[fs] = after_refusal(name)
    q1, median, q3 = quartiles(ratios(name, "renstamp"))
    print("| fallback, %s | %.3f | %.2fx (%.2f to %.2f) | %s | %d |" % (
        fs, median_ms(name), median, q1, q3, format(counts[name], ","), len(fallback_calls[fs])))
print()

print("## Directory size\n")
print("renstamp reads no directory; a rename in a large one costs the file system a little "
      "more, the floor as much.\n")
print("| command | median wall, empty (ms) | 100,000 entries (ms) | 100,000 / empty, median "
      "of rounds (middle half) | instructions, empty | 100,000 entries |")
print("|---|---|---|---|---|---|")
growth = {}
for name, full in [("renstamp", FULL), ("floor", FLOOR_FULL)]:
    q1, growth[name], q3 = quartiles(ratios(full, name))
    print("| %s | %.3f | %.3f | %.2fx (%.2f to %.2f) | %s | %s |" % (
        name, median_ms(name), median_ms(full), growth[name], q1, q3,
        format(counts[name], ","), format(counts[full], ",")))
print()

print("## Cost per byte of the file argument\n")
print("Instructions of the whole process renaming a real file named by arguments of several "
      "lengths: names (renstamp reads only the name, from its end) and paths (their "
      "directories are copied, not read byte by byte). Growth per byte is from the 10-byte "
      "name to the 240-byte name (the longest whose stamped name a Linux file system takes), and from depth 1 to the 4,000-byte path.\n")
print("| argument | bytes | renstamp | floor | renstamp / floor |")
print("|---|---|---|---|---|")
per_byte = {}
for label, length, ours, floor in tab_file("per-byte.tsv"):
    per_byte[label] = (int(length), int(ours), int(floor))
    print("| %s | %s | %s | %s | %.2fx |" % (label, format(int(length), ","),
                                             format(int(ours), ","), format(int(floor), ","),
                                             int(ours) / int(floor)))


def growth_per_byte(short, long):
    (n0, ours0, floor0), (n1, ours1, floor1) = per_byte[short], per_byte[long]
    return (ours1 - ours0) / (n1 - n0), (floor1 - floor0) / (n1 - n0)


name_growth = growth_per_byte("name of 10 bytes", "name of 240 bytes")
path_growth = growth_per_byte("path of depth 1", "path of 4,000 bytes")
print("\nGrowth per byte: names %.2f instructions (the floor %.2f), paths %.2f (the floor "
      "%.2f).\n" % (name_growth + path_growth))
print("## System calls\n")
print("One run each, as `strace -f` lists them, from the `execve` that starts the program to "
      "its end; `$BENCH` is the run's scratch directory.\n")
for name in ["renstamp", "floor"] + [name for _, name in FALLBACKS]:
    if name not in listings:
        continue
    print("%s:\n" % name)
    for line in syscalls(name):
        print("    " + line)
    print()

wall_vs_true = quartiles(ratios("renstamp", TRUE))[1]
faster_rounds = sum(1 for r in ratios("renstamp", TRUE) if r < 1) / rounds
sh_times = quartiles(ratios("sh recipe", "renstamp"))[1]
print("## Targets\n")
faults_median = {name: statistics.median(faults[name].values()) for name in ["renstamp", "floor"]}
cpu_q1, cpu_median, cpu_q3 = quartiles(ratios("renstamp", "floor", cpu))
checks = [
    ("minor faults no more than the floor's (medians)",
     faults_median["renstamp"] <= faults_median["floor"],
     "%g and %g" % (faults_median["renstamp"], faults_median["floor"])),
    ("instructions at most 1.03x the floor's", counts["renstamp"] <= 1.03 * counts["floor"],
     "%.3fx" % (counts["renstamp"] / counts["floor"])),
    ("CPU time at most 1.03x the floor's (median of per-round ratios)", cpu_median <= 1.03,
     "%.3fx, middle half %.3f to %.3f" % (cpu_median, cpu_q1, cpu_q3)),
    ("instructions at most 1.07x /bin/true's", counts["renstamp"] <= 1.07 * counts[TRUE],
     "%.3fx" % (counts["renstamp"] / counts[TRUE])),
    ("wall time no more than /bin/true's (median of per-round ratios)", wall_vs_true <= 1,
     "%.2fx; faster in %d%% of rounds" % (wall_vs_true, round(100 * faster_rounds))),
    ("flat with directory size (100,000 entries within 1.1x of empty, or of the floor's "
     "growth; the same instructions)",
     growth["renstamp"] <= max(1.1, 1.1 * growth["floor"]) and counts[FULL] == counts["renstamp"],
     "%.2fx, the floor %.2fx" % (growth["renstamp"], growth["floor"])),
    ("at least 4x faster than the sh recipe", sh_times >= 4, "%.1fx faster" % sh_times),
    ("growth per byte within 3x the floor's, for names and for paths",
     name_growth[0] <= 3 * name_growth[1] and path_growth[0] <= 3 * path_growth[1],
     "names %.1fx, paths %.1fx" % (name_growth[0] / name_growth[1],
                                   path_growth[0] / path_growth[1])),
]
for fs, calls in fallback_calls.items():
    checks.append(("the fallback on %s for a file in at most 8 system calls after the refused "
                   "renameat2, the signal mask aside" % fs, len(calls) <= 8, "%d" % len(calls)))
with open(os.path.join(work, "elf-structure.txt")) as f:
    structure = f.read().splitlines()
checks.append(("the hardening check (`tests/elf_structure_test.py --stripped`) passes on the "
               "binary measured", structure[-1] == "0",
               "; ".join(line for line in structure[:-1] if line.startswith("FAIL"))
               or "every flag found"))
for what, met, figure in checks:
    print("- %s: %s (%s)" % (what, "met" if met else "MISSED", figure))
print("- imports bound at every start: %d, the floor's %d" % (len(imports), len(floor_imports)))
