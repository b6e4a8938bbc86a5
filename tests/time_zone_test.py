"""The local time renstamp stamps, against what `date` shows on this machine for the same
TZ, TZDIR and /etc/localtime: every zone file under the zone directory, then a table of
POSIX strings and of TZ and TZDIR spellings, then damaged zone files named by TZ and put
in place of /etc/localtime, each at both sides of each of this year's transitions (as
zdump -v lists them) and at a winter and a summer instant. Both ask the C library, so
they must agree to the minute whatever it makes of what it reads.

The binary is the shipped one, its clock pinned by tests/pin_clock.c. Every zone and case
compared is printed with its verdict; each one that differs is named again at the end,
and the test fails. The /etc/localtime cases each run in a mount namespace of their own,
where the damaged file is bound over /etc/localtime; the machine's own stays as it is.
They need root and unshare; without them they are skipped, saying so in one line.

    time_zone_test.py --binary renstamp [-k TEXT]
    time_zone_test.py --skip "reason"      (says why there is nothing to run; status 77)
"""

import argparse
import calendar
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import RUN_LIMIT, build_clock_preload  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ZONE_DIR = "/usr/share/zoneinfo"
YEAR = 2026
JOBS = 4  # zones compared at once: each is a few short processes in a row


def utc(moment):
    return calendar.timegm(time.strptime(moment, "%Y-%m-%d %H:%M:%S"))


FIXED_INSTANTS = [utc("%d-01-15 12:00:00" % YEAR), utc("%d-07-15 12:00:00" % YEAR)]

# Copies of zone files that the cases below set up, named for what they stand for. A
# zone directory of the test's own (TZDIR=own): a name found only there, a file named as
# a POSIX string (the file wins), and no posixrules.
OWN_ZONE_DIR = {"Home/Zone": "Australia/Sydney", "EST5EDT": "Europe/Paris"}
# Decoys in and beside the working directory, where a relative name could be looked for;
# a relative TZDIR (TZDIR=zones) that is read from there.
WORKING_DIR = {"Asia/Tokyo": "America/Los_Angeles", "zones/Home/Zone": "America/Sao_Paulo"}
BESIDE_WORKING_DIR = {"zoneinfo/Asia/Tokyo": "America/Los_Angeles"}

# (TZ, TZDIR, instants): TZ None is unset; TZDIR None is unset, "own" the test's own zone
# directory; instants "transitions" adds both sides of each transition to the fixed ones.
CASES = [
    # POSIX strings that name no file, with rules and without summer time.
    ("UTC0", None, "transitions"),
    ("JST-9", None, "transitions"),
    ("IST-5:30", None, "transitions"),
    ("<+0545>-5:45", None, "transitions"),
    ("<-03>3", None, "transitions"),
    ("EST5EDT,M3.2.0,M11.1.0", None, "transitions"),
    ("CET-1CEST,M3.5.0,M10.5.0/3", None, "transitions"),
    ("AEST-10AEDT,M10.1.0,M4.1.0/3", None, "transitions"),
    ("NZST-12NZDT,M9.5.0,M4.1.0/3", None, "transitions"),
    ("<-02>2<-01>,M3.5.0/-1,M10.5.0/0", None, "transitions"),
    ("<+0330>-3:30<+0430>,J79/24,J263/24", None, "transitions"),
    ("EST5EDT,J60,J300", None, "transitions"),
    ("EST5EDT,59,299", None, "transitions"),
    ("EST5EDT4,M3.2.0/2:30:15,M11.1.0/1", None, "transitions"),
    ("ABC5DEF,M3.2.0", None, "transitions"),  # the second rule is glibc's default
    (":JST-9", None, "transitions"),
    # A summer time without rules: the US rules where TZDIR has no posixrules, those of
    # posixrules where it has one (Debian's: New York's).
    ("ABC5DEF", "own", "transitions"),
    ("ABC-9DEF", "own", "transitions"),
    ("CET-1CEST", "own", "transitions"),
    ("<-03>3<-02>", "own", "transitions"),
    ("ABC5DEF3,", "own", "transitions"),
    ("ABC5DEF", None, "transitions"),
    ("CET-1CEST", None, "transitions"),
    ("AEST-10AEDT", None, "transitions"),
    # Fields out of range: offsets past a day, minutes past 59, a week past the fifth, a
    # day past Saturday.
    ("ABC+167", None, "fixed"),
    ("ABC+25", None, "fixed"),
    ("ABC+5:60", None, "fixed"),
    ("EST5EDT,M3.6.0,M11.1.0", None, "fixed"),
    ("EST5EDT,M3.2.7,M11.1.0", None, "fixed"),
    # Longer than 4 KiB: a POSIX string, and a path to a zone file.
    ("<" + "A" * 4200 + ">5", None, "fixed"),
    ("A" * 4200 + "5DEF", None, "fixed"),
    ("/usr/share/zoneinfo/" + "./" * 2100 + "Asia/Tokyo", None, "fixed"),
    # No standard time that glibc reads, and no file: UTC.
    ("AB5", None, "fixed"),
    ("<AB>5", None, "fixed"),
    ("EST", "own", "fixed"),
    ("Nowhere/Zone", None, "fixed"),
    ("Asia", None, "fixed"),  # a directory
    ("zone.tab", None, "fixed"),  # a file, but no zone
    # Names of zone files, spelled in each way, from TZDIR.
    (None, None, "transitions"),  # /etc/localtime
    ("", None, "transitions"),
    (":", None, "transitions"),
    ("EST5EDT", None, "transitions"),
    ("CST6CDT", None, "transitions"),
    (":Asia/Tokyo", None, "transitions"),
    ("./Asia/Tokyo", None, "transitions"),
    ("../zoneinfo/Asia/Tokyo", None, "transitions"),
    ("/usr/share/zoneinfo/Europe/Paris", None, "transitions"),
    (":/usr/share/zoneinfo/Europe/Paris", None, "transitions"),
    ("Europe/Paris", "", "transitions"),
    ("Europe/Paris", "/usr/share/zoneinfo/", "transitions"),
    ("Home/Zone", "own", "transitions"),
    ("EST5EDT", "own", "transitions"),
    ("Asia/Tokyo", "own", "transitions"),  # only in /usr/share/zoneinfo: UTC
    ("Home/Zone", "zones", "transitions"),
]


