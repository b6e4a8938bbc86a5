"""Checks the packages that scripts/package.sh leaves in build/packages: the .deb's
contents and man page, installing and removing it (as root), and the Windows zip."""

import datetime
import glob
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
PACKAGES = os.path.join(HERE, "..", "build", "packages")


def only(pattern):
    found = glob.glob(os.path.join(PACKAGES, pattern))
    if len(found) != 1:
        raise unittest.SkipTest("expected one " + pattern + " in build/packages, found " + str(found))
    return found[0]


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


class DebianPackage(unittest.TestCase):
    def setUp(self):
        self.deb = only("renstamp_*.deb")

    def test_fields_and_files(self):
        fields = {f: run("dpkg-deb", "-f", self.deb, f).stdout.strip()
                  for f in ["Package", "Version", "Architecture", "Depends"]}
        arch = run("dpkg", "--print-architecture").stdout.strip()
        # A static binary depends on no other package.
        self.assertEqual(fields, {"Package": "renstamp", "Version": "1.0.0",
                                  "Architecture": arch, "Depends": ""})
        files = [line.split()[-1] for line in run("dpkg-deb", "-c", self.deb).stdout.splitlines()
                 if not line.startswith("d")]
        self.assertEqual(sorted(files), ["./usr/bin/renstamp", "./usr/share/man/man1/renstamp.1"])

    def test_binary_is_the_static_one(self):
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", self.deb, root, check=True)
            self.assertEqual(elf_structure_test.problems(os.path.join(root, "usr/bin/renstamp")), [])

    def test_man_page_renders_without_warnings(self):
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", self.deb, root, check=True)
            page = os.path.join(root, "usr/share/man/man1/renstamp.1")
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
        self.assertEqual(run("man", "-w", "renstamp").stdout.strip(), "/usr/share/man/man1/renstamp.1")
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
        self.assertFalse(os.path.exists("/usr/bin/renstamp"))
        self.assertFalse(os.path.exists("/usr/share/man/man1/renstamp.1"))
        self.assertIn(run("dpkg-query", "-W", "-f=${Status}", "renstamp").stdout,
                      ["", "unknown ok not-installed", "deinstall ok not-installed"])


class WindowsZip(unittest.TestCase):
    def test_both_exes_and_readme(self):
        path = only("renstamp-*-windows.zip")
        with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as out:
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            top = "renstamp-1.0.0-windows/"
            self.assertEqual(files, [top + "README.txt", top + "win32/renstamp.exe",
                                     top + "win64/renstamp.exe"])
            z.extractall(out)
            with open(os.path.join(out, top, "README.txt"), "rb") as f:
                readme = f.read()
            self.assertIn(b"renstamp OldFileName [-Option]", readme)
            for processor, folder in [("i686", "win32"), ("x86_64", "win64")]:
                check = run(sys.executable, os.path.join(HERE, "exe_structure_test.py"),
                            os.path.join(out, top, folder, "renstamp.exe"), processor)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
