"""Every interleaving of the rename with another program at work in the same directory.

The shipped binary runs under tests/hold_steps.c, which holds it at the entry of each
file-system call from its first renameat2 on and tells the paths each call names. The
other program's actions are not a menu but an alphabet, made for each run from the names
in play: the old name, the new name, one outside name (a file of the other program) and
every name the program itself makes during the run, read from its calls. Each primitive
action on those names is one letter: rename any name to any other and leave it there,
link any name to any other, remove, create as a file, a directory or a symbolic link,
save over (write aside, rename over), write into; the directory made read-only (and
writable again), renamed away (and back); a signal (SIGINT, SIGALRM, SIGUSR1, SIGPIPE,
SIGXCPU); a failed read of a directory (EIO, at each getdents64). On a road with a
backing folder (the server's side of a mount), each letter on the names is done there
too, not through the mount. For a file and for a directory (with a file inside), a first
run lists the steps and the program's own names; then each letter is done at each step
while the program is held there; and a second run of the program on the same entry (the
same layout, and another), also held at each call, is let go at every pair of steps of
the two. With --pairs, every ordered pair of letters at every pair of steps instead of
the single letters (the second at the same step or later: act at one step, undo at the
next, is among them). Each run works in a folder of its own, so that no cache of a
mount answers for a path of an earlier run.

tests/interleave_model.py judges each run against every serial order of the other
program's operations (the second run's rename being one) and one atomic rename without
replacement; what met one of the program's own names may come out either way. Once the
program has opened the entry's directory, a rename of that directory takes its names
along.

Roads, each where this machine can make it: the flag refused at the system call on the
local file system; and those of tests/mounts.py (bindfs, sshfs, exfat-fuse, fusefat,
rclone with its cache off and for writes, an SMB share through smbnetfs, encfs, mergerfs,
davfs2). The second runs on the roads after the first five are left to the longer mode.
What a road's file system lacks (hard links, symbolic links, permissions, directory
renames that keep what they hold) is probed there, and the letters that need it are
skipped, counted. The mounts need root; as root the program runs as the user nobody, so
that a read-only directory holds it.

Prints, per road: runs, right, wrong (each on a line as it comes), the documented windows
by kind (the rename's own, a file system's own rename of a directory, each mount's cache
as mounts.REMOTE names it; each on a line), skips with their reasons, time. Status 1 with
any wrong run, 77 when no road could be made."""

import argparse
import collections
import concurrent.futures
import contextlib
import errno
import itertools
import multiprocessing
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import mounts  # noqa: E402
from interleave_model import do_on_disk, judge, read_node, read_tree, shown  # noqa: E402

DIR = "d"
OLD = DIR + "/item"  # a name no word of the program's lines holds
NEW = OLD + "_" + harness.MDHM
OUT = DIR + "/other"  # a file of the other program's, there from the start
AWAY = "d-away"  # where the directory is renamed to
# The second run: the layout it is given, and the new name it makes.
LAYOUTS = [("the same layout", [], NEW),
           ("layout -d", ["-d"], OLD + "_" + harness.PINNED.split()[0])]
NOBODY = (65534, 65534)
WAIT = 30  # seconds the tracer may take to say anything


class Answer(str):
    """What a letter tells the tracer to do at the held call, in its words: "sig N" (a
    signal sent as the call runs), "fail N" (the call fails with error number N)."""

VERBOSE = False  # -v: every run's verdict
SETTING = None  # the program, the tracer, the user it runs as
COUNT = False  # --count: the runs counted, not run
O_CREAT = 0o100
O_DIRECTORY = 0o200000
RENAME_NOREPLACE = 1
RENAMES = ("rename", "renameat", "renameat2")
# The calls that make a name, and which of their paths it is (-1: the last).
MAKES = {"creat": 0, "mkdir": -1, "mkdirat": -1, "mknod": -1, "mknodat": -1, "symlink": -1,
         "symlinkat": -1, "link": 1, "linkat": 1, "rename": 1, "renameat": 1, "renameat2": 1}
# The calls that change a name (open and openat only with O_CREAT): the program's line can
# only tell of what it saw after the last of them.
CHANGES = set(MAKES) | {"unlink", "unlinkat", "rmdir"}


# --- The program held at each call ------------------------------------------------------

