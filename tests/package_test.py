"""Checks the packages that scripts/package.sh leaves in build/packages: the .deb's
contents, lintian's verdict, man page, copyright, changelog and bash completion,
installing and removing it (as root), and the Windows zip."""

import datetime
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import elf_structure_test

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..")
PACKAGES = os.path.join(TOP, "build", "packages")
LAYOUT_OPTIONS = ["-mdhm", "-ymdhm", "-ymd", "-d", "-MDHM", "-YMDHM", "-YMD", "-D"]
INSTALLED_FILES = [
    "/usr/bin/renstamp",
    "/usr/share/bash-completion/completions/renstamp",
    "/usr/share/doc/renstamp/changelog.gz",
    "/usr/share/doc/renstamp/copyright",
    "/usr/share/lintian/overrides/renstamp",
    "/usr/share/man/man1/renstamp.1.gz",
]


def only(pattern):
    found = glob.glob(os.path.join(PACKAGES, pattern))
    if len(found) != 1:
        raise unittest.SkipTest("expected one " + pattern + " in build/packages, found " + str(found))
    return found[0]


def run(*command, timeout=300, **kwargs):
    """Runs a command to its end, within timeout seconds, or fails naming it."""
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise AssertionError("no end within %d s: %s" % (timeout, " ".join(command))) from None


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
    (["renstamp", "notes.txt", "-ymd", ""], 3, []),  # renstamp ignores a third word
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
                            "Priority", "Maintainer"]}
        arch = run("dpkg", "--print-architecture").stdout.strip()
        # A static binary depends on no other package.
        self.assertRegex(fields.pop("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        self.assertEqual(fields, {"Package": "renstamp", "Version": "1.0.0",
                                  "Architecture": arch, "Depends": "", "Section": "utils",
                                  "Priority": "optional"})
        entries = [line.split() for line in run("dpkg-deb", "-c", self.deb).stdout.splitlines()]
        files = {e[-1][1:]: e[0] for e in entries if not e[0].startswith("d")}
        self.assertEqual(sorted(files), INSTALLED_FILES)
        modes = {"/usr/bin/renstamp": "-rwxr-xr-x"}
        for path, mode in files.items():
            self.assertEqual(mode, modes.get(path, "-rw-r--r--"), path)
        for entry in entries:
            self.assertEqual(entry[1], "root/root", entry[-1])
            if entry[0].startswith("d"):
                self.assertEqual(entry[0], "drwxr-xr-x", entry[-1])

    def test_lintian_finds_no_error_or_warning(self):
        lintian = shutil.which("lintian")
        self.assertIsNotNone(lintian, "lintian not found: scripts/install-test-deps.sh installs it")
        # Info tags are shown for the record. An override, shipped in the package, says
        # why its tag does not apply.
        verdict = run(lintian, "--fail-on", "error,warning", "--display-info", self.deb,
                      timeout=300)
        found = [line for line in verdict.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((verdict.returncode, found), (0, []), verdict.stdout + verdict.stderr)

    def test_copyright_is_machine_readable_and_holds_the_licence(self):
        with open(os.path.join(self.unpacked(), "usr/share/doc/renstamp/copyright")) as f:
            paragraphs = f.read().rstrip("\n").split("\n\n")
        self.assertEqual(paragraphs[0].splitlines()[0],
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertIn("Upstream-Name: renstamp", paragraphs[0].splitlines())
        self.assertEqual(paragraphs[1].splitlines(),
                         ["Files: *", "Copyright: 2026 the renstamp authors", "License: Expat"])
        # A stand-alone licence paragraph: its lines indented by one blank, " ." for an
        # empty one.
        first, *terms = paragraphs[2].splitlines()
        self.assertEqual(first, "License: Expat")
        self.assertTrue(all(line.startswith(" ") for line in terms), terms)
        self.assertEqual("\n".join("" if line == " ." else line[1:] for line in terms),
                         license_terms())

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

    def test_binary_is_the_static_one(self):
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", self.deb, root, check=True)
            self.assertEqual(elf_structure_test.problems(os.path.join(root, "usr/bin/renstamp")), [])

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
            text = run("man", "-l", page, env=dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="")).stdout
            for heading in ["SYNOPSIS", "OPTIONS", "EXIT STATUS", "DIAGNOSTICS", "NOTES", "EXAMPLES"]:
                self.assertIn(heading, text)

    def test_install_use_and_remove(self):
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        if run("dpkg-query", "-W", "-f=${Status}", "renstamp").stdout.endswith("installed"):
            self.skipTest("renstamp is already installed here; not touching it")
        installed = run("dpkg", "-i", self.deb)
        self.addCleanup(run, "dpkg", "--purge", "renstamp")
        self.assertEqual(installed.returncode, 0, installed.stderr)

        self.assertEqual(shutil.which("renstamp"), "/usr/bin/renstamp")
        self.assertEqual(run("man", "-w", "renstamp").stdout.strip(),
                         "/usr/share/man/man1/renstamp.1.gz")
        # A new bash finds the completion the way bash-completion loads one on the first TAB.
        self.check_completion(". /usr/share/bash-completion/bash_completion\n"
                              "_completion_loader renstamp")
        with tempfile.TemporaryDirectory() as work:
            open(os.path.join(work, "notes.txt"), "w").close()
            today = datetime.datetime.now()
            done = run("renstamp", "notes.txt", "-ymd", cwd=work)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
            (name,) = os.listdir(work)
            self.assertRegex(name, r"^notes_\d{8}\.txt$")
            self.assertLessEqual(abs(int(name[6:14]) - int(today.strftime("%Y%m%d"))), 1)

        removed = run("dpkg", "--remove", "renstamp")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        for path in INSTALLED_FILES:
            self.assertFalse(os.path.exists(path), path)
        self.assertIn(run("dpkg-query", "-W", "-f=${Status}", "renstamp").stdout,
                      ["", "unknown ok not-installed", "deinstall ok not-installed"])


class WindowsZip(unittest.TestCase):
    def test_both_exes_and_readme(self):
        path = only("renstamp-*-windows.zip")
        with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as out:
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            top = "renstamp-1.0.0-windows/"
            self.assertEqual(files, [top + "LICENSE.txt", top + "README.txt",
                                     top + "win32/renstamp.exe", top + "win64/renstamp.exe"])
            z.extractall(out)
            with open(os.path.join(out, top, "README.txt"), "rb") as f:
                readme = f.read()
            self.assertIn(b"renstamp OldFileName [-Option]", readme)
            self.assertNotIn(b"\n", readme.replace(b"\r\n", b""))  # old Notepad needs CR LF
            self.assertIn(top.rstrip("/").encode(), readme)  # the folder named as in the zip
            with open(os.path.join(out, top, "LICENSE.txt"), "rb") as f, \
                    open(os.path.join(TOP, "LICENSE"), "rb") as original:
                self.assertEqual(f.read(), original.read().replace(b"\n", b"\r\n"))
            for processor, folder in [("i686", "win32"), ("x86_64", "win64")]:
                check = run(sys.executable, os.path.join(HERE, "exe_structure_test.py"),
                            os.path.join(out, top, folder, "renstamp.exe"), processor)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
