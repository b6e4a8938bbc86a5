"""Checks the packages that scripts/package.sh leaves in build/packages: the .deb's
contents, lintian's verdict, man page, copyright, changelog and bash completion,
installing and removing it (as root), and the Windows zip. Then builds both again, twice,
into scratch directories (the .deb once without the Windows cross compilers on PATH) and
checks that the same tree gives the same bytes."""

import datetime
import glob
import gzip
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

import elf_structure_test

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..")
PACKAGES = os.path.join(TOP, "build", "packages")
LAYOUT_OPTIONS = ["-mdhm", "-ymdhm", "-ymd", "-d", "-MDHM", "-YMDHM", "-YMD", "-D"]
# The file managers' hooks: one entry per layout each.
HOOK_LAYOUTS = ["1-mdhm", "2-ymdhm", "3-ymd", "4-d"]
NAUTILUS_SCRIPTS = ["Add date and time (__MMDDhhmm)", "Add date and time (__YYYYMMDDhhmm)",
                    "Add date only (__YYYYMMDD)", "Add date with hyphens (__YYYY-MM-DD)"]
INSTALLED_FILES = sorted([
    "/usr/bin/renstamp",
    "/usr/libexec/renstamp/renstamp-desktop",
    "/usr/share/bash-completion/completions/renstamp",
    "/usr/share/doc/renstamp/changelog.gz",
    "/usr/share/doc/renstamp/copyright",
    "/usr/share/kio/servicemenus/renstamp.desktop",
    "/usr/share/man/man1/renstamp.1.gz",
] + ["/usr/share/Thunar/sendto/renstamp-%s.desktop" % l for l in HOOK_LAYOUTS]
  + ["/usr/share/file-manager/actions/renstamp-%s.desktop" % l for l in HOOK_LAYOUTS]
  + ["/usr/share/nemo/actions/renstamp-%s.nemo_action" % l for l in HOOK_LAYOUTS]
  + ["/usr/share/renstamp/nautilus/Rename with a date stamp/" + n for n in NAUTILUS_SCRIPTS])
PROGRAMS = ["/usr/bin/renstamp", "/usr/libexec/renstamp/renstamp-desktop"] + [
    "/usr/share/renstamp/nautilus/Rename with a date stamp/" + n for n in NAUTILUS_SCRIPTS]


def only(pattern):
    found = glob.glob(os.path.join(PACKAGES, pattern))
    if len(found) != 1:
        raise unittest.SkipTest("expected one " + pattern + " in build/packages, found " + str(found))
    return found[0]


def run(*command, timeout=300, **kwargs):
    """Runs a command to its end, within timeout seconds, or fails naming it."""
    try:
        kwargs.setdefault("text", True)
        return subprocess.run(command, capture_output=True, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise AssertionError("no end within %d s: %s" % (timeout, " ".join(command))) from None


PACKAGE_LOCK = re.compile(r"Could not get lock|frontend lock was locked")


def again_while_locked(attempt, limit=600):
    """attempt() again while another apt-get or dpkg (a machine's own updates) holds the
    package lock, for limit seconds at most; the last result either way."""
    deadline = time.monotonic() + limit
    while True:
        done = attempt()
        if done.returncode == 0 or not PACKAGE_LOCK.search(done.stderr) \
                or time.monotonic() > deadline:
            return done
        time.sleep(5)


def shlibs_depends(root):
    """What dpkg-shlibdeps gives as the Depends of the binary unpacked under root."""
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "debian"))
        open(os.path.join(work, "debian", "control"), "w").close()
        os.symlink(root, os.path.join(work, "debian", "renstamp"))
        done = run("dpkg-shlibdeps", "-O", "debian/renstamp/usr/bin/renstamp", cwd=work)
    found = re.findall(r"^shlibs:Depends=(.+)$", done.stdout, re.M)
    if done.returncode != 0 or len(found) != 1:
        raise AssertionError("dpkg-shlibdeps: " + done.stdout + done.stderr)
    return found[0]