class Step:
    def __init__(self, word):
        head, *rest = word.split("\t")
        self.name = head
        self.flags = int(rest[0], 16) if rest else 0
        self.paths = rest[1:]

    def makes(self):
        """The path of the name this call makes, or None."""
        if self.name in ("open", "openat"):
            return self.paths[0] if self.flags & O_CREAT and self.paths else None
        at = MAKES.get(self.name)
        if at is None or not self.paths or (self.name == "renameat2" and len(self.paths) < 2):
            return None
        return self.paths[at]

    def changes(self):
        return self.name in CHANGES or self.makes() is not None

    def opens_folder(self):
        """Whether this call opens the entry's directory (as a directory): from then on the
        program works in it wherever it is renamed to."""
        return (self.name in ("open", "openat") and self.flags & O_DIRECTORY and self.paths
                and os.path.basename(self.paths[0].rstrip("/")) == DIR)

    def renames_over(self, name):
        """Whether this is a rename that may replace what name holds: no RENAME_NOREPLACE."""
        return (self.name in RENAMES and len(self.paths) == 2 and not self.flags & RENAME_NOREPLACE
                and os.path.basename(self.paths[1]) == os.path.basename(name))


class Held:
    """The program under the tracer: next() gives the call it is held at (a Step), or
    None once it has ended (status then set); answer() lets it go on."""

    def __init__(self, tracer, options, command, env, cwd):
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()
        self.buffer, self.status, self.steps = b"", None, []
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [tracer, "--paths"] + options + [str(to_r), str(from_w), "--"] + command, cwd=cwd,
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.err,
            pass_fds=(to_r, from_w))
        os.close(to_r)
        os.close(from_w)
        self._line()  # its pid

    def _line(self):
        deadline = time.monotonic() + WAIT
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_r], [], [], left)[0]:
                raise AssertionError("no word from the tracer within %d s" % WAIT)
            chunk = os.read(self.from_r, 65536)
            if not chunk:
                raise AssertionError("the tracer ended without a word: %r" % self.buffer)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="surrogateescape").split(" ", 2)

    def next(self):
        if self.status is not None:
            return None
        word = self._line()
        if word[0] != "step":
            self.status = -int(word[1]) if word[0] == "signal" else int(word[1])
            return None
        step = Step(word[2])
        self.steps.append(step)
        return step

    def answer(self, word):
        os.write(self.to_w, (word + "\n").encode())

    def close(self):
        os.close(self.to_w)
        os.close(self.from_r)
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the tracer did not end within %d s" % WAIT) from None
        self.err.seek(0)
        err = self.err.read()
        self.err.close()
        if self.process.returncode != 0:
            raise AssertionError("hold_steps failed: " + err.decode(errors="replace"))
        return err


# --- One run ------------------------------------------------------------------------------

class Run:
    """What the letters of one run see: the folder, the names the program made so far,
    a counter for unique contents."""

    def __init__(self, road, kind):
        self.root, self.kind, self.count = road["root"], kind, 0
        self.real = os.path.realpath(self.root)
        self.own = []  # the program's own names, in the order its calls named them
        self.firsts = []  # the step at which each was named first
        self.at = 0
        self.made = set()  # the names its calls made, so far

    def unique(self, what):
        self.count += 1
        return ("%s-%d" % (what, self.count)).encode()

    def name_of(self, path):
        """The name in the entry's directory that an absolute path of the program's names,
        or None for a path elsewhere."""
        rel = os.path.relpath(path.rstrip("/"), self.real)
        parts = rel.split("/")
        return DIR + "/" + parts[1] if len(parts) == 2 and parts[0] in (DIR, AWAY) else None

    def note(self, step):
        """Reads the name a held call is about to make: one of the program's own where it is
        none of the others (so a letter can meet it right before the call makes it)."""
        self.at += 1
        made = step.makes()
        name = made and self.name_of(made)
        if name and name not in (OLD, NEW, OUT) and name not in self.own:
            self.own.append(name)
            self.firsts.append(self.at)

    def passed(self, step):
        made = step.makes()
        if made and self.name_of(made):
            self.made.add(self.name_of(made))

    def path(self, name):
        """The path of a name of the alphabet; None for an own name not yet named."""
        if isinstance(name, int):
            return self.own[name] if name < len(self.own) else None
        return name


def make_entry(root, kind, owner):
    """The folder d with the entry and the outside file in it, all owned by owner."""
    d = os.path.join(root, DIR)
    os.mkdir(d, 0o755)
    entry = os.path.join(root, OLD)
    if kind == "file":
        with open(entry, "wb") as f:
            f.write(b"entry")
        made = [d, entry]
    else:
        os.mkdir(entry, 0o755)
        with open(os.path.join(entry, "inside"), "wb") as f:
            f.write(b"inside the entry")
        made = [d, entry, os.path.join(entry, "inside")]
    with open(os.path.join(root, OUT), "wb") as f:
        f.write(b"other")
    for path in made:
        with contextlib.suppress(OSError):
            os.chown(path, *owner)


