"""Real runs of the shipped binary racing each other, and other programs, on the file
systems that refuse RENAME_NOREPLACE (tests/mounts.py), with no tracer in the way.

- pairs: `renstamp f.txt -ymd` and `renstamp f.txt -d`, let go at the same moment (each
  held at a gate right before exec), on bindfs and on sshfs, and in the longer mode
  (--longer) on rclone (cache off and writes) and the SMB share too; then, a fifth as many,
  `renstamp f.txt -ymd` against itself (one new name for both) and against
  `mv -n f.txt g.txt`. Half the pairs run in the file's folder, half in the one above,
  naming the file by a path through its folder. Per pair: at most one run renames; the file's content is under
  exactly one name afterwards, the name of the run that renamed (f.txt when none did);
  a renstamp run that ends 1 says why in one line; any other entry left is one that a
  failure line names; where the road tells its backing store and sends a file's writes
  before the close returns, the backing folder holds the same.
- saves: `renstamp f.txt -ymd`, a fifth as many times, while another process keeps
  writing f.txt.tmp and renaming it over f.txt: a run that ends 0 has put one whole save
  under the new name; a run that ends 1 says why in one line; nothing else is left
  unnamed.
- table: a file and a directory with a file inside, each renamed with status 0 and
  nothing else left, no .fuse_hidden* and no empty file, named alone and by a path, on
  every road: sshfs (each path its own inode number), fusefat (which refuses a directory
  renamed over an empty one), exfat-fuse, bindfs, rclone (cache off and writes), the SMB
  share, encfs, mergerfs and davfs2. Where the road tells its backing store (the
  server's side), the same is found there. Where the file system's own rename empties a
  directory (fusefat), an empty directory is renamed, and one that holds a file is
  refused and kept whole; the test says so.

Prints per road and race: pairs, two successes, losses, content under two names,
leftovers, other wrong ends (the first few described), and why renstamp runs ended 1.
Status 1 with anything wrong, 77 when no road could be made here (each road that could
not be made is said in one line)."""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import mounts  # noqa: E402

DAY = harness.PINNED[:10]  # the pinned day, 2024-03-05
YMD = "f_%s.txt" % DAY.replace("-", "")
DASHED = "f_%s.txt" % DAY
BATCH = 8  # pairs started at once, each in its own folder
SHOWN_WRONG = 5  # wrong runs described per race; the counts cover them all
# Seconds that the backing folder may take to show what the mount shows: rclone sends a
# file written through its cache 5 s after the close (--vfs-write-back), davfs2 10 s
# after (delay_upload).
BACKING_LIMIT = 30
# The roads whose backing store gets a closed file's writes later, not before the close
# returns: a pair's backing folder is compared with the mount on the others alone.
WRITES_LATER = ("rclone-writes", "davfs2")

PAIR_ROADS = ("bindfs", "sshfs")
# The remote and cloud mounts' races, slower by far there: in the longer mode alone.
LONGER_PAIR_ROADS = ("rclone-off", "rclone-writes", "smb")
TABLE_ROADS = ("sshfs", "fusefat", "exfat-fuse", "bindfs", "rclone-off", "rclone-writes",
               "smb", "encfs", "mergerfs", "davfs2")


# --- Starting runs together -------------------------------------------------------------

# Each run waits in a shell for its word on the gate (its standard input), then becomes
# the program, with nothing on its standard input: started before, they all leave the
# gate at once.
GATE = ["/bin/sh", "-c", 'read -r word && exec "$@" </dev/null', "gate"]


def start_together(commands):
    """Starts each (command, environment, folder to run in), each held at a gate right
    before it runs, then opens the gate for all at once. Gives the Popen objects."""
    gate_r, gate_w = os.pipe()
    runs = []
    try:
        for command, env, cwd in commands:
            runs.append(subprocess.Popen(GATE + command, cwd=cwd, env=env, stdin=gate_r,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE))
            runs[-1].command = command
    finally:
        os.close(gate_r)
        try:
            os.write(gate_w, b"go\n" * len(runs))
        except BrokenPipeError:  # every run ended before its word: their statuses tell
            pass
        os.close(gate_w)
    return runs