def deb_dates(deb):
    """The modification time of every member of the .deb's ar archive and of every entry
    of its file tree."""
    with open(deb, "rb") as f:
        data = f.read()
    dates = []
    at = 8  # after "!<arch>\n": 60-byte member headers, each followed by its data
    while at < len(data):
        header = data[at:at + 60]
        dates.append(int(header[16:28]))
        at += 60 + int(header[48:58])
        at += at % 2
    tree = run("dpkg-deb", "--fsys-tarfile", deb, text=False).stdout
    with tarfile.open(fileobj=io.BytesIO(tree)) as t:
        dates += [int(entry.mtime) for entry in t]
    return dates


def license_terms():
    """LICENSE from its permission notice on, the part a copyright file quotes."""
    with open(os.path.join(TOP, "LICENSE")) as f:
        text = f.read()
    return text[text.index("Permission is hereby granted"):].rstrip("\n")


# Completion cases: the words on the line, the index of the word being completed, and
# what it must offer in a directory holding notes.txt, x and the directory "old build".
COMPLETION_CASES = [
    (["renstamp", ""], 1, ["notes.txt", "old build", "x"]),
    (["renstamp", "o"], 1, ["old build"]),
    (["renstamp", "notes.txt", ""], 2, LAYOUT_OPTIONS),
    (["renstamp", "notes.txt", "-y"], 2, ["-ymdhm", "-ymd"]),
    (["renstamp", "old build", "-Y"], 2, ["-YMDHM", "-YMD"]),
    (["renstamp", "notes.txt", "-ymd", ""], 3, []),  # renstamp takes no third word
    # A layout first, as a shortcut sends a file: the entry follows it.
    (["renstamp", "-ymd", ""], 2, ["notes.txt", "old build", "x"]),
    (["renstamp", "-D", "o"], 2, ["old build"]),
    (["renstamp", "-Ymd", "-y"], 2, ["-ymdhm", "-ymd"]),  # -Ymd is no layout but a name
    (["renstamp", "-ymd", "notes.txt", ""], 3, []),
]


class CompletionChecks:
    """Runs renstamp's bash completion as bash does on TAB: the function that
    `complete -p renstamp` names, with COMP_WORDS and COMP_CWORD set."""

    def check_completion(self, load):
        """load: bash commands that make the completion for renstamp known."""
        script = load + """
registered=$(complete -p renstamp) || exit 3
echo "$registered"
function=${registered##*-F }
function=${function%% *}
COMP_WORDS=("$@")
"$function"
for word in "${COMPREPLY[@]}"; do echo "$word"; done
"""
        with tempfile.TemporaryDirectory() as work:
            for name in ["notes.txt", "x"]:
                open(os.path.join(work, name), "w").close()
            os.mkdir(os.path.join(work, "old build"))
            for words, index, offered in COMPLETION_CASES:
                with self.subTest(words=words):
                    done = run("bash", "--norc", "--noprofile", "-c",
                               "COMP_CWORD=%d\n%s" % (index, script), "bash", *words, cwd=work,
                               timeout=30)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    registered, *reply = done.stdout.splitlines()
                    # -o filenames: a directory is offered with a slash, names are quoted.
                    self.assertEqual(registered, "complete -o filenames -F _renstamp renstamp")
                    self.assertEqual(sorted(reply), sorted(offered))