def clear(root):
    for name in os.listdir(root):
        path = os.path.join(root, name)
        for below, dirs, _ in os.walk(path):
            for d in dirs:
                with contextlib.suppress(OSError):
                    os.chmod(os.path.join(below, d), 0o755)
        with contextlib.suppress(OSError):
            os.chmod(path, 0o755)
        if os.path.isdir(path) and not os.path.islink(path):
            remove_tree(path)
        else:
            os.remove(path)


def remove_tree(path):
    """Removes a folder and all below it. On FUSE a file removed while the program still
    held it open lingers as .fuse_hidden* until the daemon hears of the close, which comes
    a moment after the program's end: a folder not yet empty is tried again, for WAIT
    seconds at most."""
    deadline = time.monotonic() + WAIT
    while True:
        try:
            shutil.rmtree(path)
            return
        except OSError as e:
            if e.errno != errno.ENOTEMPTY or time.monotonic() > deadline:
                raise
        time.sleep(0.05)


RUNS = itertools.count()  # each run's folder, in this process


def fresh(road):
    """The road of one run: a folder of its own in the road's folder, the last one's gone.
    A mount's cache may keep what it was told of a name for seconds, so no run reuses a
    path of another; what was left is cleared in the backing folder, where the names are
    as they are, on a road that has one."""
    clear(road["backing"] or road["root"])
    name = "r%d" % next(RUNS)
    return dict(road, root=os.path.join(road["root"], name),
                backing=road["backing"] and os.path.join(road["backing"], name))


def start(setting, road, kind, layout=()):
    """Makes the run's folder, the entry in it, and starts the program, held."""
    root = road["root"]
    os.mkdir(root)
    with contextlib.suppress(OSError):
        os.chown(root, *setting["owner"])
    make_entry(root, kind, setting["owner"])
    command, env = setting["tool"].command([OLD] + list(layout))
    return Held(setting["tracer"], ["--from", DIR] + road["flags"] + setting["user"], command,
                env, root)


def describe(status, err, tree):
    return "status %s, stderr %r, tree: %s" % (
        status if status >= 0 else "signal %d" % -status, err.decode(errors="replace").strip(),
        shown(tree))


def run_once(setting, road, kind, schedule):
    """One run with the letters of schedule [(step, letter)] done at those steps. Gives
    (steps, own names, verdict, why, description), verdict None with why a skip's
    reason."""
    road = fresh(road)
    root = road["root"]
    tags = {}
    held = start(setting, road, kind)
    start_tree = read_tree(root, tags)
    run = Run(road, kind)
    ops, outcomes, at_step, ours, sides, seen, skip = [], [], [], [], [], [], None
    opened = None  # how many ops were done before the program opened its directory
    try:
        while True:
            step = held.next()
            if step is None:
                break
            run.note(step)
            if step.changes():
                seen.clear()
            answer = "go"
            for begin, letter in schedule:
                if skip is None and begin == len(held.steps):
                    done = letter.phase(run)
                    if isinstance(done, Answer):
                        answer = done
                    elif isinstance(done, str):
                        skip = done
                    else:
                        for op in done:
                            if op[0] in ("rename", "link", "append"):  # should it be ours
                                op += (read_node(root, op[1], tags),)
                            ops.append(op)
                            outcomes.append(act(op, road, letter.server, setting["owner"], tags))
                            at_step.append(step)
                            ours.append(set(run.made))
                            sides.append(letter.server)
            if not step.changes():  # a look, at the names as they are now
                seen.append(read_tree(root, tags))
            if opened is None and step.opens_folder():
                opened = len(ops)
            held.answer(answer)
            run.passed(step)
        err = held.close()
    except BaseException:
        with contextlib.suppress(Exception):
            held.close()
        raise
    steps = [s.name for s in held.steps]
    for begin, _ in schedule:
        if begin > len(steps):
            skip = skip or "the program ended before step %d" % begin
    if skip:
        return steps, run.firsts, None, skip, ""
    tree = read_tree(truth(road, any(sides)), tags)
    seen.append(tree)
    # The documented window is between the program's last look at the new name and its
    # rename: open where what touched the new name (and was not refused) was done while
    # it was held there. On
    # FUSE, which is not asked for an O_PATH open, an empty directory swapped in for the
    # one made can be taken for it from the moment it is made: the window opens there.
    # What was done from the server's side before that, a mount's cache may hide from
    # every client for as long as it keeps it: that cache's window, on a road with one.
    at_rename, hidden, window_kind = True, set(), None
    for op, done, step, made, server in zip(ops, outcomes, at_step, ours, sides):
        if done and server:
            hidden |= {which for which, name in (("old", OLD), ("new", NEW))
                       if any(p == name or p.startswith(name + "/") for p in op[1:3]
                              if isinstance(p, str))}
        if not done or NEW not in op[1:3]:
            continue
        if not (step.renames_over(NEW) or road["fuse"] and kind == "dir" and NEW in made):
            if server and road["cache"]:
                window_kind = road["cache"]
            else:
                at_rename = False
    verdict, why = judge(start_tree, ops, outcomes, len(ops), held.status, err, tree, OLD, NEW,
                         at_rename, seen, ours, refusable=refusable(road, kind),
                         cache=road["cache"] if hidden else None,
                         opened=len(ops) if opened is None else opened, hidden=hidden,
                         window_kind=window_kind)
    return steps, run.firsts, verdict, why, describe(held.status, err, tree)


