"""Fault and race tests of the POSIX binary: whatever goes wrong around it, renstamp
renames only the entry named, never replaces or loses anything, and says what failed.
Each test runs once on the plain road (renameat2 with RENAME_NOREPLACE) and once on the
fallback that a file system without that flag forces (the rename over an empty entry made
first under the new name), there forced by strace, which answers the program's renameat2
system call with EINVAL, as such a file system does, or ENOSYS, as a kernel without it
does. With --bindfs every test runs instead on a bindfs mount, a file system that refuses
the flag itself. With --hold-steps, the tracer tests/hold_steps.c holds the program at
each file-system call, so that another program acts, or a call fails, at the same step
every time."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import MDHM, ToolTest  # noqa: E402


# (the directory shown, the mount point) when the scratch directories are on bindfs.
BINDFS = None
# The tracer that holds the program at each file-system call (tests/hold_steps.c).
HOLD_STEPS = None


class FaultTest(ToolTest):
    def roads(self, kernel_without_renameat2=False):
        """(name, extra run arguments) of each rename road, checking the fallback is taken:
        where the file system refuses the flag (EINVAL), and if asked, where the kernel has
        no renameat2 at all (ENOSYS)."""
        if BINDFS:
            yield "bindfs", {}  # the file system refuses the flag: the fallback for real
            return
        yield "renameat2", {}
        yield "fallback", {"wrap": self.refusing("EINVAL")}
        if kernel_without_renameat2:
            yield "fallback, ENOSYS", {"wrap": self.refusing("ENOSYS")}

    def refusal_log(self):
        """Where strace notes the calls it answered: a folder of its own that the program
        run as another user can write to, whatever the scratch directory allows."""
        if not hasattr(self, "_refusals"):
            folder = tempfile.mkdtemp(prefix="renstamp-refusals-")
            os.chmod(folder, 0o777)
            self.addCleanup(shutil.rmtree, folder, True)
            self._refusals = os.path.join(folder, "log")
        return self._refusals

    def refusing(self, error):
        """strace, answering the first renameat2 call with `error` in place of the kernel,
        and noting it in the refusal log."""
        return ["strace", "-f", "-qq", "-o", self.refusal_log(), "-e", "trace=renameat2",
                "-e", "inject=renameat2:error=%s:when=1" % error]

    def fallback_was_taken(self, road):
        log = self.refusal_log()
        if road.startswith("fallback"):
            with open(log) as f:
                noted = f.read()
            self.assertRegex(noted, r"renameat2\(.*RENAME_NOREPLACE\).*\(INJECTED\)",
                             "renameat2 with RENAME_NOREPLACE was never asked")
            os.remove(log)

    def tree(self):
        """Every path below the scratch directory with its content or link target."""
        found = {}
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                full = os.path.join(root, name)
                rel = os.path.relpath(full, self.dir)
                if os.path.islink(full):
                    found[rel] = "-> " + os.readlink(full)
                elif os.path.isdir(full):
                    found[rel] = "dir"
                else:
                    with open(full, "rb") as f:
                        found[rel] = f.read()
        return found

    def unprivileged(self, command, env):
        """The command as an ordinary user: as root, permissions would not hold. The
        preloaded libraries go to the tool alone, not to setpriv, which runs as root."""
        if os.geteuid() != 0:
            return command
        return (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                 "env", "LD_PRELOAD=" + env.pop("LD_PRELOAD", "")] + command)

    def clear(self):
        """Empties the scratch directory: each case starts from nothing."""
        for name in os.listdir(self.dir):
            full = self.path(name)
            if os.path.isdir(full) and not os.path.islink(full):
                shutil.rmtree(full)
            else:
                os.remove(full)


class NeverReplaces(FaultTest):
    def make(self, name, kind):
        if kind == "file":
            self.make_file(name, b"content of " + name.encode())
        elif kind == "empty dir":
            os.mkdir(self.path(name))
        elif kind == "full dir":
            self.make_file(os.path.join(name, "inside"), b"inside " + name.encode())

    def test_taken_new_name_stays_whatever_both_are(self):
        # An empty directory is what a plain rename() would silently replace.
        kinds = ["file", "empty dir", "full dir"]
        for road, how in self.roads(kernel_without_renameat2=True):
            for source in ["file", "empty dir", "full dir"]:
                for target in kinds:
                    with self.subTest(road=road, source=source, target=target):
                        self.clear()
                        self.make("entry", source)
                        self.make("entry_" + MDHM, target)
                        before = self.tree()
                        result = self.run_tool("entry", **how)
                        self.assert_refused(result, "rename entry to entry_" + MDHM)
                        self.assertIn(b"File exists", result.err)
                        self.assertEqual(self.tree(), before)
                        self.fallback_was_taken(road)

    def test_each_kind_of_entry_is_renamed_on_each_road(self):
        for road, how in self.roads(kernel_without_renameat2=True):
            for source in ["file", "empty dir", "full dir"]:
                with self.subTest(road=road, source=source):
                    self.clear()
                    self.make("entry", source)
                    before = self.tree()
                    self.assert_renamed(self.run_tool("entry", **how))
                    renamed = {k.replace("entry", "entry_" + MDHM, 1): v for k, v in before.items()}
                    self.assertEqual(self.tree(), renamed)
                    self.fallback_was_taken(road)

    def test_symbolic_links_are_renamed_not_their_targets(self):
        for road, how in self.roads():
            for target in ["target.txt", "target-dir", "nowhere"]:  # file, directory, dangling
                with self.subTest(road=road, target=target):
                    self.clear()
                    self.make_file("target.txt", b"target")
                    self.make_file("target-dir/inside", b"inside")
                    os.symlink(target, self.path("link"))
                    self.assert_renamed(self.run_tool("link", **how))
                    self.assertEqual(self.tree(), {
                        "link_" + MDHM: "-> " + target, "target.txt": b"target",
                        "target-dir": "dir", "target-dir/inside": b"inside"})
                    self.fallback_was_taken(road)


class Faults(FaultTest):
    def test_read_only_directory(self):
        os.chmod(self.dir, 0o755)
        binary = shutil.copy(self.tool.binary, self.dir)  # under its own name
        os.chmod(binary, 0o755)
        self.make_file("ro/report.txt", b"kept")
        if os.geteuid() == 0:  # the user's own file, in a directory it may not write
            os.chown(self.path("ro/report.txt"), 65534, 65534)
        os.chmod(self.path("ro"), 0o555)
        self.addCleanup(os.chmod, self.path("ro"), 0o755)
        for road, how in self.roads():
            with self.subTest(road=road):
                command, env = self.tool.command(["report.txt"], binary=binary, **how)
                result = self.tool.execute(self.unprivileged(command, env), env, self.path("ro"))
                self.assert_refused(result, "rename report.txt to report_" + MDHM + ".txt")
                self.assertIn(b"Permission denied", result.err)
                self.assertEqual(self.listing("ro"), ["report.txt"])
                self.assertEqual(self.read("ro/report.txt"), b"kept")

    def test_vanished_directories(self):
        self.make_file("here.txt")
        for road, how in self.roads():
            with self.subTest(road=road, case="directory of the argument is gone"):
                result = self.run_tool("gone/report.txt", **how)
                self.assert_refused(result, "rename gone/report.txt to gone/report_" + MDHM + ".txt")
                self.assertIn(b"No such file or directory", result.err)
            with self.subTest(road=road, case="working directory removed"):
                command, env = self.tool.command(["report.txt"], **how)
                os.mkdir(self.path("cwd"))
                script = 'cd cwd && rmdir ../cwd && exec "$@"'
                result = self.tool.execute(["sh", "-c", script, "sh"] + command, env, self.dir)
                self.assert_refused(result, "rename report.txt to report_" + MDHM + ".txt")
            self.assertEqual(self.listing(), ["here.txt"])


class RefusedByTheSystem(FaultTest):
    """Where the system refuses to take the old name away, the fallback leaves nothing
    behind: the empty entry it made is the user's own and goes again, or, where nothing
    could remove it, the line names it. An append-only directory, where it could not go,
    is refused beforehand where the file system tells."""

    def shown_directory(self, path):
        """The directory that path shows: on bindfs, the one below the mount."""
        if not BINDFS:
            return path
        return os.path.join(BINDFS[0], os.path.relpath(path, BINDFS[1]))

    def test_sticky_directory(self):
        # As /tmp: anyone may add, only the owner of an entry or of the directory removes
        # it, or a process with CAP_FOWNER (root). The file is open to all, so that a user
        # who does not own it may even link it.
        if os.geteuid() != 0:
            self.skipTest("needs root, to run as a user who does not own the file")
        os.chmod(self.dir, 0o755)
        binary = shutil.copy(self.tool.binary, self.dir)  # under its own name
        # The directory named by the argument, or reached through a parent path of 1,227
        # bytes (longer than any fixed copy of a parent path would hold), from above it.
        deep = os.path.join(*["d" * 100] * 11, "d" * 108)
        renamed, kept = ["report_" + MDHM + ".txt"], ["report.txt"]
        rows = [
            # (owner of the directory, of the file, who runs the tool, the directory's parent
            # path, the reason for a refusal, the listing after)
            (0, 0, 65534, "", "Operation not permitted", kept),
            (65534, 0, 65534, "", None, renamed),  # the directory's own user
            (0, 0, 65534, deep, "Operation not permitted", kept),
            (65534, 0, 65534, deep, None, renamed),
            (0, 65534, 65534, "", None, renamed),  # the file's own user
            (65533, 65534, 0, "", None, renamed),  # root, with CAP_FOWNER
        ]
        for road, how in self.roads():
            for dir_owner, file_owner, runner, parent, reason, listing in rows:
                with self.subTest(road=road, dir_owner=dir_owner, file_owner=file_owner,
                                  runner=runner, parent_bytes=len(parent)):
                    for top in ["shared", "d" * 100]:
                        shutil.rmtree(self.path(top), ignore_errors=True)
                    shared = self.path(parent, "shared")
                    os.makedirs(shared)
                    os.chmod(shared, 0o1777)
                    os.chown(shared, dir_owner, dir_owner)
                    self.make_file(os.path.join(parent, "shared", "report.txt"), b"a user's")
                    os.chmod(os.path.join(shared, "report.txt"), 0o666)
                    os.chown(os.path.join(shared, "report.txt"), file_owner, file_owner)
                    argument = os.path.join(parent, "shared", "report.txt") if parent else "report.txt"
                    command, env = self.tool.command([argument], binary=binary, **how)
                    if runner != 0:
                        command = self.unprivileged(command, env)
                    cwd = self.dir if parent else shared
                    result = self.tool.execute(command, env, cwd)
                    if reason and not parent:
                        self.assert_one_error_line(result, 1, "renstamp: rename report.txt to report_"
                                                   + MDHM + ".txt: " + reason)
                    elif reason:  # the names are shortened to fit the line; the reason is whole
                        self.assertEqual((result.status, result.out), (1, b""))
                        self.assertRegex(result.err, b"^renstamp: rename [^\n]*: " + reason.encode() + b"\n$")
                    else:
                        self.assert_renamed(result)
                    self.assertEqual(sorted(os.listdir(shared)), listing)
                    self.fallback_was_taken(road)

    def test_append_only_directory(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to make a directory append-only")
        self.make_file("log/report.txt", b"kept")
        attributes = subprocess.run(["chattr", "+a", self.shown_directory(self.path("log"))],
                                    capture_output=True, timeout=harness.RUN_LIMIT)
        if attributes.returncode != 0:
            self.skipTest("no append-only attribute here: " + attributes.stderr.decode())
        self.addCleanup(subprocess.run, ["chattr", "-a", self.shown_directory(self.path("log"))],
                        timeout=harness.RUN_LIMIT)
        refused = "renstamp: rename log/report.txt to log/report_" + MDHM + ".txt: Operation not permitted"
        for road, how in self.roads():
            with self.subTest(road=road):
                result = self.run_tool("log/report.txt", **how)
                if road == "bindfs":
                    # bindfs does not pass the attribute on, so the empty file is made under
                    # the new name, and cannot go again: the line names it.
                    self.assert_one_error_line(result, 1, refused + now(
                        "the entry", "an empty file of this program's"))
                    self.assertEqual(self.listing("log"), ["report.txt", "report_" + MDHM + ".txt"])
                else:
                    self.assert_one_error_line(result, 1, refused)
                    self.assertEqual(self.listing("log"), ["report.txt"])
                self.assertEqual(self.read("log/report.txt"), b"kept")
                self.fallback_was_taken(road)


class TrailingSeparators(FaultTest):
    def test_source_keeps_its_separator_on_each_road(self):
        # A directory is renamed, also one whose name ends in a colon or backslash, bytes of
        # the name here (only the slash is dropped, as tab completion adds it); a file, or a
        # link to a directory, named as a directory is refused as the system refuses it, the
        # link's target untouched.
        rows = [("dir/", "dir", "dir_" + MDHM, None),
                ("x:/", "x:", "x:_" + MDHM, None),
                ("a\\/", "a\\", "a\\_" + MDHM, None),
                ("report.txt/", "report.txt", "report_" + MDHM + ".txt", "Not a directory"),
                ("link/", "link", "link_" + MDHM, "Not a directory")]
        for road, how in self.roads():
            for argument, entry, target, reason in rows:
                with self.subTest(road=road, argument=argument):
                    self.clear()
                    for directory in ["dir", "x:", "a\\"]:
                        self.make_file(directory + "/inside", b"inside")
                    self.make_file("report.txt", b"report")
                    os.symlink("dir", self.path("link"))
                    before = self.tree()
                    result = self.run_tool(argument, **how)
                    if reason:
                        self.assert_one_error_line(result, 1, "renstamp: rename " + argument + " to "
                                                   + target + ": " + reason)
                        self.assertEqual(self.tree(), before)
                    else:
                        self.assert_renamed(result)
                        # The entry and what is inside it, under the new name.
                        renamed = {(target + k[len(entry):] if k.split("/")[0] == entry else k): v
                                   for k, v in before.items()}
                        self.assertEqual(self.tree(), renamed)
                    self.fallback_was_taken(road)


def now(old, new):
    """What a failure line tells after its reason: what the old and the new name hold."""
    return "; now the old name holds %s, and the new name holds %s" % (old, new)


def save_over(name, text):
    """Saves a new file under name as an editor does: written beside it, renamed over it."""
    with open(name + ".saving", "wb") as f:
        f.write(text)
    os.rename(name + ".saving", name)


class OtherProgramAtWork(FaultTest):
    """The fallback renames in steps while another program works on the same names: an
    editor saves a file under the old name, a name goes or is taken, the empty entry made
    under the new name is taken away or filled, or a step fails as a network file system
    may fail it. The program is held at
    each file-system call (tests/hold_steps.c), and the other program acts, or the call is
    failed, at the same step every time. Nothing is lost, nothing is doubled, and the line
    tells every name that is left and what it holds."""

    def held_run(self, argument, plan):
        """Runs the tool on argument under hold_steps. plan: (when, action) pairs, when being
        ("before", call, n) for the n-th held call of that name (from 1), or ("after", call,
        n) for the step right after it; action a function of no arguments, or "fail E" to
        fail that call with error number E. Gives the tool's result."""
        if HOLD_STEPS is None:
            self.skipTest("no --hold-steps tracer given")
        command, env = self.tool.command([argument], traced=True)
        seen, armed = {}, []

        def on_step(call):
            nonlocal armed
            seen[call] = seen.get(call, 0) + 1
            answer = "go"
            due, armed = armed, []  # actions due right after the previous step
            for when, action in plan:
                if when[1] == call and when[2] == seen[call]:
                    (due if when[0] == "before" else armed).append(action)
            for action in due:
                if callable(action):
                    action()
                else:
                    answer = action
            return answer

        _, status, out, err = harness.run_held(HOLD_STEPS, ["--refuse-noreplace"], command, env,
                                               self.dir, on_step)
        self.assertEqual(armed, [], "the program ended before a step the plan acts after")
        self.assertEqual(set(w[1] for w, _ in plan) - set(seen), set(), "calls never made")
        return harness.Result(status, out, err)

    def check_rows(self, rows, make, argument, renamed_to):
        for name, plan, reason, tree in rows:
            with self.subTest(name):
                self.clear()
                make()
                result = self.held_run(argument, plan)
                if reason:
                    self.assert_one_error_line(result, 1, "renstamp: rename %s to %s: %s"
                                               % (argument, renamed_to, reason))
                else:
                    self.assert_renamed(result)
                self.assertEqual(self.tree(), tree)

    # The steps, as the tracer sees them after the refused renameat2, for a name in the
    # working directory (which needs no opening): the old name and the directory looked at
    # (statx 1, 2), the empty file made without opening it (mknodat 1) and looked at under
    # the new name, fresh (statx 3), the rename over it (renameat 1) and a look at the old
    # name, which a rename empties (statx 4). Made again after another program removed it:
    # mknodat 2, statx 4; mknodat 3, statx 5. After a failure, a fresh look and its removal
    # (unlinkat 1). Where mknod makes no file, the create (openat 1) and a look through its
    # descriptor (statx 3) come first.
    def test_file(self):
        new = "report_" + MDHM + ".txt"
        old, placeholder = self.path("report.txt"), self.path(new)
        saved, entry = b"saved by another program", b"the entry"
        at_rename = ("before", "renameat", 1)
        remove_placeholder = lambda: os.remove(placeholder)  # noqa: E731
        rows = [
            # (what happens, when: the n-th call of a name, the reason for a failure and what
            # it tells, the tree after)
            # Saved over the old name at any step: what the old name holds at the rename goes,
            # as a single rename would take it.
            ("saved before the look", [(("before", "statx", 1), lambda: save_over(old, saved))],
             None, {new: saved}),
            ("saved before the rename", [(at_rename, lambda: save_over(old, saved))], None, {new: saved}),
            # The entry moved away and another saved in its place: the other is renamed, the
            # entry stays where it was moved.
            ("entry moved away, another saved", [(at_rename, lambda: (
                os.rename(old, self.path("away")), save_over(old, saved)))],
             None, {"away": entry, new: saved}),
            # The old name removed: nothing to rename, and the empty entry goes again.
            ("old name removed", [(at_rename, lambda: os.remove(old))],
             "No such file or directory" + now("nothing", "nothing"), {}),
            # The new name taken by another program right before the empty entry is made.
            ("new name taken", [(("before", "mknodat", 1), lambda: self.make_file(new, saved))],
             "File exists", {"report.txt": entry, new: saved}),
            # The empty entry removed before the last look: it is made again, and the entry
            # renamed, as after that program; removed each of the three times, the run ends.
            ("placeholder removed", [(("before", "statx", 3), remove_placeholder)], None, {new: entry}),
            ("placeholder removed three times", [(("before", "statx", n), remove_placeholder)
                                                 for n in (3, 4, 5)],
             "another program changed the entry made under the new name", {"report.txt": entry}),
            # Written into, or swapped for a directory, before the last look: nothing is
            # renamed over it.
            ("placeholder written into", [(("before", "statx", 3), lambda: self.make_file(new, saved))],
             "another program changed the entry made under the new name"
             + now("the entry", "another program's entry"), {"report.txt": entry, new: saved}),
            ("placeholder swapped for a directory", [(("before", "statx", 3), lambda: (
                os.remove(placeholder), os.mkdir(placeholder)))],
             "another program changed the entry made under the new name"
             + now("the entry", "another program's entry"), {"report.txt": entry, new: "dir"}),
            # Linked elsewhere: it is another program's now, and not renamed over.
            ("placeholder linked elsewhere", [(("before", "statx", 3), lambda: (
                os.link(placeholder, self.path("other"))))],
             "another program changed the entry made under the new name"
             + now("the entry", "another program's entry"),
             {"report.txt": entry, new: b"", "other": b""}),
            # The empty entry cannot be made (no room, no right): nothing is left.
            ("placeholder cannot be made", [(("before", "mknodat", 1), "fail 28")],
             "No space left on device", {"report.txt": entry}),
            # A look at its own empty file fails: the system's words, and the file goes; or,
            # where no look sees it again, the line names it as this program's.
            ("own look fails", [(("before", "statx", 3), "fail 5")],
             "Input/output error", {"report.txt": entry}),
            ("no look sees it", [(("before", "statx", 3), "fail 5"), (("before", "statx", 4), "fail 5")],
             "Input/output error" + now("the entry", "the empty entry this program made, which "
                                             "it could not look at"), {"report.txt": entry, new: b""}),
            # A file system that makes no file by mknod: the create's descriptor is looked
            # through and closed at once. The same swap for an empty file then is told by
            # its inode number or, where the file system gives a freed one to the next file,
            # its time of birth. bindfs keeps neither apart: there the other empty file is
            # taken for it, and replaced, the window its documentation states.
            ("made by a create", [(("before", "mknodat", 1), "fail 38")], None, {new: entry}),
            ("made by a create, its look fails", [(("before", "mknodat", 1), "fail 38"),
                                                  (("before", "statx", 3), "fail 5")],
             "Input/output error", {"report.txt": entry}),
            ("made by a create, swapped for an empty file", [
                (("before", "mknodat", 1), "fail 38"), (("before", "statx", 4), lambda: (
                    os.remove(placeholder), self.make_file(new, b"")))],
             None if BINDFS else "another program changed the entry made under the new name"
             + now("the entry", "another program's entry"),
             {new: entry} if BINDFS else {"report.txt": entry, new: b""}),
            # The rename fails as a network file system may fail it: the empty entry goes.
            ("rename fails", [(at_rename, "fail 5")], "Input/output error", {"report.txt": entry}),
            # ... and cannot go either: it is named.
            ("placeholder stays", [(at_rename, "fail 5"), (("before", "unlinkat", 1), "fail 5")],
             "Input/output error" + now("the entry", "an empty file of this program's"),
             {"report.txt": entry, new: b""}),
            # Another program makes the two names links of one entry: the rename returns 0
            # and changes nothing, which is no rename; as after that program, the new name is
            # taken.
            ("names made links of one entry", [(at_rename, lambda: (
                os.remove(placeholder), os.link(old, placeholder)))],
             "File exists" + now("the entry", "the entry"), {"report.txt": entry, new: entry}),
            # A file system that never renames over an entry of that kind (EPERM, EEXIST):
            # the empty entry goes and the entry is renamed plainly; refused again, that is
            # told.
            ("rename over it refused", [(at_rename, "fail 1")], None, {new: entry}),
            ("rename over it refused, File exists", [(at_rename, "fail 17")], None, {new: entry}),
            ("plain rename refused too", [(at_rename, "fail 1"), (("before", "renameat", 2), "fail 1")],
             "Operation not permitted", {"report.txt": entry}),
            # Written into between the refusal and the plain step: it is not removed.
            ("placeholder written into before the plain step", [
                (at_rename, "fail 17"), (("after", "renameat", 1), lambda: self.make_file(new, saved))],
             "File exists" + now("the entry", "another program's entry"),
             {"report.txt": entry, new: saved}),
        ]
        self.check_rows(rows, lambda: self.make_file("report.txt", entry), "report.txt", new)

    def test_interrupt_waits_for_the_line(self):
        # An interrupt during the steps, then a step that fails: the interrupt takes effect
        # only once the line is out.
        new = "report_" + MDHM + ".txt"
        self.make_file("report.txt", b"the entry")
        result = self.held_run("report.txt", [(("before", "mknodat", 1), "int"),
                                              (("before", "renameat", 1), "fail 5")])
        self.assertEqual(result.status, -signal.SIGINT)
        self.assertEqual(result.err, ("renstamp: rename report.txt to %s: Input/output error\n"
                                      % new).encode())
        self.assertEqual(self.tree(), {"report.txt": b"the entry"})

    def test_any_signal_waits_for_the_end(self):
        # A signal that would end the program, sent as the empty file is made (a timer's,
        # a user's, a closed pipe's, a spent CPU limit's): it takes effect only once the
        # rename is done, so no empty file is left.
        new = "report_" + MDHM + ".txt"
        for sig in [signal.SIGALRM, signal.SIGUSR1, signal.SIGPIPE, signal.SIGXCPU, signal.SIGTERM]:
            with self.subTest(signal=sig.name):
                self.clear()
                self.make_file("report.txt", b"the entry")
                result = self.held_run("report.txt", [(("before", "mknodat", 1),
                                                       lambda: os.kill(self.traced_pid(), sig))])
                self.assertEqual((result.status, result.err), (-sig, b""))
                self.assertEqual(self.tree(), {new: b"the entry"})

    def traced_pid(self):
        """The pid of the program that the tracer holds: the one process of the tool's
        binary with a tracer, working in this test's scratch directory."""
        binary, here = os.path.realpath(self.tool.binary), os.path.realpath(self.dir)
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/status" % pid) as f:
                    traced = any(line.startswith("TracerPid:") and line.split()[1] != "0" for line in f)
                if (traced and os.path.realpath("/proc/%s/exe" % pid) == binary
                        and os.path.realpath("/proc/%s/cwd" % pid) == here):
                    found.append(int(pid))
            except OSError:
                continue
        self.assertEqual(len(found), 1, "not one traced program: %r" % found)
        return found[0]

    # The steps for a directory in the working directory: statx 1 and 2 as for a file, the
    # empty directory made (mkdirat 1) and looked at under its name, fresh (statx 3), the
    # rename over it (renameat 1) and a look at the old name (statx 4). After a refusal
    # to replace, a fresh look at the empty directory and its removal (unlinkat 1), then,
    # for EPERM, the old directory read (openat 1, getdents64 1) before the plain rename.
    def test_directory(self):
        new = "old_" + MDHM
        placeholder = self.path(new)
        kept = {"old": "dir", "old/inside": b"kept"}
        renamed = {new: "dir", new + "/inside": b"kept"}
        at_rename = ("before", "renameat", 1)

        def swap_for_file():
            os.rmdir(placeholder)
            self.make_file(new, b"another program's")

        rows = [
            # The new name made by another program right before the empty directory: it stays.
            ("new name taken", [(("before", "mkdirat", 1), lambda: os.mkdir(placeholder))],
             "File exists", dict(kept, **{new: "dir"})),
            # The empty directory removed before it is looked at: it is made again.
            ("placeholder removed", [(("after", "mkdirat", 1), lambda: os.rmdir(placeholder))],
             None, renamed),
            # The empty directory filled: the rename fails, and what another program put
            # there stays where it is.
            ("placeholder filled", [(at_rename, lambda: self.make_file(new + "/inside", b""))],
             "Directory not empty" + now("the entry", "the directory this program made, which "
                                             "another program filled"),
             dict(kept, **{new: "dir", new + "/inside": b""})),
            # The empty directory swapped for a file, even an empty one: nothing is renamed
            # over it.
            ("placeholder swapped", [(("after", "mkdirat", 1), swap_for_file)],
             "another program changed the entry made under the new name"
             + now("the entry", "another program's entry"), dict(kept, **{new: b"another program's"})),
            ("placeholder swapped for an empty file", [(("after", "mkdirat", 1), lambda: (
                os.rmdir(placeholder), self.make_file(new, b"")))],
             "another program changed the entry made under the new name"
             + now("the entry", "another program's entry"), dict(kept, **{new: b""})),
            # The look at its own directory fails: the system's words, and it goes.
            ("own look fails", [(("before", "statx", 3), "fail 5")], "Input/output error", kept),
            # The rename and the removal fail: the empty directory is named.
            ("placeholder stays", [(at_rename, "fail 5"), (("before", "unlinkat", 1), "fail 5")],
             "Input/output error" + now("the entry", "an empty directory of this program's"),
             dict(kept, **{new: "dir"})),
            # A file system that never renames a directory over an existing one with EEXIST
            # (as rclone): the empty directory goes, and the entry is renamed plainly, with
            # all it holds.
            ("rename over it refused, File exists", [(at_rename, "fail 17")], None, renamed),
            # With EPERM (as fusefat): a directory that holds anything is not renamed
            # plainly, as fusefat's plain rename would lose what it holds; the empty
            # directory made goes. A read of it that fails tells nothing, so it stays too.
            ("rename over it refused, EPERM", [(at_rename, "fail 1")], "Operation not permitted", kept),
        ]
        self.check_rows(rows, lambda: self.make_file("old/inside", b"kept"), "old", new)
        # An empty directory is renamed plainly there, unless its read fails.
        empty_rows = [
            ("empty, rename over it refused", [(at_rename, "fail 1")], None, {new: "dir"}),
            ("empty, rename over it refused, read fails", [
                (at_rename, "fail 1"), (("before", "getdents64", 1), "fail 5")],
             "Operation not permitted", {"old": "dir"}),
        ]
        self.check_rows(empty_rows, lambda: os.mkdir(self.path("old")), "old", new)
        # A directory that holds anything, whose read fails, is not taken for empty.
        self.check_rows([("filled, rename over it refused, read fails", [
            (at_rename, "fail 1"), (("before", "getdents64", 1), "fail 5")],
            "Operation not permitted", kept)],
            lambda: self.make_file("old/inside", b"kept"), "old", new)