class DebianPackage(unittest.TestCase, CompletionChecks):
    def setUp(self):
        self.deb = only("renstamp_*.deb")

    def unpacked(self):
        """The package's files, unpacked into a directory that goes away after the test."""
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        run("dpkg-deb", "-x", self.deb, root, check=True)
        return root

    def test_fields_and_files(self):
        fields = {f: run("dpkg-deb", "-f", self.deb, f).stdout.strip()
                  for f in ["Package", "Version", "Architecture", "Depends", "Section",
                            "Priority", "Maintainer", "Static-Built-Using", "Recommends",
                            "Suggests"]}
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertRegex(fields.pop("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        # The C library, at the least version that has every symbol the binary takes from
        # it, as dpkg-shlibdeps works it out from this machine's libc6.
        depends = fields.pop("Depends")
        self.assertRegex(depends, r"^libc6 \(>= [0-9.]+\)$")
        self.assertEqual(depends, shlibs_depends(self.unpacked()))
        self.assertEqual(fields, {"Package": "renstamp", "Version": "1.0.0",
                                  "Architecture": arch, "Section": "utils",
                                  "Priority": "optional", "Static-Built-Using": "",
                                  # notify-send, for the hooks' notifications; what Caja
                                  # and PCManFM need to show the hooks at all.
                                  "Recommends": "libnotify-bin",
                                  "Suggests": "caja-actions, libfm-modules"})
        entries = [line.split(None, 5) for line in run("dpkg-deb", "-c", self.deb).stdout.splitlines()]
        files = {e[-1][1:]: e[0] for e in entries if not e[0].startswith("d")}
        self.assertEqual(sorted(files), INSTALLED_FILES)
        for path, mode in files.items():
            self.assertEqual(mode, "-rwxr-xr-x" if path in PROGRAMS else "-rw-r--r--", path)
        for entry in entries:
            self.assertEqual(entry[1], "root/root", entry[-1])
            if entry[0].startswith("d"):
                self.assertEqual(entry[0], "drwxr-xr-x", entry[-1])

    def test_lintian_finds_nothing_even_pedantic(self):
        lintian = shutil.which("lintian")
        self.assertIsNotNone(lintian, "lintian not found: scripts/install-test-deps.sh installs it")
        # Every level of tag, down to pedantic and experimental ones, fails the run; the
        # package ships no override to silence one.
        verdict = run(lintian, "--pedantic", "--display-info", "--display-experimental",
                      "--fail-on", "error,warning,info,pedantic,experimental", self.deb,
                      timeout=300)
        found = [line for line in verdict.stdout.splitlines() if re.match(r"^[A-Z]: ", line)]
        self.assertEqual((verdict.returncode, found), (0, []), verdict.stdout + verdict.stderr)

    def test_copyright_is_machine_readable_and_holds_the_licence(self):
        with open(os.path.join(self.unpacked(), "usr/share/doc/renstamp/copyright")) as f:
            paragraphs = f.read().rstrip("\n").split("\n\n")
        header = paragraphs[0].splitlines()
        self.assertEqual(header[0],
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertIn("Upstream-Name: renstamp", header)
        self.assertEqual(paragraphs[1].splitlines(),
                         ["Files: *", "Copyright: 2026 the renstamp authors", "License: Expat"])
        # A stand-alone licence paragraph: its lines indented by one blank, " ." for an
        # empty one. Nothing of another package is built in, so nothing else follows.
        first, *terms = paragraphs[2].splitlines()
        self.assertEqual(first, "License: Expat")
        self.assertTrue(all(line.startswith(" ") for line in terms), terms)
        self.assertEqual("\n".join("" if line == " ." else line[1:] for line in terms),
                         license_terms())
        self.assertEqual(len(paragraphs), 3)

    def test_every_date_is_the_source_date(self):
        # One moment, SOURCE_DATE_EPOCH's, on every file and archive member; the man page
        # is dated with its day.
        dates = set(deb_dates(self.deb))
        self.assertEqual(len(dates), 1, dates)
        (moment,) = dates
        with gzip.open(os.path.join(self.unpacked(), "usr/share/man/man1/renstamp.1.gz"),
                       "rt") as f:
            title = f.readline().split()
        self.assertEqual(title[:3], [".TH", "RENSTAMP", "1"])
        self.assertEqual(title[3], time.strftime("%Y-%m-%d", time.gmtime(moment)))

    def test_changelog_is_for_this_version(self):
        with gzip.open(os.path.join(self.unpacked(), "usr/share/doc/renstamp/changelog.gz"),
                       "rt") as f:
            lines = f.read().splitlines()
        version = run("dpkg-deb", "-f", self.deb, "Version").stdout.strip()
        self.assertRegex(lines[0], r"^renstamp \(" + re.escape(version) + r"\) \w+; urgency=\w+$")
        self.assertRegex(lines[-1], r"^ -- [^<>]+ <[^<>]+>  \w{3}, \d{1,2} \w{3} \d{4} [\d:]{8} [+-]\d{4}$")

    def test_bash_completion_offers_files_then_layouts(self):
        completion = os.path.join(self.unpacked(), "usr/share/bash-completion/completions/renstamp")
        self.check_completion("source '%s'" % completion)

    def test_binary_is_hardened_and_stripped(self):
        binary = os.path.join(self.unpacked(), "usr/bin/renstamp")
        self.assertEqual(elf_structure_test.problems(binary, stripped=True), [])

    def test_man_page_renders_without_warnings(self):
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", self.deb, root, check=True)
            page = os.path.join(root, "renstamp.1")
            with gzip.open(os.path.join(root, "usr/share/man/man1/renstamp.1.gz")) as packed, \
                    open(page, "wb") as plain:
                plain.write(packed.read())
            lint = run("mandoc", "-Tlint", "-W", "all", page)
            self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))
            groff = run("groff", "-ww", "-man", "-Tutf8", "-z", page)
            self.assertEqual((groff.returncode, groff.stderr), (0, ""))
            text = run("man", "-l", page, env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="")).stdout
            for heading in ["SYNOPSIS", "OPTIONS", "EXIT STATUS", "DIAGNOSTICS", "NOTES", "EXAMPLES"]:
                self.assertIn(heading, text)
            # A message the page quotes shows whole on one line, as the program prints it.
            printed = run(os.path.join(root, "usr/bin/renstamp"), "report.txt", "-x", cwd=root).stderr
            self.assertTrue(printed.startswith("renstamp: option -x: "), printed)
            self.assertIn(printed.rstrip("\n"), [line.strip() for line in text.splitlines()])

    def private_dpkg(self, libc=True):
        """A dpkg of a root of the test's own (dpkg --root, which needs no root user): its
        database knows this machine's libc6 as installed, or nothing."""
        root = tempfile.mkdtemp(prefix="renstamp-dpkg-")
        self.addCleanup(shutil.rmtree, root)
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ["info", "updates"]:
            os.makedirs(os.path.join(admin, folder))
        os.makedirs(os.path.join(root, "var", "log"))
        with open(os.path.join(admin, "status"), "w") as status:
            if libc:
                libc6 = "libc6:" + run("dpkg", "--print-architecture").stdout.strip()
                status.write(run("dpkg-query", "-s", libc6, check=True).stdout)
                open(os.path.join(admin, "info", libc6 + ".list"), "w").close()

        def dpkg(*args):
            return again_while_locked(lambda: run(
                "dpkg", "--force-not-root", "--root=" + root,
                "--log=" + os.path.join(root, "var", "log", "dpkg.log"), *args))
        return root, dpkg

    def test_depends_on_the_c_library(self):
        # Without libc6, dpkg refuses the package, and installs nothing of it.
        root, dpkg = self.private_dpkg(libc=False)
        refused = dpkg("-i", self.deb)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("depends on libc6", refused.stderr)
        self.assertIn(run("dpkg-query", "--admindir=" + os.path.join(root, "var/lib/dpkg"),
                          "-W", "-f=${Status}", "renstamp").stdout,
                      ["unpacked", "install ok unpacked", "install ok half-configured"])

    def test_install_use_and_remove(self):
        # Installed with dpkg into a root of the test's own, so that a renstamp the machine
        # has, or has not, changes nothing here, and the test changes nothing of the machine.
        root, dpkg = self.private_dpkg()
        installed = dpkg("-i", self.deb)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        usr = os.path.join(root, "usr")
        env = dict(os.environ, PATH=os.path.join(usr, "bin") + os.pathsep + os.environ["PATH"])
        env.pop("MANPATH", None)

        # Found as a shell finds it, its man page as man finds it from PATH.
        self.assertEqual(shutil.which("renstamp", path=env["PATH"]), os.path.join(usr, "bin/renstamp"))
        self.assertEqual(run("man", "-w", "renstamp", env=env).stdout.strip(),
                         os.path.join(usr, "share/man/man1/renstamp.1.gz"))
        # A new bash finds the completion the way bash-completion loads one on the first
        # TAB, with the root's data folder first among the system's (and none of the user's).
        self.check_completion(
            "export XDG_DATA_DIRS=%s BASH_COMPLETION_USER_DIR=%s\n"
            ". /usr/share/bash-completion/bash_completion\n_completion_loader renstamp"
            % (shlex.quote(os.path.join(usr, "share") + ":/usr/local/share:/usr/share"),
               shlex.quote(os.path.join(root, "none"))))
        with tempfile.TemporaryDirectory() as work:
            open(os.path.join(work, "notes.txt"), "w").close()
            today = datetime.datetime.now()
            done = run("renstamp", "notes.txt", "-ymd", cwd=work, env=env)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
            (name,) = os.listdir(work)
            self.assertRegex(name, r"^notes_\d{8}\.txt$")
            self.assertLessEqual(abs(int(name[6:14]) - int(today.strftime("%Y%m%d"))), 1)

        removed = dpkg("--remove", "renstamp")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        for path in INSTALLED_FILES:
            self.assertFalse(os.path.exists(root + path), path)
        self.assertIn(run("dpkg-query", "--admindir=" + os.path.join(root, "var/lib/dpkg"),
                          "-W", "-f=${Status}", "renstamp").stdout,
                      ["", "unknown ok not-installed", "deinstall ok not-installed"])


