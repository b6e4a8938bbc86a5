"""Every interleaving of the rename with another program at work in the same directory.

The shipped binary runs under tests/hold_steps.c, which holds it at the entry of each
file-system call from its first renameat2 on. A first run lists those steps; then, for a
file and for a directory (with a file inside), each action of the menu below is done at
each step while the program is held there (with --pairs, every pair of actions at every
pair of steps), and tests/interleave_model.py judges the run against every serial order
of the other program's operations and one atomic rename without replacement.

Three roads, each where this machine can make it: the flag refused at the system call on
the local file system; a bindfs mount, which refuses the flag itself; exfat-fuse on a
loop image, which has no hard links, no symbolic links and no permissions (the actions
that need them are skipped there, counted). bindfs and exfat need root; as root the
program runs as the user nobody, so that a read-only directory holds it.

Prints, per road: runs, right, wrong (one line each), the documented windows, skips with
their reasons. Status 1 with any wrong run, 77 when no road could be made."""

import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from fault_test import refuses_noreplace  # noqa: E402
from interleave_model import do_on_disk, judge, read_tree, shown  # noqa: E402

OLD = "d/entry"
NEW = "d/entry_" + harness.MDHM
NOBODY = (65534, 65534)
WAIT = 30  # seconds the tracer may take to say anything
INTERRUPT = "interrupt"
VERBOSE = False  # -v: every run's verdict
RENAMES = ("rename", "renameat", "renameat2")
# The held calls that may change a name: the program's line can only tell of what it
# saw after the last of them.
CHANGES = RENAMES + ("open", "openat", "creat", "link", "linkat", "symlink", "symlinkat",
                     "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat", "mknod", "mknodat")


# --- The menu: each action is a list of phases, done at consecutive held steps --------

class Run:
    """What the actions of one run see: the folder, a counter for unique contents."""

    def __init__(self, root, kind):
        self.root, self.kind, self.count = root, kind, 0

    def unique(self, what):
        self.count += 1
        return ("%s-%d" % (what, self.count)).encode()

    def private(self):
        """The program's private name in the entry's directory, or None."""
        folder = os.path.join(self.root, "d")
        names = sorted(n for n in os.listdir(folder) if n.startswith(".renstamp-")) \
            if os.path.isdir(folder) else []
        return "d/" + names[0] if names else None

    def placeholder(self):
        """"dir" or "file" where the new name holds an empty one that no other program
        made, else None."""
        path = os.path.join(self.root, NEW)
        if os.path.islink(path) or not os.path.exists(path):
            return None
        if os.path.isdir(path):
            return "dir" if not os.listdir(path) else None
        return "file" if os.path.getsize(path) == 0 else None

    def another(self, name):
        """Operations that save another entry of the entry's kind under name."""
        if self.kind == "file":
            return [("write", name, self.unique("saved"))]
        return [("mkdir", name, None), ("write", name + "/inside", self.unique("saved"))]


def with_private(make):
    def phase(run):
        private = run.private()
        return make(run, private) if private else "no private name at this step"
    return phase


def with_placeholder(make):
    def phase(run):
        kind = run.placeholder()
        return make(run, kind) if kind else "no placeholder under the new name at this step"
    return phase


def new_name_taken(run):
    return os.path.lexists(os.path.join(run.root, NEW))