def blocked_reading_stdin(pid):
    """True while the process waits in read(0, ...): the system call's number and first
    argument, as /proc shows them (x86-64: read is 0)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[:2] == ["0", "0x0"]
    except OSError:
        return False


class Races(FaultTest):
    def start_behind_gate(self, command, env, outputs):
        """Starts one process per output, each a shell that waits for a line on its
        standard input (the gate, one pipe for all) before it becomes the command. Gives
        the processes and the gate's write end once every one of them is waiting."""
        read_end, write_end = os.pipe()
        runs = [subprocess.Popen(["sh", "-c", 'read _ && exec "$@"', "sh"] + command, cwd=self.dir,
                                 env=env, stdin=read_end, stdout=subprocess.DEVNULL, stderr=out)
                for out in outputs]
        os.close(read_end)
        for run in runs:
            self.addCleanup(run.kill)
        deadline = time.monotonic() + 30
        while not all(blocked_reading_stdin(run.pid) for run in runs):
            if time.monotonic() > deadline or any(run.poll() is not None for run in runs):
                os.close(write_end)
                self.fail("not every process waited at the gate: " + " ".join(command))
            time.sleep(0.01)
        return runs, write_end

    def test_many_processes_on_one_file(self):
        # All started before any can finish: exactly one renames, the others are told.
        count = 16
        for road, how in self.roads():
            with self.subTest(road=road):
                self.clear()
                self.make_file("report.txt", b"the only copy")
                command, env = self.tool.command(["report.txt"], **how)
                outputs = [tempfile.TemporaryFile() for _ in range(count)]
                for out in outputs:
                    self.addCleanup(out.close)
                runs, gate = self.start_behind_gate(command, env, outputs)
                self.assertEqual(self.tree(), {"report.txt": b"the only copy"})  # none ran yet
                os.write(gate, b"\n" * count)  # open the gate for all at once
                os.close(gate)
                statuses = []
                for run in runs:
                    try:
                        statuses.append(run.wait(timeout=harness.RUN_LIMIT))
                    except subprocess.TimeoutExpired:
                        self.fail("no end within %d s: %s" % (harness.RUN_LIMIT, " ".join(command)))
                self.assertEqual(sorted(statuses), [0] + [1] * (count - 1))
                for out, status in zip(outputs, statuses):
                    out.seek(0)
                    err = out.read()
                    if status == 0:
                        self.assertEqual(err, b"")
                    else:
                        self.assertRegex(err, rb"^renstamp: rename report.txt to report_03050907.txt: "
                                              rb"(No such file or directory|File exists)\n$")
                self.assertEqual(self.tree(), {"report_" + MDHM + ".txt": b"the only copy"})
                self.fallback_was_taken(road)