def tree(folder):
    """Every file and folder below folder, relative, folders ending in "/"."""
    found = []
    for directory, folders, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(directory, f), folder) + "/" for f in folders]
        found += [os.path.relpath(os.path.join(directory, f), folder) for f in files]
    return sorted(found)


# Uninstall cases: the steps in a new home, then all that must be left in it. Steps:
# ("dir", PATH) and ("file", PATH) make one there (parents too), "install" is the
# README's `cmake --install` into ~/.local, "uninstall" its scripts/uninstall.sh.
UNINSTALL_CASES = [
    ("nothing there before", ["install", "uninstall"], []),
    ("what was there stays, empty folders too",
     [("file", ".local/bin/other"), ("dir", ".local/share/man"),
      ("dir", ".local/share/nemo/actions"), "install", "uninstall"],
     [".local/", ".local/bin/", ".local/bin/other", ".local/share/", ".local/share/man/",
      ".local/share/nemo/", ".local/share/nemo/actions/"]),
    ("a folder the install made and something else filled",
     ["install", ("file", ".local/share/kio/servicemenus/mine.desktop"), "uninstall"],
     [".local/", ".local/share/", ".local/share/kio/", ".local/share/kio/servicemenus/",
      ".local/share/kio/servicemenus/mine.desktop"]),
    ("installed twice", ["install", "install", "uninstall"], []),
    ("uninstalled twice", ["install", "uninstall", "uninstall"], []),
    # After an uninstall, a folder of the same name made by something else is not renstamp's.
    ("made again by something else after an uninstall",
     ["install", "uninstall", ("dir", ".local/share/nemo/actions"), "install", "uninstall"],
     [".local/", ".local/share/", ".local/share/nemo/", ".local/share/nemo/actions/"]),
]