def act(op, road, server, owner, tags):
    """Does op as the other program: through the mount, or (server) in the backing folder
    that the mount shows, as a program on the server would. A directory made is known by
    its tag on both sides, where the mount gives inode numbers of its own."""
    done = do_on_disk(op, road["backing"] if server else road["root"], owner, tags)
    if done and op[0] == "mkdir" and op[2]:
        for side in (road["root"], road["backing"]):
            with contextlib.suppress(OSError, TypeError):
                st = os.lstat(os.path.join(side, op[1]))
                tags[(st.st_dev, st.st_ino)] = op[2]
    return done


def truth(road, server):
    """Where the names are as they are at a run's end: where the other program acted from
    the server's side (server), the backing folder, which the mount's cache may not show
    yet; else the mount, which saw every change, and which a FUSE daemon may still change
    when it hears of the program's last close, a moment after its end."""
    return road["backing"] if server else road["root"]


def refusable(road, kind):
    """Whether the road cannot rename the entry whole, so that a refusal needs no clash: a
    directory (which holds a file) where renames lose what a directory holds."""
    return kind == "dir" and "directory renames that keep what they hold" in road["lacks"]


def go(held, root, tags):
    """Lets a held run take its call; a look is noted, with the tree it sees (held.seen:
    the trees since its last change of a name)."""
    if held.steps[-1].changes():
        held.seen.clear()
    else:
        held.seen.append(read_tree(root, tags))
    held.answer("go")


def run_two(setting, road, kind, layout, first, second):
    """The program and a second run of it on the same entry with layout: the first held
    at its step first, the second let go up to its step second, then each let run to its
    end in that order. Gives ((steps of each), verdicts [(run, verdict, why)],
    description), or a skip's reason in place of the verdicts."""
    _, options, new2 = layout
    road = fresh(road)
    root = road["root"]
    tags = {}
    one = start(setting, road, kind)
    start_tree = read_tree(root, tags)
    two = None
    one.seen = []
    try:
        for _ in range(first - 1):
            if one.next() is None:
                break
            go(one, root, tags)
        skip = None if one.next() is not None else "the first run ended before step %d" % first
        command, env = setting["tool"].command([OLD] + options)
        two = Held(setting["tracer"], ["--from", DIR] + road["flags"] + setting["user"], command,
                   env, root)
        two.seen = []
        # Up to its step second, or to its end where that is the step after its last.
        for _ in range(second - 1):
            if two.next() is None:
                skip = skip or "the second run ended before step %d" % (second - 1)
                break
            go(two, root, tags)
        else:
            two.next()
        for held in (one, two):
            if held.status is None:
                go(held, root, tags)
                while held.next() is not None:
                    go(held, root, tags)
        err1, err2 = one.close(), two.close()
    except BaseException:
        for held in (one, two):
            with contextlib.suppress(Exception):
                if held:
                    held.close()
        raise
    steps = ([s.name for s in one.steps], [s.name for s in two.steps])
    if skip:
        return steps, skip, ""
    tree = read_tree(truth(road, False), tags)
    verdicts = []
    for (status, err, new, seen), (other_status, other_err, other_new), alive in [
            ((one.status, err1, NEW, one.seen), (two.status, err2, new2), 1 if second > 1 else 0),
            ((two.status, err2, new2, two.seen), (one.status, err1, NEW), 1)]:
        # The other run is one atomic rename, done where it ended 0.
        op = ("rename noreplace", OLD, other_new)
        verdicts.append(judge(start_tree, [op], [other_status == 0], alive, status, err, tree,
                              OLD, new, False, seen + [tree], [set()], [(other_err, other_new)],
                              refusable(road, kind)))
    description = "first: %s; second: %s" % (describe(one.status, err1, tree),
                                             describe(two.status, err2, tree))
    return steps, verdicts, description