def scratch_on_bindfs():
    """Puts every scratch directory on a bindfs mount of a new directory and gives a
    function that takes the mount down again. Where that cannot be had (it needs root,
    /dev/fuse and bindfs), or bindfs takes RENAME_NOREPLACE after all, says so in one line
    and ends with status 77, which CTest counts as skipped."""
    lacking = [why for why, missing in [("root", os.geteuid() != 0),
                                        ("/dev/fuse", not os.path.exists("/dev/fuse")),
                                        ("bindfs (Debian package bindfs)", not shutil.which("bindfs"))]
               if missing]
    if lacking:
        print("fault tests on bindfs skipped: they need " + ", ".join(lacking))
        sys.exit(77)
    global BINDFS
    shown = tempfile.mkdtemp(prefix="renstamp-bindfs-shown-")
    os.chmod(shown, 0o755)  # tests run the tool as another user too
    mount = tempfile.mkdtemp(prefix="renstamp-bindfs-")
    subprocess.run(["bindfs", shown, mount], check=True, timeout=harness.RUN_LIMIT)

    def take_down():
        unmount = subprocess.run(["fusermount3", "-u", mount], timeout=harness.RUN_LIMIT)
        if unmount.returncode != 0:  # still busy: detach it, it goes when let go
            subprocess.run(["fusermount3", "-uz", mount], timeout=harness.RUN_LIMIT)
        shutil.rmtree(mount, ignore_errors=True)
        shutil.rmtree(shown, ignore_errors=True)

    probe = os.path.join(mount, "probe")
    open(probe, "w").close()
    if not refuses_noreplace(probe, probe + "-renamed"):
        take_down()
        print("fault tests on bindfs skipped: this bindfs takes RENAME_NOREPLACE")
        sys.exit(77)
    os.remove(probe)
    BINDFS = (shown, mount)
    tempfile.tempdir = mount
    return take_down


def refuses_noreplace(source, target):
    """Whether renameat2 with RENAME_NOREPLACE answers EINVAL for a free target."""
    import ctypes
    import errno

    libc = ctypes.CDLL(None, use_errno=True)
    done = libc.renameat2(-100, source.encode(), -100, target.encode(), 1)  # AT_FDCWD
    if done == 0:
        os.rename(target, source)
    return done != 0 and ctypes.get_errno() == errno.EINVAL


if __name__ == "__main__":
    if "--hold-steps" in sys.argv:
        at = sys.argv.index("--hold-steps")
        HOLD_STEPS = os.path.abspath(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    take_down = None
    if "--bindfs" in sys.argv:
        sys.argv.remove("--bindfs")
        take_down = scratch_on_bindfs()
    try:
        harness.main()
    finally:
        if take_down:
            tempfile.tempdir = None
            take_down()