# (name, entry kinds, what the file system must offer, phases)
MENU = [
    ("save over the old name", {"file"}, set(), [
        lambda r: [("write", "d/.saving", r.unique("saved")), ("rename", "d/.saving", OLD)]]),
    ("move the entry away, save another, move it back", {"file", "dir"}, set(), [
        lambda r: [("rename", OLD, "d/.moved")] + r.another(OLD) + [("rename", "d/.moved", OLD)]]),
    ("move the entry away and save another; move it back a step later", {"file", "dir"}, set(), [
        lambda r: [("rename", OLD, "d/.moved")] + r.another(OLD),
        lambda r: [("rename", "d/.moved", OLD)]]),
    ("remove the old name", {"file", "dir"}, set(), [lambda r: [("remove", OLD)]]),
    ("create the new name as a file", {"file", "dir"}, set(), [
        lambda r: [("write", NEW, r.unique("new file"))]]),
    ("create the new name as an empty directory", {"file", "dir"}, set(), [
        lambda r: [("mkdir", NEW, r.unique("own dir").decode())]]),
    ("create the new name as a symbolic link", {"file", "dir"}, {"symlinks"}, [
        lambda r: [("symlink", NEW, "elsewhere")]]),
    ("remove the new name", {"file", "dir"}, set(), [
        lambda r: [("remove", NEW)] if new_name_taken(r)
        else "nothing under the new name at this step"]),
    ("put a hard link of the entry over the private name", {"file"}, {"hard links"}, [
        with_private(lambda r, p: [("link", OLD, "d/.linking"), ("rename", "d/.linking", p)])]),
    ("remove the private name", {"file", "dir"}, set(), [
        with_private(lambda r, p: [("remove", p)])]),
    ("put a directory at the private name", {"file", "dir"}, set(), [
        with_private(lambda r, p: [("remove", p), ("mkdir", p, None),
                                   ("write", p + "/inside", r.unique("at private"))])]),
    ("swap the placeholder for its own empty directory", {"file", "dir"}, set(), [
        with_placeholder(lambda r, k: [("remove empty", NEW),
                                       ("mkdir", NEW, r.unique("own dir").decode())])]),
    ("swap the placeholder for its own empty file", {"file", "dir"}, set(), [
        with_placeholder(lambda r, k: [("remove empty", NEW),
                                       ("empty", NEW, r.unique("own empty file").decode())])]),
    ("swap the placeholder for a file it saves", {"file", "dir"}, set(), [
        with_placeholder(lambda r, k: [("remove empty", NEW),
                                       ("write", NEW, r.unique("saved at new"))])]),
    ("fill the placeholder", {"file", "dir"}, set(), [
        with_placeholder(lambda r, k: [("write", NEW + "/filler", r.unique("filler"))] if k == "dir"
                         else [("append", NEW, r.unique("filler"))])]),
    ("rename the entry's directory, and back a step later", {"file", "dir"}, set(), [
        lambda r: [("rename", "d", "d-away")], lambda r: [("rename", "d-away", "d")]]),
    ("make the directory read-only", {"file", "dir"}, {"permissions"}, [
        lambda r: [("read-only", "d")]]),
    ("an interrupt (SIGINT)", {"file", "dir"}, set(), [lambda r: INTERRUPT]),
]


# --- One run under the tracer ---------------------------------------------------------

def make_entry(root, kind, owner):
    """The folder b/d with the entry in it, all owned by owner, as the run starts."""
    d = os.path.join(root, "d")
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
            shutil.rmtree(path)
        else:
            os.remove(path)


def run_once(setting, road, kind, schedule):
    """One run with the actions of schedule [(step, action)] done from those steps on.
    Gives (steps, verdict, why, description), verdict None with why a skip's reason."""
    root = road["root"]
    clear(root)
    make_entry(root, kind, setting["owner"])
    tags = {}
    start = read_tree(root, tags)
    run = Run(root, kind)
    command, env = setting["tool"].command([OLD])
    ops, outcomes, held, steps, skip = [], [], [], [], None

    seen = []  # the trees at each held call since the program's last change of a name

    def act(done, where):
        ops.extend(done)
        outcomes.extend(do_on_disk(op, root, setting["owner"], tags) for op in done)
        held.extend([where] * len(done))

    def on_step(call):
        nonlocal skip
        steps.append(call)
        answer = "go"
        if call in CHANGES:
            seen.clear()
        for begin, (_, _, _, phases) in schedule:
            at = len(steps) - begin
            if skip is None and 0 <= at < len(phases):
                done = phases[at](run)
                if done == INTERRUPT:
                    answer = "int"
                elif isinstance(done, str):
                    skip = done
                else:
                    act(done, steps[-1])
        if call not in CHANGES:  # a look, at the names as they are now
            seen.append(read_tree(root, tags))
        return answer

    _, end, _, stderr = harness.run_held(
        setting["tracer"], ["--from", "d"] + road["flags"] + setting["user"], command, env, root,
        on_step, WAIT)
    alive = len(ops)
    seen.append(read_tree(root, tags))
    for begin, (_, _, _, phases) in schedule:  # what was left to do once it ended
        if begin > len(steps):
            skip = skip or "the program ended before step %d" % begin
        for at in range(max(0, len(steps) + 1 - begin), len(phases)):
            if skip is None:
                done = phases[at](run)
                if isinstance(done, list):
                    act(done, "the end")
    if skip:
        return steps, None, skip, ""
    tree = read_tree(root, tags)
    # The window of a file without hard links is between the program's last look at its
    # placeholder and its rename: open where what touched the new name was done there.
    at_rename = all(step in RENAMES for op, step in zip(ops, held) if NEW in op[1:3])
    verdict, why = judge(start, ops, outcomes, alive, end, stderr, tree, OLD, NEW,
                         "hard links" in road["lacks"], at_rename, seen)
    description = "status %s, stderr %r, tree: %s" % (
        end if end >= 0 else "signal %d" % -end, stderr.decode(errors="replace").strip(), shown(tree))
    return steps, verdict, why, description