def finish(runs, limit=harness.RUN_LIMIT):
    """Waits for every run, limit seconds in all; gives each its status, out and err. A
    run still going then is killed, and the test fails naming it."""
    deadline = time.monotonic() + limit
    late = []
    for run in runs:
        try:
            run.out, run.err = run.communicate(timeout=max(0.001, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            run.kill()
            run.out, run.err = run.communicate()
            late.append(" ".join(run.command))
        run.status = run.returncode
    if late:
        raise AssertionError("no end within %d s: %s" % (limit, "; ".join(late)))
    return runs


def ended_right(run, ours):
    """renstamp: 0 with nothing said, or 1 with its one line; another program: 0, or a
    failure with something said."""
    if not ours:
        return run.status == 0 or run.err != b""
    return (run.status, run.out, run.err) == (0, b"", b"") or run.status == 1 and says_why(run)


def says_why(run):
    """Whether a failed renstamp run wrote exactly one line, "renstamp: ..." with a
    reason, to standard error and nothing to standard output."""
    return (run.out == b"" and run.err.startswith(b"renstamp: ") and run.err.endswith(b"\n")
            and run.err.count(b"\n") == 1 and len(run.err) > len(b"renstamp: \n"))


def names_it(run, name, new_name):
    """Whether run's failure line tells what name holds: its own new name by the role it
    plays ("the new name holds" something), any other name by the name itself."""
    line = run.err.decode(errors="replace")
    if name == new_name:
        return re.search(r"the new name holds (?!nothing)", line) is not None
    return re.search(re.escape(name) + r"'? holds (?!nothing)", line) is not None


def listing(folder):
    """Every entry in folder: its name and content (a file's bytes; a directory: None)."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            found[name] = None
        else:
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def clear(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def show(run):
    return "%s: status %d, %r" % (os.path.basename(run.command[0]), run.status,
                                  (run.out + run.err).decode(errors="replace").strip())


# --- The races --------------------------------------------------------------------------

class Tally:
    """What the runs of one race on one road came to. pairs: the pairs (or single runs)
    judged; both: pairs where both renstamp runs ended 0; lost, doubled: where the
    content was under no name, under more than one; left: entries left that no failure
    line names; other: any other wrong end."""

    def __init__(self, road, race, unit="pairs"):
        self.road, self.race, self.unit = road, race, unit
        self.pairs = self.both = self.lost = self.doubled = self.left = self.other = 0
        self.wrong = []
        self.reasons = collections.Counter()  # why renstamp runs ended 1, for the report
        self.began = time.monotonic()

    def note(self, run):
        if run.status == 1:
            reason = re.match(rb"renstamp: rename \S+ to \S+: ([^;\n]*)", run.err)
            self.reasons[(reason.group(1) if reason else run.err).decode(errors="replace")] += 1

    def bad(self, what, description):
        setattr(self, what, getattr(self, what) + 1)
        if len(self.wrong) < SHOWN_WRONG:
            self.wrong.append(description)

    def failed(self):
        return self.both + self.lost + self.doubled + self.left + self.other

    def report(self):
        print("  %s: %s: %s %d, two successes %d, losses %d, under two names %d, leftovers %d, "
              "other wrong %d (%.1f s)"
              % (self.road, self.race, self.unit, self.pairs, self.both, self.lost, self.doubled,
                 self.left, self.other, time.monotonic() - self.began), flush=True)
        if self.reasons:
            print("    renstamp ended 1: " + ", ".join(
                "%d %s" % (count, reason) for reason, count in self.reasons.most_common()))
        for line in self.wrong:
            print("    WRONG " + line, flush=True)


def judge_pair(tally, folder, content, contenders):
    """contenders: (run, the name it renames f.txt to, whether it is renstamp). Checks
    the folder after both ended, then empties it."""
    tree = listing(folder)
    runs = [run for run, _, _ in contenders]
    seen = "; ".join(show(run) for run in runs) + "; left: %s" % sorted(tree)
    holders = [name for name, held in tree.items() if held == content]
    # The one that renamed: a renstamp that ended 0, or an mv that moved the file.
    done = [(run, new) for run, new, ours in contenders
            if (run.status == 0 if ours else new in holders)]
    both = sum(run.status == 0 for run, _, ours in contenders if ours) > 1
    if both:
        tally.bad("both", "both ended 0: " + seen)
    if not holders:
        tally.bad("lost", "the content is under no name: " + seen)
    elif len(holders) > 1:
        tally.bad("doubled", "the content is under %s: %s" % (sorted(holders), seen))
    elif (len(done) > 1 or holders != [done[0][1] if done else "f.txt"]) and not both:
        tally.bad("other", "the content is under %s alone, not as the statuses say: %s"
                  % (holders[0], seen))
    for run, _, ours in contenders:
        if ours:
            tally.note(run)
        if not ended_right(run, ours):
            tally.bad("other", "a run's end or line is wrong: " + seen)
    for name in tree:
        if name in holders:
            continue
        if not any(run.status != 0 and names_it(run, name, new)
                   for run, new, ours in contenders if ours):
            tally.bad("left", "%s is left, named by no failure line: %s" % (name, seen))
    there = mounts.backing_folder(folder)
    if tally.road not in WRITES_LATER and there is not None and listing(there) != tree:
        tally.bad("other", "the backing folder holds %s, the mount %s: %s"
                  % (sorted(listing(there).items()), sorted(tree.items()), seen))
    clear(folder)


# What races `renstamp f.txt -ymd`: (its words, its arguments, given the path to the
# folder, or "" in it; the name it moves f.txt to; whether it is renstamp).
OPPONENTS = [
    ("renstamp -d", lambda at: [at + "f.txt", "-d"], DASHED, True),
    # The same new name: the second placeholder must fail, never open the first.
    ("renstamp -ymd", lambda at: [at + "f.txt", "-ymd"], YMD, True),
    ("mv -n f.txt g.txt", lambda at: ["-n", at + "f.txt", at + "g.txt"], "g.txt", False),
]


def race_pairs(tool, road, folder, count, opponent):
    words, arguments, second_name, second_ours = opponent
    tally = Tally(road, "renstamp -ymd and %s, started together" % words)
    mv = shutil.which("mv")
    # BATCH pairs at a time, each in a folder of its own: they race within their folder
    # alone, and the machine's cores all have work while one pair waits on the mount.
    # Half of them are run from the folder above, the entry named by a path through its
    # folder; the others in the folder, the entry named alone.
    folders = [os.path.join(folder, str(n)) for n in range(BATCH)]
    pair_commands = []
    for n, where in enumerate(folders):
        os.mkdir(where)
        cwd, at = (folder, str(n) + "/") if n % 2 else (where, "")
        second = (tool.command(arguments(at)) if second_ours
                  else ([mv] + arguments(at), tool.env))
        pair_commands.append([(*tool.command([at + "f.txt", "-ymd"]), cwd), (*second, cwd)])
    for start in range(0, count, BATCH):
        batch = list(zip(folders, pair_commands, range(start, min(count, start + BATCH))))
        for where, _, pair in batch:
            with open(os.path.join(where, "f.txt"), "wb") as f:
                f.write(b"pair %d\n" % pair)
        runs = finish(start_together([command for _, commands, _ in batch for command in commands]))
        for at, (where, _, pair) in enumerate(batch):
            tally.pairs += 1
            judge_pair(tally, where, b"pair %d\n" % pair,
                       [(runs[2 * at], YMD, True), (runs[2 * at + 1], second_name, second_ours)])
    clear(folder)
    return tally


SAVER = r"""
import os, sys
folder, stop = sys.argv[1], sys.argv[2]
count = 0
while not os.path.exists(stop):
    count += 1
    with open(os.path.join(folder, "f.txt.tmp"), "wb") as f:
        f.write(b"save %d\n" % count)
    os.rename(os.path.join(folder, "f.txt.tmp"), os.path.join(folder, "f.txt"))
"""


def race_saves(tool, road, folder, count, scratch):
    """renstamp f.txt -ymd, count times, while a saver keeps replacing f.txt."""
    tally = Tally(road, "renstamp -ymd during saves over f.txt", "runs")
    stop = os.path.join(scratch, "stop-saving")
    with open(os.path.join(folder, "f.txt"), "wb") as f:
        f.write(b"save 0\n")
    saver = subprocess.Popen([sys.executable, "-c", SAVER, folder, stop],
                             stdin=subprocess.DEVNULL)
    try:
        command = tool.command(["f.txt", "-ymd"])
        for _ in range(count):
            # Each run starts with f.txt there: the one before may have renamed it.
            deadline = time.monotonic() + harness.RUN_LIMIT
            while not os.path.exists(os.path.join(folder, "f.txt")):
                if saver.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("the saver made no f.txt within %d s (status %s)"
                                         % (harness.RUN_LIMIT, saver.returncode))
                time.sleep(0.001)
            run, = finish(start_together([(*command, folder)]))
            tally.pairs += 1
            tally.note(run)
            names = set(os.listdir(folder))
            seen = show(run) + "; left: %s" % sorted(names)
            held = None
            if YMD in names:
                with open(os.path.join(folder, YMD), "rb") as f:
                    held = f.read()
            whole = held is not None and re.fullmatch(rb"save \d+\n", held) is not None
            if not ended_right(run, True) or run.status == 0 and not whole:
                tally.bad("other", "a wrong end, or 0 without a whole save under %s: %s"
                          % (YMD, seen))
            if run.status != 0 and held is not None and not names_it(run, YMD, YMD):
                tally.bad("left", "%s is left, named by no failure line: %s" % (YMD, seen))
            for name in names - {"f.txt", "f.txt.tmp", YMD}:
                if run.status == 0 or not names_it(run, name, YMD):
                    tally.bad("left", "%s is left, named by no failure line: %s" % (name, seen))
                os.remove(os.path.join(folder, name))
            if YMD in names:
                os.remove(os.path.join(folder, YMD))
    finally:
        open(stop, "w").close()
        try:
            saver.wait(timeout=harness.RUN_LIMIT)
        except subprocess.TimeoutExpired:
            saver.kill()
            saver.wait()
            raise AssertionError("the saver did not stop within %d s" % harness.RUN_LIMIT)
        os.remove(stop)
        clear(folder)
    if saver.returncode != 0:
        tally.bad("other", "the saver failed with status %d" % saver.returncode)
    return tally


# A file, and a directory with a file inside, each renamed alone: (kind, the name, the
# option, the new name, the folder the entry is in, as the argument names it: "" when
# the run is in that folder).
TABLE = [
    ("file", "f.txt", "-ymd", YMD, ""),
    ("directory", "d", "-mdhm", "d_" + harness.MDHM, ""),
    ("file", "f.txt", "-d", DASHED, "in/"),
    ("directory", "d", "-ymd", "d_" + DAY.replace("-", ""), "in/"),
]
CONTENT = b"the only copy\n"


def make_entry(folder, kind, name, filled=True):
    """Makes a file, or a directory holding inner.txt (or nothing, unless filled)."""
    path = os.path.join(folder, name)
    if kind == "directory":
        os.mkdir(path)
        if not filled:
            return
        path = os.path.join(path, "inner.txt")
    with open(path, "wb") as f:
        f.write(CONTENT)


def plain_rename_keeps_what_is_inside(folder):
    """Whether the file system's own rename of a directory to a free name keeps the
    files inside it (fusefat's does not: the directory arrives empty)."""
    # Names of their own: rclone's cache takes a while to forget the file of the same
    # name that the road's probe made and removed, and fails a directory made there.
    make_entry(folder, "directory", "kept-probe")
    os.rename(os.path.join(folder, "kept-probe"), os.path.join(folder, "kept-probe-renamed"))
    kept = os.listdir(os.path.join(folder, "kept-probe-renamed")) == ["inner.txt"]
    clear(folder)
    return kept


def tree(folder):
    """Everything under folder: each name with a file's bytes, or a directory's tree; a
    folder or file that cannot be read, the error's words."""
    try:
        names = os.listdir(folder)
    except OSError as e:
        return "unreadable: " + e.strerror
    found = {}
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            found[name] = tree(path)
        else:
            try:
                with open(path, "rb") as f:
                    found[name] = f.read()
            except OSError as e:
                found[name] = "unreadable: " + e.strerror
    return found


def table(tool, road, folder):
    """Each row in a folder of its own, its run's end judged as it ends; then what each
    left, on the mount and, where the road tells it, in its backing store, waited for
    (bounded) as a mount that sends its writes later gets there: rclone sends a file
    written through its cache 5 s after the close, and until then a file in a renamed
    directory cannot be read there (EIO; mv's rename the same)."""
    tally = Tally(road, "a file and a directory, each alone, named alone and by a path", "runs")
    filled = plain_rename_keeps_what_is_inside(folder)
    rows = [row + (filled,) for row in TABLE]
    if not filled:
        # There a directory that holds anything is refused, whole, and an empty one is
        # renamed.
        print("  %s: the file system's own rename of a directory leaves it empty: a "
              "directory that holds a file must be refused and kept, an empty one renamed"
              % road, flush=True)
        rows += [row + (True,) for row in TABLE if row[0] == "directory"]
    # (the row's words, a folder it ran in, on the mount or in the backing store, and the
    # tree it must leave there)
    mount_side, backing_side = [], []
    for at, (kind, name, option, new, through, inner) in enumerate(rows):
        home = os.path.join(folder, "row%d" % at)
        where = os.path.join(home, through)
        os.makedirs(where)
        make_entry(where, kind, name, inner)
        run, = finish(start_together([(*tool.command([through + name, option]), home)]))
        tally.pairs += 1
        refused = kind == "directory" and inner and not filled
        kept = new if not refused else name
        content = CONTENT if kind == "file" else {"inner.txt": CONTENT} if inner else {}
        expected = {kept: content}
        ended = (1, b"", ("renstamp: rename %s to %s: Operation not permitted\n"
                          % (through + name, through + new)).encode()) if refused else (0, b"", b"")
        words = "%s %s" % (kind, through + name)
        if (run.status, run.out, run.err) != ended:
            tally.bad("other", "%s: %s" % (words, show(run)))
        mount_side.append(("%s: left on the mount" % words, where, expected))
        there = mounts.backing_folder(where)
        if there is not None:
            backing_side.append(("%s: left in the backing folder" % words, there, expected))
    # The backing store first, untouched through the mount meanwhile: rclone counts each
    # open as a use, and sends a file only 5 s after its last.
    for wanted in (backing_side, mount_side):
        deadline = time.monotonic() + BACKING_LIMIT
        while True:
            differ = [(words, there, expected) for words, there, expected in wanted
                      if tree(there) != expected]
            if not differ or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        for words, there, expected in differ:
            tally.bad("other", "%s after %d s: %s, not %s"
                      % (words, BACKING_LIMIT, tree(there), expected))
    clear(folder)
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True,
                        help="the renstamp to run; not a sanitizer build, which takes no "
                             "clock preload")
    parser.add_argument("--pairs", type=int, default=1000,
                        help="pairs of renstamp -ymd and -d per road (default 1000); the other "
                             "races take a fifth as many")
    parser.add_argument("--road", action="append", help="only the roads whose name holds this")
    parser.add_argument("--longer", action="store_true",
                        help="the longer mode: the races on %s too" % ", ".join(LONGER_PAIR_ROADS))
    args = parser.parse_args()
    pair_roads = PAIR_ROADS + (LONGER_PAIR_ROADS if args.longer else ())
    # Ended from outside: the mounts, loop devices and sshd still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    tool = harness.Tool(args.binary, wine=False)
    owner = (os.geteuid(), os.getegid())
    wanted = [(name, make) for name, make in mounts.ROADS if name in pair_roads + TABLE_ROADS
              and (not args.road or any(r in name for r in args.road))]
    fifth = max(1, args.pairs // 5)
    tallies, made = [], 0
    try:
        for name, make in wanted:
            try:
                with make(owner) as folder:
                    made += 1
                    print("%s:" % name, flush=True)
                    if name in TABLE_ROADS:
                        tallies.append(table(tool, name, folder))
                        tallies[-1].report()
                    if name in pair_roads:
                        for at, opponent in enumerate(OPPONENTS):
                            count = args.pairs if at == 0 else fifth
                            tallies.append(race_pairs(tool, name, folder, count, opponent))
                            tallies[-1].report()
                        tallies.append(race_saves(tool, name, folder, fifth, tool.scratch))
                        tallies[-1].report()
            except mounts.Unavailable as e:
                print("%s: not run: %s" % (name, e), flush=True)
        missing = mounts.network_file_systems_missing()
        if missing:
            print(missing)
    finally:
        tool.stop()
    if not made:
        sys.exit(77)
    sys.exit(1 if any(t.failed() for t in tallies) else 0)


if __name__ == "__main__":
    main()