class LocalInstall(unittest.TestCase):
    """The README's install into ~/.local and its uninstall, from the .deb's build tree
    (scripts/package.sh deb makes it): the uninstall removes the files and the folders
    that the install made, once empty, and nothing else."""

    def test_uninstall_leaves_what_was_there(self):
        build = os.path.join(TOP, "build", "package-deb")
        self.assertTrue(os.path.isfile(os.path.join(build, "renstamp")),
                        "no renstamp in %s: scripts/package.sh deb builds it" % build)
        for label, steps, left in UNINSTALL_CASES:
            with self.subTest(label), tempfile.TemporaryDirectory() as home:
                for step in steps:
                    if step == "install":
                        done = run("cmake", "--install", build, "--strip", "--prefix",
                                   os.path.join(home, ".local"))
                        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                        self.assertNotIn("Warning", done.stderr)
                        with open(os.path.join(build, "install_manifest.txt")) as f:
                            installed = f.read().split("\n")
                        self.assertIn(os.path.join(home, ".local/bin/renstamp"), installed)
                        self.assertTrue(all(os.path.isfile(p) for p in filter(None, installed)))
                    elif step == "uninstall":
                        done = run(os.path.join(TOP, "scripts", "uninstall.sh"), build)
                        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    else:
                        kind, path = step
                        path = os.path.join(home, path)
                        os.makedirs(path if kind == "dir" else os.path.dirname(path), exist_ok=True)
                        if kind == "file":
                            open(path, "w").close()
                self.assertEqual(tree(home), left)

    def test_a_staged_install_is_not_uninstalled(self):
        # A DESTDIR install's manifest names the files where the package will put them:
        # the uninstall must not remove those.
        build = os.path.join(TOP, "build", "package-deb")
        with tempfile.TemporaryDirectory() as stage:
            done = run("cmake", "--install", build, "--prefix", "/usr",
                       env=dict(os.environ, DESTDIR=stage))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(os.path.join(build, "install_manifest.txt")) as f:
                self.assertIn("/usr/bin/renstamp", f.read().split("\n"))
            done = run(os.path.join(TOP, "scripts", "uninstall.sh"), build)
            self.assertEqual(done.returncode, 1)
            self.assertIn("staged under DESTDIR", done.stderr)
            self.assertTrue(os.path.isfile(os.path.join(stage, "usr/bin/renstamp")))