# --- Roads ----------------------------------------------------------------------------

@contextlib.contextmanager
def flag_refused():
    folder = tempfile.mkdtemp(prefix="renstamp-interleave-")
    os.chmod(folder, 0o755)
    try:
        yield {"root": folder, "flags": ["--refuse-noreplace"], "lacks": set()}
    finally:
        clear(folder)
        os.rmdir(folder)


def need_root(road):
    lacking = [why for why, missing in [("root", os.geteuid() != 0),
                                        ("/dev/fuse", not os.path.exists("/dev/fuse"))] if missing]
    if lacking:
        raise Unavailable("%s needs %s" % (road, ", ".join(lacking)))


class Unavailable(Exception):
    pass


def run_quietly(command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=harness.RUN_LIMIT)
    if done.returncode != 0:
        raise Unavailable("%s: %s" % (" ".join(command), (done.stderr or done.stdout).strip()))


def unmount(mount):
    if subprocess.run(["fusermount3", "-u", mount], capture_output=True,
                      timeout=harness.RUN_LIMIT).returncode != 0:
        subprocess.run(["umount", "-l", mount], capture_output=True, timeout=harness.RUN_LIMIT)


@contextlib.contextmanager
def on_bindfs():
    need_root("bindfs")
    if not shutil.which("bindfs"):
        raise Unavailable("bindfs needs the Debian package bindfs")
    shown_dir = tempfile.mkdtemp(prefix="renstamp-interleave-shown-")
    mount = tempfile.mkdtemp(prefix="renstamp-interleave-bindfs-")
    os.chmod(shown_dir, 0o755)
    try:
        run_quietly(["bindfs", shown_dir, mount])
        try:
            probe = os.path.join(mount, "probe")
            open(probe, "w").close()
            if not refuses_noreplace(probe, probe + "-renamed"):
                raise Unavailable("this bindfs takes RENAME_NOREPLACE")
            os.remove(probe)
            yield {"root": mount, "flags": [], "lacks": set()}
        finally:
            unmount(mount)
    finally:
        shutil.rmtree(shown_dir, ignore_errors=True)
        with contextlib.suppress(OSError):
            os.rmdir(mount)


@contextlib.contextmanager
def on_exfat():
    need_root("exfat-fuse")
    for tool, package in [("mkfs.exfat", "exfatprogs"), ("mount.exfat-fuse", "exfat-fuse"),
                          ("losetup", "mount")]:
        if not shutil.which(tool):
            raise Unavailable("exfat-fuse needs %s (Debian package %s)" % (tool, package))
    work = tempfile.mkdtemp(prefix="renstamp-interleave-exfat-")
    image, mount = os.path.join(work, "image"), os.path.join(work, "mount")
    os.mkdir(mount)
    try:
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        run_quietly(["mkfs.exfat", image])
        device = subprocess.run(["losetup", "--find", "--show", image], capture_output=True,
                                text=True, timeout=harness.RUN_LIMIT)
        if device.returncode != 0:
            raise Unavailable("losetup: " + device.stderr.strip())
        device = device.stdout.strip()
        try:
            owner = "uid=%d,gid=%d" % NOBODY if os.geteuid() == 0 else ""
            run_quietly(["mount.exfat-fuse", "-o", owner + ",allow_other", device, mount])
            try:
                yield {"root": mount, "flags": [],
                       "lacks": {"hard links", "symlinks", "permissions"}}
            finally:
                unmount(mount)
        finally:
            subprocess.run(["losetup", "-d", device], capture_output=True, timeout=harness.RUN_LIMIT)
    finally:
        shutil.rmtree(work, ignore_errors=True)


ROADS = [("flag refused at the system call", flag_refused), ("bindfs", on_bindfs),
         ("exfat-fuse on a loop image", on_exfat)]