# --- The alphabet -----------------------------------------------------------------------

def named(name):
    return {OLD: "the old name", NEW: "the new name", OUT: "the outside name"}.get(
        name, "the program's name %d" % (name + 1) if isinstance(name, int) else name)


# A letter: its label, what the file system must offer, its phase, the names of the
# alphabet it acts on, the calls it can be done at (None: any), and whether it is done
# from the server's side, in the backing folder, rather than through the mount.
Letter = collections.namedtuple("Letter", "label needs phase names calls server")


def letter(label, needs, make, *names, calls=None):
    """A letter whose phase gives the operations, an Answer, or the reason to skip: a
    name not yet named by the program."""
    def phase(run):
        paths = [run.path(n) for n in names]
        if None in paths:
            return "%s: not named by the program by this step" % named(
                names[paths.index(None)])
        return make(run, *paths)
    return Letter(label, frozenset(needs), phase, names, calls, False)


def from_server(one):
    """The same letter done in the backing folder, not through the mount."""
    return one._replace(label=one.label + ", from the server's side", server=True)


# The signals other than SIGINT that may come at any step: a timer's, a user's, a closed
# pipe's, a CPU limit's.
SIGNALS = [("SIGINT", signal.SIGINT), ("SIGALRM", signal.SIGALRM),
           ("SIGUSR1", signal.SIGUSR1), ("SIGPIPE", signal.SIGPIPE),
           ("SIGXCPU", signal.SIGXCPU)]


def write_into(run, path):
    full = os.path.join(run.root, path)
    if os.path.isdir(full) and not os.path.islink(full):
        return [("write", path + "/written", run.unique("written"))]
    return [("append", path, run.unique("written"))]


def alphabet(kind, own_count, pairs):
    """Every letter over the names in play: the old, new and outside names and the
    program's own (by the order its calls name them), for an entry of kind. A rename of
    the entry's directory or (for a directory) of any name needs directory renames that
    keep what they hold: the other program's own would lose it. The undoing letters that
    are no-ops alone (the directory writable again, renamed back) only where they can
    follow another."""
    names = [OLD, NEW, OUT] + list(range(own_count))
    letters = []
    moves = {"directory renames that keep what they hold"} if kind == "dir" else set()
    for a, b in itertools.permutations(names, 2):
        letters.append(letter("rename %s to %s" % (named(a), named(b)), moves,
                              lambda r, p, q: [("rename", p, q)], a, b))
        letters.append(letter("link %s to %s" % (named(a), named(b)), {"hard links"},
                              lambda r, p, q: [("link", p, q)], a, b))
    for a in names:
        letters += [
            letter("remove %s" % named(a), (), lambda r, p: [("remove", p)], a),
            letter("create %s as a file" % named(a), (),
                   lambda r, p: [("write", p, r.unique("created"))], a),
            letter("create %s as a directory" % named(a), (),
                   lambda r, p: [("mkdir", p, r.unique("own dir").decode())], a),
            letter("create %s as a symbolic link" % named(a), {"symlinks"},
                   lambda r, p: [("symlink", p, "elsewhere")], a),
            letter("save over %s" % named(a), (),
                   lambda r, p: [("write", DIR + "/.saving", r.unique("saved")),
                                 ("rename", DIR + "/.saving", p)], a),
            letter("write into %s" % named(a), (), write_into, a),
        ]
    letters += [
        letter("make the directory read-only", {"permissions"},
               lambda r: [("read-only", DIR)]),
        letter("rename the directory away", {"directory renames that keep what they hold"},
               lambda r: [("rename", DIR, AWAY)]),
    ]
    letters += [letter("a signal (%s)" % name, (), lambda r, n=number: Answer("sig %d" % n))
                for name, number in SIGNALS]
    # A read of a directory that fails, as a network or FUSE file system's may: wherever
    # the program reads one (the emptiness of a directory).
    letters.append(letter("a failed read of the directory (EIO)", (),
                          lambda r: Answer("fail %d" % errno.EIO), calls={"getdents64"}))
    if pairs:
        letters += [
            letter("make the directory writable again", {"permissions"},
                   lambda r: [("writable", DIR)]),
            letter("rename the directory back", {"directory renames that keep what they hold"},
                   lambda r: [("rename", AWAY, DIR)]),
        ]
    return letters