def zone_files(root):
    """Every zone file below root, the leap-second ones (right/) too, as names relative
    to it."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if f.read(4) == b"TZif":
                    found.append(os.path.relpath(path, root))
    return found


def copy_zones(table, into):
    for name, zone in table.items():
        os.makedirs(os.path.dirname(os.path.join(into, name)), exist_ok=True)
        shutil.copy(os.path.join(ZONE_DIR, zone), os.path.join(into, name))


def run(command, env, cwd, stdin=None):
    """Runs a command within RUN_LIMIT; its standard output, or AssertionError naming it."""
    try:
        done = subprocess.run(command, env=env, cwd=cwd, input=stdin, capture_output=True,
                              text=True, timeout=RUN_LIMIT)
    except subprocess.TimeoutExpired:
        raise AssertionError("no end within %d s: %s" % (RUN_LIMIT, command)) from None
    if done.returncode != 0:
        raise AssertionError("%s: status %d: %s" % (command, done.returncode, done.stderr.strip()))
    return done.stdout


ZDUMP_LINE = re.compile(r"(\w{3} \w{3} +\d+ \d\d:\d\d:\d\d -?\d+) UT = ")


class Comparison:
    def __init__(self, binary, preload, work):
        self.binary, self.preload, self.work = binary, preload, work
        self.own_zone_dir = os.path.join(work, "own-zones")
        copy_zones(OWN_ZONE_DIR, self.own_zone_dir)

    def environment(self, tz, tzdir):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        if tz is not None:
            env["TZ"] = tz
        if tzdir is not None:
            env["TZDIR"] = self.own_zone_dir if tzdir == "own" else tzdir
        return env

    def instants(self, zone, env, cwd, which):
        """The fixed instants, and for "transitions" the second before and the second of
        each transition of the year in zone (None: /etc/localtime), as zdump lists them."""
        found = set(FIXED_INSTANTS)
        if which == "transitions":
            zone = zone if zone is not None else "/etc/localtime"  # what unset TZ reads
            listing = run(["zdump", "-v", "-c", "%d,%d" % (YEAR, YEAR + 1), zone], env, cwd)
            for moment in ZDUMP_LINE.findall(listing):
                found.add(calendar.timegm(time.strptime(moment, "%a %b %d %H:%M:%S %Y")))
        return sorted(found)

    def compare(self, label, tz, tzdir, which, localtime=None, listed=None):
        """(label, [(instant, renstamp's stamp, date's)] for each instant that differs,
        number of instants). With localtime, a file bound over /etc/localtime for both
        commands, in a mount namespace of their own; listed names the zone whose
        transitions are compared, where that is not TZ's."""
        case = tempfile.mkdtemp(dir=self.work)
        cwd = os.path.join(case, "run")
        copy_zones(WORKING_DIR, cwd)
        copy_zones(BESIDE_WORKING_DIR, case)
        env = self.environment(tz, tzdir)
        wrap = []
        if localtime:
            wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                    'mount --bind "$0" /etc/localtime && exec "$@"', localtime]
        instants = self.instants(listed or tz, env, cwd, which)
        shown = run(wrap + ["date", "-f", "-", "+%Y%m%d%H%M"], env, cwd,
                    "".join("@%d\n" % t for t in instants)).split()
        differ = []
        for t, expected in zip(instants, shown):
            stamped = self.stamp(env, cwd, t, wrap)
            if stamped != expected:
                differ.append((t, stamped, expected))
        shutil.rmtree(case)
        return label, differ, len(instants)

    def stamp(self, env, cwd, instant, wrap):
        """The stamp renstamp gives a file at the pinned instant, to the minute."""
        with open(os.path.join(cwd, "f"), "w"):
            pass
        run_env = dict(env, LD_PRELOAD=self.preload, RENSTAMP_PINNED_CLOCK=str(instant))
        out = run(wrap + [self.binary, "f", "-ymdhm"], run_env, cwd)
        renamed = [n for n in os.listdir(cwd) if n.startswith("f_")]
        if out or len(renamed) != 1:
            raise AssertionError("renstamp f -ymdhm at @%d: output %r, new names %r"
                                 % (instant, out, renamed))
        os.remove(os.path.join(cwd, renamed[0]))
        return renamed[0][2:]