# --- The sweep ------------------------------------------------------------------------

class Tally:
    def __init__(self):
        self.runs = self.right = 0
        self.wrong, self.windows, self.skips = [], [], {}

    def skip(self, reason, count=1):
        self.skips[reason] = self.skips.get(reason, 0) + count

    def add(self, label, result):
        _, verdict, why, description = result
        if VERBOSE:
            print("    %s: %s (%s); %s" % (label, verdict or "skipped", why, description))
        if verdict is None:
            self.skip(why)
            return
        self.runs += 1
        if self.runs % 1000 == 0:
            print("    %d runs" % self.runs, flush=True)
        at = label
        if verdict == "right":
            self.right += 1
        elif verdict == "window":
            self.windows.append("%s: %s; %s" % (at, why, description))
        else:
            self.wrong.append("%s: %s; %s" % (at, why, description))


def step_label(steps, at):
    return "step %d (%s)" % (at, steps[at - 1]) if at <= len(steps) else "step %d" % at


def sweep(setting, road, pairs, only):
    tally = Tally()
    for kind in ("file", "dir"):
        base_steps, *_ = result = run_once(setting, road, kind, [])
        tally.add("%s, no action" % kind, result)
        print("  %s: %d steps: %s" % (kind, len(base_steps), " ".join(base_steps)), flush=True)
        menu = [a for a in MENU if kind in a[1] and (not only or any(o in a[0] for o in only))]
        for action in menu:
            lacking = action[2] & road["lacks"]
            if lacking:
                tally.skip("%s: the file system has no %s" % (action[0], ", ".join(sorted(lacking))),
                           len(base_steps))
                continue
            for at in range(1, len(base_steps) + 1):
                steps, *_ = result = run_once(setting, road, kind, [(at, action)])
                tally.add("%s, %s at %s" % (kind, action[0], step_label(steps, at)), result)
                if not pairs:
                    continue
                for second in menu:
                    if second[2] & road["lacks"]:
                        continue
                    for later in range(at, len(steps) + 1):
                        if later == at and second is action:
                            continue
                        both = run_once(setting, road, kind, [(at, action), (later, second)])
                        tally.add("%s, %s at %s, then %s at %s" % (
                            kind, action[0], step_label(steps, at), second[0],
                            step_label(both[0], later)), both)
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the renstamp to run")
    parser.add_argument("--tracer", required=True, help="hold_steps, built from tests/hold_steps.c")
    parser.add_argument("--pairs", action="store_true",
                        help="every pair of actions at every pair of steps")
    parser.add_argument("--road", action="append", help="only the roads whose name holds this")
    parser.add_argument("-k", action="append", help="only the actions whose name holds this")
    parser.add_argument("-v", action="store_true", help="print every run and its verdict")
    args = parser.parse_args()
    # Ended from outside: the mounts and loop devices still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    global VERBOSE
    VERBOSE = args.v
    tool = harness.Tool(args.binary, wine=False)
    root = os.geteuid() == 0
    if root:
        # The program runs as another user: from a copy in the tool's own scratch folder,
        # which that user reaches whatever the checkout's folders allow.
        own = os.path.join(tool.scratch, "bin")
        os.makedirs(own, mode=0o755, exist_ok=True)
        tool.binary = shutil.copy2(tool.binary, os.path.join(own, "renstamp"))
    setting = {"tool": tool, "tracer": os.path.abspath(args.tracer),
               "user": ["--user", "%d:%d" % NOBODY] if root else [],
               "owner": NOBODY if root else (os.geteuid(), os.getegid())}
    wrong = made = 0
    try:
        for name, make in ROADS:
            if args.road and not any(r in name for r in args.road):
                continue
            began = time.monotonic()
            try:
                with make() as road:
                    print("%s:" % name, flush=True)
                    tally = sweep(setting, road, args.pairs, args.k)
            except Unavailable as e:
                print("%s: not run: %s" % (name, e), flush=True)
                continue
            made += 1
            wrong += len(tally.wrong)
            print("  runs %d, right %d, wrong %d, documented windows %d (%.0f s)" % (
                tally.runs, tally.right, len(tally.wrong), len(tally.windows),
                time.monotonic() - began))
            for line in tally.wrong:
                print("  WRONG " + line)
            for line in tally.windows:
                print("  window " + line)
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