# --- Roads ----------------------------------------------------------------------------

@contextlib.contextmanager
def flag_refused(owner):
    folder = tempfile.mkdtemp(prefix="renstamp-interleave-")
    os.chmod(folder, 0o755)
    try:
        yield folder
    finally:
        clear(folder)
        os.rmdir(folder)


def lacks(folder):
    """What the file system at folder lacks of hard links, symbolic links, permissions,
    directory renames that keep what the directory holds."""
    probe = os.path.join(folder, "probe")
    missing = set()
    open(probe, "w").close()
    try:
        for what, make in [("hard links", lambda: os.link(probe, probe + "-link")),
                           ("symlinks", lambda: os.symlink("probe", probe + "-link"))]:
            try:
                make()
                os.remove(probe + "-link")
            except OSError:
                missing.add(what)
        # fusefat, for one, loses what a directory holds when it renames it.
        os.makedirs(probe + "-moving")
        with open(os.path.join(probe + "-moving", "inside"), "w") as f:
            f.write("inside")
        try:
            os.rename(probe + "-moving", probe + "-moved")
        except OSError:  # davfs2, for one, may refuse it
            missing.add("directory renames that keep what they hold")
            shutil.rmtree(probe + "-moving")
        else:
            if not os.path.exists(os.path.join(probe + "-moved", "inside")):
                missing.add("directory renames that keep what they hold")
            shutil.rmtree(probe + "-moved")
        os.mkdir(probe + "-dir")
        try:
            os.chmod(probe + "-dir", 0o555)
            if os.stat(probe + "-dir").st_mode & 0o777 != 0o555:
                missing.add("permissions")
        except OSError:
            missing.add("permissions")
        finally:
            with contextlib.suppress(OSError):
                os.chmod(probe + "-dir", 0o755)
            os.rmdir(probe + "-dir")
    finally:
        os.remove(probe)
    return missing


ROADS = [("flag refused at the system call", flag_refused)] + mounts.ROADS
# The roads whose second runs the default mode runs too; on the others, they are left to
# the longer mode, which bounds the default mode's time.
FIRST_ROADS = ("flag refused at the system call", "bindfs", "sshfs", "exfat-fuse", "fusefat")


# The roads that send what was written to their backing store only a while after its
# close (rclone's write-back, davfs2's upload): the backing folder lags behind the mount,
# so the other program acts there through the mount alone.
LAZY_ROADS = ("rclone-writes", "davfs2")


def cache_of(name, backing):
    """The kind of cache of a road's mount that may hide a change made on the server's
    side from every client (mounts.REMOTE), named with how long it keeps what it was
    told by default; None for a road whose every look goes to the file system. A FUSE
    mount of a folder (backing) keeps what its daemon told of names and attributes in the
    kernel for libfuse's default timeouts, 1 s, unless the daemon says otherwise."""
    cache = mounts.REMOTE.get(name)
    if cache is None and backing:
        return "%s's kernel cache (FUSE's entry and attribute timeouts, 1 s)" % name
    if cache is None:
        return None
    return "%s's cache (attributes %d s, names %d s, a missing name %d s)" % (
        name, cache["attributes"], cache["names"], cache["absent"])


# --- The sweep ------------------------------------------------------------------------

class Tally:
    def __init__(self):
        self.runs = self.right = 0
        self.wrong, self.windows, self.skips = [], [], {}

    def merge(self, other):
        self.runs += other.runs
        self.right += other.right
        self.wrong += other.wrong
        self.windows += other.windows
        for reason, count in other.skips.items():
            self.skip(reason, count)

    def skip(self, reason, count=1):
        self.skips[reason] = self.skips.get(reason, 0) + count

    def add(self, label, verdict, why, description):
        if VERBOSE:
            print("    %s: %s (%s); %s" % (label, verdict or "skipped", why, description), flush=True)
        if verdict == "wrong":  # as it comes, not only at the end of a long sweep
            print("  WRONG %s: %s; %s" % (label, why, description), flush=True)
        if verdict is None:
            self.skip(why)
            return
        self.runs += 1
        if verdict == "right":
            self.right += 1
        elif verdict == "window":
            self.windows.append((label, why, description))
        else:
            self.wrong.append("%s: %s; %s" % (label, why, description))