# Zone files damaged as copies are: (name, the zone it was made from, or None, what was
# done to it).
DAMAGED = [
    ("trailing-byte", "Europe/Paris", lambda data: data + b"\0"),
    ("padded", "Europe/Paris", lambda data: data + b"\0" * 65536),
    ("truncated", "Europe/Paris", lambda data: data[:len(data) // 2]),
    ("malformed", None, lambda data: b"TZif" + b"\0" * 40 + b"\n"),
]


def damaged_cases(folder):
    """The damaged files, written into folder, as cases: each named by TZ, and each in
    place of /etc/localtime where this process may make a mount namespace (root)."""
    os.makedirs(folder)
    cases = []
    in_namespace = os.geteuid() == 0 and shutil.which("unshare") is not None
    for name, made_from, damage in DAMAGED:
        data = b""
        if made_from:
            with open(os.path.join(ZONE_DIR, made_from), "rb") as f:
                data = f.read()
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(damage(data))
        which = "transitions" if made_from else "fixed"
        cases.append(("damaged zone file %s as TZ" % name, path, None, which, None, made_from))
        if in_namespace:
            cases.append(("damaged zone file %s as /etc/localtime" % name, None, None, which,
                          path, made_from))
    if not in_namespace:
        print("damaged zone files as /etc/localtime: not compared: a mount namespace of "
              "this test's own needs root and unshare")
    return cases


def describe(tz, tzdir):
    shown = tz if tz is None or len(tz) < 80 else "%s...(%d bytes)" % (tz[:40], len(tz))
    text = "TZ unset" if tz is None else "TZ=%r" % shown
    if tzdir is not None:
        text += " TZDIR=%r" % ("<own zone directory>" if tzdir == "own" else tzdir)
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--skip", help="the reason there is nothing to compare here")
    parser.add_argument("-k", dest="select", metavar="TEXT",
                        help="compare only the zones and cases whose label holds TEXT")
    options = parser.parse_args()
    if options.skip:
        print("time zone test skipped: " + options.skip)
        sys.exit(77)
    for tool in ["zdump", "date", "cc"]:
        if not shutil.which(tool):
            sys.exit("time zone test: %s not found" % tool)

    work = tempfile.mkdtemp(prefix="renstamp-tz-")
    try:
        preload = build_clock_preload(os.path.join(work, "preload"), ["x86_64-linux-gnu"])
        comparison = Comparison(os.path.abspath(options.binary), preload, work)
        # The pin must hold, or every comparison below would be of the real clock.
        label, differ, _ = comparison.compare("pin", "UTC0", None, "fixed")
        if differ:
            sys.exit("the clock preload does not pin renstamp's clock: %r" % differ)

        zones = zone_files(ZONE_DIR)
        cases = [("zone " + z, z, None, "transitions") for z in zones]
        cases += [(describe(tz, tzdir), tz, tzdir, which) for tz, tzdir, which in CASES]
        damaged = damaged_cases(os.path.join(work, "damaged"))
        cases += damaged
        if options.select:
            cases = [case for case in cases if options.select in case[0]]
        differing = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            for label, differ, count in pool.map(lambda c: comparison.compare(*c), cases):
                if not differ:
                    print("same     %s (%d instants)" % (label, count))
                    continue
                differing.append(label)
                for t, stamped, shown in differ:
                    print("DIFFERS  %s at @%d (%s UTC): renstamp %s, date %s"
                          % (label, t, time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t)),
                             stamped, shown))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("compared %d of %d cases: the zone files under %s, TZ and TZDIR spellings, damaged "
          "zone files" % (len(cases), len(zones) + len(CASES) + len(damaged), ZONE_DIR))
    if differing:
        print("%d differ from date:\n  %s" % (len(differing), "\n  ".join(differing)))
        sys.exit(1)
    print("all agree with date")


if __name__ == "__main__":
    main()