class WindowsZip(unittest.TestCase):
    def test_both_exes_and_readme(self):
        path = only("renstamp-*-windows.zip")
        with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as out:
            files = [n for n in z.namelist() if not n.endswith("/")]
            top = "renstamp-1.0.0-windows/"
            self.assertEqual(files, [top + "LICENSE.txt", top + "README.txt",
                                     top + "win32/renstamp-sendto.exe", top + "win32/renstamp.exe",
                                     top + "win64/renstamp-sendto.exe", top + "win64/renstamp.exe"])
            # One date on every entry: a zip holds local time to two seconds, here UTC.
            self.assertEqual(len({entry.date_time for entry in z.infolist()}), 1)
            z.extractall(out)
            with open(os.path.join(out, top, "README.txt"), "rb") as f:
                readme = f.read()
            self.assertIn(b"renstamp OldFileName [-Option]", readme)
            with open(os.path.join(TOP, "packaging", "README-windows.txt"), "rb") as original:
                self.assertEqual(readme, original.read().replace(b"\n", b"\r\n"))
            self.assertIn(top.rstrip("/").encode(), readme)  # the folder named as in the zip
            with open(os.path.join(out, top, "LICENSE.txt"), "rb") as f, \
                    open(os.path.join(TOP, "LICENSE"), "rb") as original:
                self.assertEqual(f.read(), original.read().replace(b"\n", b"\r\n"))
            for processor, folder in [("i686", "win32"), ("x86_64", "win64")]:
                for exe in ("renstamp.exe", "renstamp-sendto.exe"):
                    check = run(sys.executable, os.path.join(HERE, "exe_structure_test.py"),
                                os.path.join(out, top, folder, exe), processor, "1.0.0")
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


def path_without_mingw(folder):
    """A PATH of one folder, holding a link to every program that PATH finds except the
    mingw-w64 cross tools, as on a machine without them."""
    for directory in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(folder, name)
            if "mingw" not in name and not os.path.lexists(link):
                os.symlink(os.path.join(directory, name), link)
    return folder