def step_label(steps, at):
    return "step %d (%s)" % (at, steps[at - 1]) if at <= len(steps) else "step %d" % at


def wanted(label, only):
    return not only or any(o in label for o in only)


def unread(run, *args):
    """run(*args), or, where the mount fails a call of the check's own (a read of the
    tree, the entry made) as a remote mount may (EIO), a skip with that reason: ((), (),
    None, reason, "")."""
    try:
        return run(*args)
    except OSError as e:
        return (), (), None, "the mount failed a call of the check's own: %s" % (e.strerror or e), ""


def sweep(road, pairs, only, shard):
    """The runs of one road that fall to this shard (k, n): every nth from the kth, of
    the singles (or pairs) of letters and the second runs."""
    setting = SETTING
    tally = Tally()
    count = itertools.count()

    def mine():
        if next(count) % shard[1] != shard[0]:
            return False
        if COUNT:  # counted, not run
            tally.runs += 1
            return False
        return True

    for kind in ("file", "dir"):
        steps, firsts, verdict, why, description = unread(run_once, setting, road, kind, [])
        if shard[0] == 0:
            tally.add("%s, no action" % kind, verdict, why, description)
        if not steps:  # nothing to act at
            continue
            print("  %s: %d steps: %s; its own names: %d" % (kind, len(steps), " ".join(steps),
                                                               len(firsts)), flush=True)
        letters = []
        alpha = alphabet(kind, len(firsts), pairs)
        if road["backing"] and not road["lazy"]:  # the same actions, from the server's side
            alpha += [from_server(one) for one in alpha if one.names]
        for one in alpha:
            lacking = one.needs & road["lacks"]
            if lacking:
                if shard[0] == 0:
                    tally.skip("%s: letters the file system cannot do (no %s)" % (
                        kind, ", ".join(sorted(lacking))))
            elif wanted(one.label, only):
                letters.append(one)

        def named_by(one, at):
            """Whether the program has named each own name of the letter by step at, and
            is held there at a call the letter can be done at."""
            return all(not isinstance(n, int) or firsts[n] <= at for n in one.names) and (
                one.calls is None or steps[at - 1] in one.calls)

        places = range(1, len(steps) + 1)
        if not pairs:
            for one, at in itertools.product(letters, places):
                if not named_by(one, at):
                    continue
                if mine():
                    got = unread(run_once, setting, road, kind, [(at, one)])
                    tally.add("%s, %s at %s" % (kind, one.label, step_label(got[0], at)), *got[2:])
        else:
            for one, two in itertools.product(letters, repeat=2):
                for at, later in itertools.combinations_with_replacement(places, 2):
                    if at == later and one is two or not named_by(one, at) or \
                            not named_by(two, later) or not mine():
                        continue
                    got = unread(run_once, setting, road, kind, [(at, one), (later, two)])
                    tally.add("%s, %s at %s, then %s at %s" % (
                        kind, one.label, step_label(got[0], at), two.label,
                        step_label(got[0], later)), *got[2:])
        if only and not any(o in "a second run" for o in only):
            continue
        if not pairs and road["name"] not in FIRST_ROADS:  # the longer mode's, there
            continue
        for layout in LAYOUTS:
            for first, second in itertools.product(range(1, len(steps) + 1),
                                                   range(1, len(steps) + 2)):
                if not mine():
                    continue
                got = unread(run_two, setting, road, kind, layout, first, second)
                if len(got) == 5:  # the mount failed the check's own call
                    tally.add("%s, a second run with %s" % (kind, layout[0]), None, got[3], "")
                    continue
                (one_steps, two_steps), verdicts, description = got
                label = "%s, a second run with %s: the first held at %s, the second let go " \
                        "to %s" % (kind, layout[0], step_label(one_steps, first),
                                   step_label(two_steps, second))
                if isinstance(verdicts, str):
                    tally.add(label, None, verdicts, "")
                    continue
                worst = [v for v in verdicts if v[0] == "wrong"] or \
                    [v for v in verdicts if v[0] == "window"] or verdicts
                tally.add(label, worst[0][0], "; ".join(
                    "%s run: %s" % (which, v[1]) for which, v in zip(("first", "second"), verdicts)
                    if v is worst[0] or v[0] != "right") or worst[0][1], description)
    return tally


