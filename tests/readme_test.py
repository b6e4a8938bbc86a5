"""Runs README.md's shell blocks as a newcomer would paste them, in a copy of this tree
at a path of 150 bytes, and checks that each does what the README says; then those of
docs/DEVELOPING.md, as a new contributor pastes them after the README's set-up, in this
tree itself: they find the build trees that scripts/test.sh's stages made up to date,
so no preset is built a second time (run alone, a block builds what is missing).

Every indented block of either page follows a marker line that says how it is checked:

  <!-- readme_test: setup [system] -->
      Run at the top of the copy, line by line as a shell runs pasted lines, every line
      to succeed; the setup blocks run first, in README order. As root, "sudo " is left
      out, as the README says. system: the block installs or removes a package of the
      machine's, so it runs in a mount namespace where /usr, /etc and /var are overlays
      whose changes go to folders of the test's own, kept from one such block to the
      next: what it does reaches nothing outside the test, and a package the machine
      has installed already (renstamp too) changes nothing in it.
  <!-- readme_test: session files=A,B stamp=FORMAT:TEXT -->
      A transcript: each "$ " line a command, the lines after it its output. Run in one
      shell in a new directory holding the files, with the renstamp that the setup
      blocks built first on PATH; TEXT stands for what `date +FORMAT` says as it runs.
  <!-- readme_test: alternatives files=A,B -->
      Each line on its own, in a new directory holding the files, renstamp on PATH: it
      must print nothing, succeed, and give some of the files a stamp, leaving the rest.
  <!-- readme_test: stage PRESET -->
      (docs/DEVELOPING.md) `ctest --preset PRESET`, the whole suite, as scripts/test.sh's
      stage PRESET runs it. Where that stage's record, build/test-logs/PRESET.xml, is
      newer than the preset's binary, the suite is not run again: the record must hold
      every test that `ctest --preset PRESET -N` lists, none failed. Without such a
      record the block is run.
  <!-- readme_test: skip REASON -->
      Not run.

It needs root, or sudo without a password, and the network (the first setup block runs
apt-get); without either it is skipped, saying so. Once the README's setup blocks have
run, the new home they ran in must hold nothing of renstamp's: what the README installs
under ~/.local, its uninstall removes, folders included."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import package_test

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, ".."))
README = os.path.join(TOP, "README.md")
DEVELOPING = os.path.join(TOP, "docs", "DEVELOPING.md")
LOGS = os.path.join(TOP, "build", "test-logs")  # scripts/test.sh's records
MARKER = re.compile(r"^<!-- readme_test: (\S+)(.*) -->$")
PATH_LENGTH = 150
BLOCK_LIMIT = 1200  # seconds for one block: the first installs packages
OVERLAID = ["usr", "etc", "var"]  # what a package install or removal writes to


def blocks(text, page="README.md"):
    """The page's indented blocks, as (marker kind, marker options, block text, line
    number); fails on a block without a marker or a marker without a block."""
    lines = text.split("\n")
    found, pending, i = [], None, 0
    while i < len(lines):
        line = lines[i]
        marker = MARKER.match(line)
        if marker:
            if pending:
                raise AssertionError("%s:%d: marker without a block" % (page, pending[2]))
            pending = (marker.group(1), marker.group(2).strip(), i + 1)
        elif line.startswith("    ") and (i == 0 or lines[i - 1] == ""):
            start = i
            while i < len(lines) and (lines[i].startswith("    ") or lines[i] == ""):
                i += 1
            body = "\n".join(l[4:] for l in lines[start:i]).strip("\n")
            if not pending:
                raise AssertionError("%s:%d: block without a readme_test marker" % (page, start + 1))
            found.append((pending[0], pending[1], body, start + 1))
            pending = None
            continue
        elif line.strip() and pending and not line.startswith("    "):
            raise AssertionError("%s:%d: marker without a block" % (page, pending[2]))
        i += 1
    return found


def options(text):
    """key=value words of a marker; a word without "=" is a key set to True."""
    return dict(word.split("=", 1) if "=" in word else (word, True) for word in text.split())


def make_files(folder, names):
    for name in names:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()


def file_set(folder):
    return {os.path.relpath(os.path.join(d, f), folder)
            for d, _, files in os.walk(folder) for f in files}


def run(command, cwd, env, timeout=BLOCK_LIMIT):
    try:
        return subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError("no end within %d s: %s" % (timeout, command)) from None


def as_pasted(block):
    """A script that runs the block's lines in one shell, as pasted lines run, and stops
    at the first line that fails, naming it."""
    script = []
    for number, line in enumerate(block.split("\n"), 1):
        script.append(line)
        script.append('status=$?; if [ $status != 0 ]; then echo "line %d failed with status '
                      '$status: "%s >&2; exit $status; fi' % (number, shlex.quote(line)))
    return "\n".join(script)


class Readme(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0 and run(["sudo", "-n", "true"], "/", None, 60).returncode != 0:
            self.skipTest("the README's setup runs apt-get: it takes root or sudo without a password")
        with open(README) as f:
            self.blocks = blocks(f.read())
        with open(DEVELOPING) as f:
            self.developing = blocks(f.read(), "docs/DEVELOPING.md")
        scratch = tempfile.mkdtemp(prefix="renstamp-readme-")
        self.addCleanup(shutil.rmtree, scratch)
        self.top = os.path.join(scratch, "r" * (PATH_LENGTH - len(scratch) - 1))
        self.assertEqual(len(self.top), PATH_LENGTH)
        package_test.tree_copy(self.top, 978307200)
        self.home = os.path.join(scratch, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ, HOME=self.home)

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="renstamp-readme-run-")
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def test_readme_blocks(self):
        kinds = {"setup": [], "session": [], "alternatives": [], "skip": []}
        for kind, extra, body, line in self.blocks:
            self.assertIn(kind, kinds, "README.md:%d" % line)
            kinds[kind].append((extra, body, line))
        self.assertTrue(kinds["setup"] and kinds["session"])
        for extra, body, line in kinds["setup"]:
            with self.subTest(line=line):
                self.setup_block(options(extra), body, line)
        # Installed under ~/.local, which the new home lacked, and uninstalled: nothing of
        # it is left, not even a folder, but the Nautilus scripts folder that the README's
        # own mkdir made (and Nautilus keeps), empty.
        self.assertEqual(package_test.tree(os.path.join(self.home, ".local")),
                         ["share/", "share/nautilus/", "share/nautilus/scripts/"])
        # The README's own build, as a newcomer has it now.
        binary = os.path.join(self.top, "build", "native", "renstamp")
        self.assertTrue(os.access(binary, os.X_OK), binary)
        self.env["PATH"] = os.path.dirname(binary) + os.pathsep + self.env["PATH"]
        for extra, body, line in kinds["session"]:
            with self.subTest(line=line):
                self.session(options(extra), body)
        for extra, body, line in kinds["alternatives"]:
            with self.subTest(line=line):
                self.alternatives(options(extra), body)
        # Then the contributor's page, as pasted after the README's set-up, in this tree:
        # its build trees, as the earlier stages of scripts/test.sh left them, are the
        # contributor's, and no block builds or runs a preset's tests again.
        if not os.access(os.path.join(TOP, "build", "native", "renstamp"), os.X_OK):
            # The README's set-up, as the copy ran it: the native preset's renstamp.
            done = run(["bash", "-c", "cmake --preset native && cmake --build --preset native "
                        "--target renstamp"], TOP, self.env)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for kind, extra, body, line in self.developing:
            self.assertIn(kind, ["setup", "stage", "skip"], "docs/DEVELOPING.md:%d" % line)
            with self.subTest(page="docs/DEVELOPING.md", line=line):
                if kind == "setup":
                    self.setup_block(options(extra), body, line, "docs/DEVELOPING.md", TOP)
                elif kind == "stage":
                    self.stage_block(extra, body, line)

    def stage_block(self, preset, body, line):
        """A preset's whole suite: scripts/test.sh's record of that stage's run, where it
        is of the preset's last build; else the block itself, run in this tree."""
        where = "docs/DEVELOPING.md:%d" % line
        self.assertEqual(body, "ctest --preset " + preset, where)
        record = os.path.join(LOGS, preset + ".xml")
        build = os.path.join(TOP, "build", preset)
        binary = [os.path.join(build, n) for n in ("renstamp", "renstamp.exe")
                  if os.path.exists(os.path.join(build, n))]
        if not (binary and os.path.exists(record)
                and os.path.getmtime(record) >= os.path.getmtime(binary[0])):
            self.setup_block({}, body, line, "docs/DEVELOPING.md", TOP)
            return
        listed = run(["ctest", "--preset", preset, "-N"], TOP, self.env, 300)
        self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
        names = re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed.stdout, re.M)
        self.assertTrue(names, listed.stdout)
        cases = ElementTree.parse(record).getroot().iter("testcase")
        ran = {case.get("name"): case for case in cases}
        self.assertEqual(sorted(ran), sorted(names), "%s: %s against `ctest --preset %s -N`"
                         % (where, record, preset))
        failed = [name for name, case in ran.items()
                  if case.get("status") == "fail" or case.find("failure") is not None]
        self.assertEqual(failed, [], "%s: failed in %s" % (where, record))

    def setup_block(self, how, body, line, page="README.md", where=None):
        if os.geteuid() == 0:  # "as root, leave out sudo"
            body = re.sub(r"(^|&& |; )sudo ", r"\1", body, flags=re.M)
        command = ["bash", "-c", as_pasted(body)]
        if "system" in how:
            command = self.in_private_system(command)
        done = package_test.again_while_locked(lambda: run(command, where or self.top, self.env))
        self.assertEqual(done.returncode, 0, "%s:%d\n%s%s" % (page, line, done.stdout, done.stderr))

    def in_private_system(self, command):
        """command, run in a mount namespace of its own where /usr, /etc and /var are
        overlays over this machine's, their changes kept in a folder of the test's own
        (on tmpfs, which every kernel takes as an overlay's upper layer), from one such
        command to the next. As a user with sudo, the namespace is made as root and the
        command runs as the user again, its own sudo still reaching the overlays."""
        if not hasattr(self, "system"):
            shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
            self.system = tempfile.mkdtemp(prefix="renstamp-readme-system-", dir=shm)
            self.addCleanup(run, ["sudo", "-n", "rm", "-rf", self.system]
                            if os.geteuid() != 0 else ["rm", "-rf", self.system], "/", None, 300)
            for top in OVERLAID:
                for layer in ["upper", "work"]:
                    os.makedirs(os.path.join(self.system, top, layer))
        mounts = "".join(
            "mount -t overlay overlay -o lowerdir=/{0},upperdir={1}/{0}/upper,"
            "workdir={1}/{0}/work /{0} || exit 1\n".format(top, shlex.quote(self.system))
            for top in OVERLAID)
        if os.geteuid() != 0:
            command = ["setpriv", "--reuid=%d" % os.getuid(), "--regid=%d" % os.getgid(),
                       "--init-groups", "--"] + command
            prefix = ["sudo", "-n", "--preserve-env"]
        else:
            prefix = []
        return prefix + ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                         mounts + 'exec "$@"', "sh"] + command

    def session(self, how, transcript):
        fmt, stamp = how["stamp"].split(":", 1)
        commands, expected = [], []
        for line in transcript.split("\n"):
            if line.startswith("$ "):
                commands.append(line[2:])
            expected.append(line)
        # Each command is shown as typed, then run with $? as the command before left it.
        script = ["exec 2>&1"]
        for command in commands:
            script += ["status=$?; printf '%s\\n' " + shlex.quote("$ " + command)
                       + "; (exit $status)", command]
        # The stamp is the minute the session runs in; one that spans two minutes is
        # run again.
        for _ in range(3):
            folder = self.scratch()
            make_files(folder, how["files"].split(","))
            before = run(["date", "+" + fmt], folder, self.env, 60).stdout.strip()
            done = run(["bash", "-c", "\n".join(script)], folder, self.env, 60)
            after = run(["date", "+" + fmt], folder, self.env, 60).stdout.strip()
            if before == after:
                break
        self.assertEqual(before, after, "the clock kept moving on")
        want = "\n".join(expected).replace(stamp, before) + "\n"
        self.assertEqual(done.stdout, want)

    def alternatives(self, how, body):
        for command in body.split("\n"):
            with self.subTest(command=command):
                folder = self.scratch()
                names = set(how["files"].split(","))
                make_files(folder, names)
                done = run(["bash", "-c", command], folder, self.env, 60)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                after = file_set(folder)
                self.assertEqual(len(after), len(names), after)
                stamped = after - names
                self.assertTrue(stamped, "nothing renamed: %s" % sorted(after))
                for name in stamped:  # each the stamped name of a file that is gone
                    original = re.sub(r"_[0-9-]+(?=\.[^./]*$|$)", "", name, count=1)
                    self.assertIn(original, names - after, name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