def tree_copy(folder, moment):
    """A copy of this tree's files that git does not ignore, as they are now, each dated
    moment: another checkout of the same sources, made at another time."""
    names = run("git", "-C", TOP, "ls-files", "-z", "--cached", "--others",
                "--exclude-standard", check=True).stdout.split("\0")
    for name in filter(None, names):
        source = os.path.join(TOP, name)
        if os.path.isfile(source):
            os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
            shutil.copy(source, os.path.join(folder, name))
    for directory, _, files in os.walk(folder):
        for name in files:
            os.utime(os.path.join(directory, name), (moment, moment))
    return folder


class Reproducible(unittest.TestCase):
    """The same sources build the same packages: each package is built twice, from this
    tree and from a copy of it with other file dates, into two build directories, at two
    moments, under two umasks."""

    def package(self, what, top, folder, umask="022", env=None):
        """Runs scripts/package.sh of the tree top for what, into folder; gives the lines
        it printed."""
        done = run("bash", "-c", 'umask %s && exec "$@"' % umask, "bash",
                   os.path.join(top, "scripts", "package.sh"), what, folder,
                   env=dict(os.environ, **(env or {})), timeout=900)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout.splitlines()

    def build(self, what, top, folder, umask, env=None):
        """The name and bytes of the one package that what makes in a new folder."""
        printed = self.package(what, top, folder, umask, env)
        (package,) = glob.glob(os.path.join(folder, "packages", "*"))
        self.assertEqual(printed, [package])  # where it went, in full
        with open(package, "rb") as f:
            return os.path.basename(package), f.read()

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="renstamp-package-")
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def build_twice(self, what, path=None):
        """The package built from this tree (with PATH path if given), and from a copy
        of it dated 2001, its SOURCE_DATE_EPOCH given as the last commit's time."""
        first = self.scratch()
        one = self.build(what, TOP, first, "022", env={"PATH": path} if path else None)
        last_commit = run("git", "-C", TOP, "log", "-1", "--format=%ct", check=True).stdout.strip()
        copy = tree_copy(self.scratch(), 978307200)
        other = self.build(what, copy, self.scratch(), "077",
                           env={"SOURCE_DATE_EPOCH": last_commit})
        self.assertEqual(other[0], one[0])
        self.assertTrue(other[1] == one[1], "%s differs between the two builds" % one[0])
        return first

    def test_deb_twice_once_without_cross_compilers(self):
        bare = path_without_mingw(self.scratch())
        self.assertIsNone(shutil.which("x86_64-w64-mingw32-g++", path=bare))
        self.assertIsNone(shutil.which("i686-w64-mingw32-g++", path=bare))
        first = self.build_twice("deb", path=bare)
        # The .deb's build tree looked for no Windows compiler and no GoogleTest.
        self.assertEqual(sorted(os.listdir(first)), ["package-deb", "packages"])
        with open(os.path.join(first, "package-deb", "CMakeCache.txt")) as cache:
            self.assertNotIn("GTest", cache.read())

    def test_zip_twice(self):
        self.build_twice("zip")

    def test_each_form_leaves_what_the_other_made(self):
        # As README's Install runs them: the .deb, then the zip, then the .deb again.
        folder = self.scratch()
        made = {"deb": r"^renstamp_[\d.]+_\w+\.deb$", "zip": r"^renstamp-[\d.]+-windows\.zip$"}
        for step, kinds in [("deb", ["deb"]), ("zip", ["deb", "zip"]), ("deb", ["deb", "zip"])]:
            (printed,) = self.package(step, TOP, folder)  # the one it made, not the other
            self.assertRegex(os.path.relpath(printed, os.path.join(folder, "packages")), made[step])
            found = sorted(os.path.basename(p) for p in glob.glob(os.path.join(folder, "packages", "*")))
            self.assertEqual(len(found), len(kinds), "after %s: %s" % (step, found))
            for kind in kinds:
                self.assertTrue(any(re.match(made[kind], name) for name in found),
                                "after %s, no %s: %s" % (step, kind, found))


if __name__ == "__main__":
    unittest.main(verbosity=2)