def sweep_road(road, pairs, only, shard, jobs):
    """The road's runs that fall to shard (k, n; None for all), shared among jobs
    processes, each in a folder of its own there: every (n * jobs)th run from k + n * i."""
    k, n = shard or (0, 1)
    shards = [(k + n * i, n * jobs) for i in range(jobs)]
    folders = []
    for i in range(jobs):
        folder = os.path.join(road["root"], "w%d" % i)
        os.mkdir(folder)
        with contextlib.suppress(OSError):
            os.chown(folder, *SETTING["owner"])
        folders.append(folder)
    # Each folder's own place in the backing store, where the road has one.
    roads = [dict(road, root=f, backing=road["backing"] and os.path.join(road["backing"],
                                                                       os.path.basename(f)))
             for f in folders]
    try:
        if len(shards) == 1:
            return sweep(roads[0], pairs, only, shards[0])
        with concurrent.futures.ProcessPoolExecutor(
                len(shards), mp_context=multiprocessing.get_context("fork")) as pool:
            parts = list(pool.map(sweep, roads, *zip(*[(pairs, only, s) for s in shards])))
        tally = parts[0]
        for part in parts[1:]:
            tally.merge(part)
        return tally
    finally:
        for part in roads:
            clear(part["backing"] or part["root"])
            # A cache that still shows a name: the folder goes with the mount.
            with contextlib.suppress(OSError):
                os.rmdir(part["root"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the renstamp to run")
    parser.add_argument("--tracer", required=True, help="hold_steps, built from tests/hold_steps.c")
    parser.add_argument("--pairs", action="store_true",
                        help="every ordered pair of letters at every pair of steps")
    parser.add_argument("--road", action="append", help="only the roads whose name holds this")
    parser.add_argument("-k", action="append",
                        help="only the letters whose name holds this (with --pairs, pairs of "
                        "such letters); 'a second run' for the second runs")
    parser.add_argument("--shard", help="K/N: only every Nth run from the Kth (0-based), to "
                        "share a long sweep among machines")
    parser.add_argument("--count", action="store_true",
                        help="count the runs of each road (after a first run of each kind) "
                        "without running them")
    parser.add_argument("--jobs", type=int, default=2, help="processes sharing each road's runs")
    parser.add_argument("-v", action="store_true", help="print every run and its verdict")
    args = parser.parse_args()
    # Ended from outside: the mounts and loop devices still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    global VERBOSE, COUNT
    VERBOSE, COUNT = args.v, args.count
    shard = tuple(int(n) for n in args.shard.split("/")) if args.shard else None
    tool = harness.Tool(args.binary, wine=False)
    root = os.geteuid() == 0
    if root:
        # The program runs as another user: from a copy in the tool's own scratch folder,
        # which that user reaches whatever the checkout's folders allow.
        own = os.path.join(tool.scratch, "bin")
        os.makedirs(own, mode=0o755, exist_ok=True)
        tool.binary = shutil.copy2(tool.binary, os.path.join(own, "renstamp"))
    owner = NOBODY if root else (os.geteuid(), os.getegid())
    global SETTING
    SETTING = {"tool": tool, "tracer": os.path.abspath(args.tracer),
               "user": ["--user", "%d:%d" % NOBODY] if root else [], "owner": owner}
    wrong = made = 0
    try:
        for name, make in ROADS:
            if args.road and not any(r in name for r in args.road):
                continue
            began = time.monotonic()
            try:
                with make(owner) as folder:
                    local = make is flag_refused
                    road = {"root": folder, "lacks": lacks(folder), "fuse": not local,
                            "flags": ["--refuse-noreplace"] if local else [], "name": name,
                            "backing": None if local else mounts.backing_folder(folder),
                            "lazy": name in LAZY_ROADS}
                    road["cache"] = cache_of(name, road["backing"])
                    print("%s:" % name, flush=True)
                    tally = sweep_road(road, args.pairs, args.k, shard, args.jobs)
            except mounts.Unavailable as e:
                print("%s: not run: %s" % (name, e), flush=True)
                continue
            made += 1
            wrong += len(tally.wrong)
            kinds = collections.Counter(re.sub(r"^(first|second) run: ", "", why).split(": ", 1)[0]
                                        for _, why, _ in tally.windows)
            print("  runs %d, right %d, wrong %d, documented windows %d%s (%.0f s)" % (
                tally.runs, tally.right, len(tally.wrong), len(tally.windows),
                "".join(", %s: %d" % kind for kind in sorted(kinds.items())),
                time.monotonic() - began))
            for label, why, description in tally.windows:
                print("  window %s: %s; %s" % (label, why, description))
            for reason, count in sorted(tally.skips.items()):
                print("  skipped %d: %s" % (count, reason))
            sys.stdout.flush()
    finally:
        tool.stop()
    if not made:
        sys.exit(77)
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
