"""Runs renstamp-sendto.exe, the Send To companion, under Wine in a prefix of its own: the
shortcuts it makes in the Send To folder, read back through the shell's own shortcut
object (tests/read_shortcut.cpp); the command line such a shortcut gives, with files
after it, renaming each through renstamp.exe beside the companion; the one message that
names each file refused and why; and the run that removes the shortcuts again. Message
boxes go to a file (RENSTAMP_SENDTO_MESSAGES), the remove question's answer comes from
RENSTAMP_SENDTO_ANSWER, so no run waits for a click.

    sendto_test.py --companion EXE --reader READ_SHORTCUT_EXE --launcher NO_WINDOW_LAUNCHER_EXE

renstamp.exe must be in the companion's folder.
"""

import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness

MDHM = harness.MDHM  # the stamp of the pinned clock
SHORTCUTS = [  # option, then the name in English and in Japanese
    ("-mdhm", "Add date and time (_MMDDhhmm)", "日付と時刻を付ける (_MMDDhhmm)"),
    ("-ymdhm", "Add date and time (_YYYYMMDDhhmm)", "日付と時刻を付ける (_YYYYMMDDhhmm)"),
    ("-ymd", "Add date only (_YYYYMMDD)", "日付を付ける (_YYYYMMDD)"),
    ("-d", "Add date with hyphens (_YYYY-MM-DD)", "日付を付ける・ハイフン区切り (_YYYY-MM-DD)"),
]
LANGUAGES = [("C.UTF-8", 1), ("ja_JP.UTF-8", 2)]  # the locale and its column above
LAUNCH_LIMIT = 300  # seconds the launcher gives the companion; the long selection takes most


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Companion(unittest.TestCase):
    def setUp(self):
        self.tool = harness.TOOL
        self.work = tempfile.mkdtemp(prefix="renstamp-sendto-", dir=self.tool.scratch)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        # The messages and the launcher's command lines, kept out of the folder of files.
        aside = tempfile.mkdtemp(prefix="renstamp-sendto-notes-", dir=self.tool.scratch)
        self.addCleanup(shutil.rmtree, aside, ignore_errors=True)
        self.messages = os.path.join(aside, "messages.txt")
        self.typed = os.path.join(aside, "line.txt")

    # Runs and what they leave.

    def run_exe(self, exe, args, lang="C.UTF-8", answer=None, errors=False, env=None):
        """Runs a Windows exe under the prefix's loader with the clock pinned, messages to
        the test file; gives its result. Standard error must stay empty unless errors."""
        env = dict(env or {}, LANG=lang, LC_ALL=lang,
                   RENSTAMP_SENDTO_MESSAGES=windows_path(self.messages))
        if answer:
            env["RENSTAMP_SENDTO_ANSWER"] = answer
        command, run_env = self.tool.command(args, env=env, binary=exe)
        result = self.tool.execute(command, run_env, self.work)
        if not errors:
            self.assertEqual(result.err, b"", command)
        return result

    def run_companion(self, companion=None, **how):
        return self.run_exe(companion or COMPANION, [], **how)

    def launch(self, line, **how):
        """Starts the companion through a launcher with exactly this command line (UTF-16),
        as Explorer starts a Send To shortcut's target."""
        if self.tool.route is not None and self.tool.route.name == "emulator":
            self.skipTest("under the emulator a 32-bit process cannot start another")
        with open(self.typed, "wb") as f:
            f.write(line.encode("utf-16-le"))
        return self.run_exe(LAUNCHER, [str(LAUNCH_LIMIT), "@" + windows_path(self.typed)], **how)

    def take_messages(self):
        """The messages shown since the last call, each as its text."""
        if not os.path.exists(self.messages):
            return []
        with open(self.messages, "rb") as f:
            text = f.read().decode("utf-8")
        os.remove(self.messages)
        self.assertTrue(text.endswith("\f\n"), text)
        return text[:-2].split("\f\n")

    def read_shortcuts(self, *paths):
        """The Send To folder as the shell gives it, and each shortcut file's (target,
        arguments) as the shell reads them back."""
        out = self.run_exe(READER, [windows_path(p) for p in paths]).out.decode("utf-8")
        lines = [line.split("\t") for line in out.splitlines()]
        self.assertEqual(lines[0][0], "folder", out)
        folder = lines[0][1]
        self.assertTrue(folder.startswith("C:\\"), folder)
        unix = os.path.join(self.tool.prefix, "drive_c", *folder[3:].split("\\"))
        self.assertEqual([line[0] for line in lines[1:]], ["shortcut"] * len(paths), out)
        return unix, [tuple(line[1:]) for line in lines[1:]]

    def send_to_folder(self):
        return self.read_shortcuts()[0]

    @staticmethod
    def contents(folder):
        """Every file of a folder (not below it) with its bytes."""
        found = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
        return found

    def make(self, relative, content=b"x"):
        path = os.path.join(self.work, relative)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def listing(self):
        return sorted(os.listdir(self.work))

    def set_up_shortcuts(self, companion=None, lang="C.UTF-8"):
        """Runs the companion alone; gives the Send To folder and its shortcuts' paths."""
        self.run_companion(companion, lang=lang)
        self.assertEqual(len(self.take_messages()), 1)
        folder = self.send_to_folder()
        column = dict(LANGUAGES)[lang]
        return folder, [os.path.join(folder, row[column] + ".lnk") for row in SHORTCUTS]

    def remove_shortcuts(self, companion=None, lang="C.UTF-8"):
        self.run_companion(companion, lang=lang, answer="yes")
        self.take_messages()

    # The cases.

    def test_sets_up_send_to_and_removes_it_again(self):
        folder = self.send_to_folder()
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Mail recipient.MAPIMail"), "wb") as f:
            f.write(b"the user's own")
        before = self.contents(folder)
        for lang, column in LANGUAGES:
            with self.subTest(lang=lang):
                self.run_companion(lang=lang)
                names = [row[column] for row in SHORTCUTS]
                [made] = self.take_messages()
                for name in names:
                    self.assertIn(name, made)
                self.assertIn("renstamp-sendto.exe", made)  # how to remove them, how to mend
                paths = [os.path.join(folder, name + ".lnk") for name in names]
                self.assertEqual(sorted(self.contents(folder)),
                                 sorted(list(before) + [name + ".lnk" for name in names]))
                _, read = self.read_shortcuts(*paths)
                self.assertEqual(read, [(windows_path(COMPANION), row[0]) for row in SHORTCUTS])
                made_bytes = self.contents(folder)

                # Run again: asked whether to remove them; No keeps them as they were.
                self.run_companion(lang=lang, answer="no")
                [question] = self.take_messages()
                for name in names:
                    self.assertIn(name, question)
                self.assertEqual(self.contents(folder), made_bytes)

                # Yes removes them, and nothing else.
                self.run_companion(lang=lang, answer="yes")
                self.assertEqual(len(self.take_messages()), 2)  # the question, then what was done
                self.assertEqual(self.contents(folder), before)

    def test_shortcut_renames_each_file_and_names_the_one_refused(self):
        folder, paths = self.set_up_shortcuts()
        self.addCleanup(self.remove_shortcuts)
        [(target, option)] = self.read_shortcuts(paths[0])[1]
        self.assertEqual(option, "-mdhm")
        os.mkdir(os.path.join(self.work, "My Folder"))
        spaced = self.make("日本 語.txt", b"spaced")
        refused = self.make("c.txt", b"refused")
        self.make("c_%s.txt" % MDHM, b"already there")
        # Explorer quotes each path; a folder may end in a backslash, which must not
        # escape the quote after it.
        files = [windows_path(spaced), windows_path(self.work) + "\\My Folder\\",
                 windows_path(refused)]
        self.launch('"%s" %s %s' % (target, option, " ".join('"%s"' % f for f in files)))
        self.assertEqual(self.listing(), sorted(
            ["My Folder_" + MDHM, "c.txt", "c_%s.txt" % MDHM, "日本 語_%s.txt" % MDHM]))
        with open(os.path.join(self.work, "日本 語_%s.txt" % MDHM), "rb") as f:
            self.assertEqual(f.read(), b"spaced")
        with open(os.path.join(self.work, "c_%s.txt" % MDHM), "rb") as f:
            self.assertEqual(f.read(), b"already there")
        # One line for the file: its name once, then renstamp's own reason for it.
        own = self.run_exe(RENSTAMP, ["\\\\?\\" + windows_path(refused), "-mdhm"], errors=True)
        self.assertEqual(own.out, b"")
        self.assertEqual(own.status, 1)
        line = own.err.decode("utf-8").rstrip("\r\n")
        self.assertTrue(line.startswith("renstamp: rename "), line)
        reason = line.rsplit(": ", 1)[1]
        [message] = self.take_messages()
        [shown] = [l for l in message.split("\n") if l.endswith("\\c.txt: " + reason)]
        name = shown[:-len(": " + reason)]
        # A long path may lose its start, never its end; it shows once.
        self.assertTrue(windows_path(refused).endswith(name.lstrip("\u2026")), shown)
        self.assertEqual(message.count(os.path.basename(refused)), 1, message)
        self.assertNotIn(windows_path(spaced), message)
        self.assertNotIn("My Folder", message)

    def test_what_each_command_line_renames(self):
        rows = [
            # Dropped on the companion: the first argument is no layout, so the default.
            ("", ["a.txt", "b c.txt"], ["a_%s.txt" % MDHM, "b c_%s.txt" % MDHM], 0),
            ("-ymd", ["a.txt"], ["a_20240305.txt"], 0),
            ("-YMDHM", ["a.txt"], ["a_202403050907.txt"], 0),
            # A layout and nothing to rename: a message says how to send files.
            ("-d", [], [], 1),
            # Files in the order given: the second of two with one new name is refused.
            ("-d", ["a.txt", "a.txt"], ["a_2024-03-05.txt"], 1),
        ]
        for option, files, renamed, messages in rows:
            with self.subTest(option=option, files=files):
                for name in set(files):
                    self.make(name)
                line = '"%s" %s %s' % (windows_path(COMPANION), option,
                                       " ".join('"%s"' % windows_path(os.path.join(self.work, f))
                                                for f in files))
                self.launch(line)
                self.assertEqual(self.listing(), sorted(renamed))
                self.assertEqual(len(self.take_messages()), messages)
                for name in renamed:
                    os.remove(os.path.join(self.work, name))

    def test_selection_up_to_the_longest_command_line(self):
        # Paths past MAX_PATH, as many as a command line of 32,767 units holds: each run
        # of renstamp takes a Wine process start, so long paths rather than many files.
        deep = os.path.join(self.work, *["d" * 100] * 4)
        os.makedirs(deep)
        prefix = '"%s" -ymd' % windows_path(COMPANION)
        names = []
        while True:
            name = "%03d_%s.txt" % (len(names), "n" * 90)
            quoted = ' "%s"' % windows_path(os.path.join(deep, name))
            if len(prefix) + len(quoted) > 32766:
                break
            prefix += quoted
            names.append(name)
        for name in names:
            with open(os.path.join(deep, name), "wb") as f:
                f.write(name.encode())
        self.assertGreater(len(prefix), 32000)
        self.launch(prefix)
        self.assertEqual(self.take_messages(), [])
        renamed = sorted(name[:-4] + "_20240305.txt" for name in names)
        self.assertEqual(sorted(os.listdir(deep)), renamed)
        for name in names:
            with open(os.path.join(deep, name[:-4] + "_20240305.txt"), "rb") as f:
                self.assertEqual(f.read(), name.encode())

    def test_moved_folder_mended_by_a_run_from_there(self):
        folder, paths = self.set_up_shortcuts()
        moved = os.path.join(self.work, "moved")
        os.mkdir(moved)
        for exe in (COMPANION, RENSTAMP):
            shutil.copy2(exe, moved)
        companion = os.path.join(moved, os.path.basename(COMPANION))
        self.addCleanup(self.remove_shortcuts, companion)
        # The shortcuts start the old place: this run makes them start the new one.
        self.run_companion(companion)
        [made] = self.take_messages()
        self.assertTrue(made.startswith("These shortcuts are now in your Send To menu"), made)
        _, read = self.read_shortcuts(*paths)
        self.assertEqual(read, [(windows_path(companion), row[0]) for row in SHORTCUTS])

    def test_only_the_entry_sent_is_renamed(self):
        rows = [
            # A script's relative names: each is a file, made absolute, sent before the
            # layout; a file named like a layout is never taken for one.
            ("relative, a layout-named file beside", ["a.txt", "-mdhm"], None, ["a.txt", "-ymd"],
             ["-mdhm", "a_%s.txt" % MDHM], ["-ymd"]),
            ("relative, the layout-named file sent", ["a.txt", "-ymd"], None, ["a.txt", "-ymd"],
             ["-ymd_%s" % MDHM, "a_%s.txt" % MDHM], []),
            # Windows drops a last dot or space of a name, and so would name the twin.
            ("trailing dot", ["dot.txt.", "dot.txt"], "-ymd", ["dot.txt."],
             ["dot.txt", "dot.txt_20240305."], []),
            ("trailing space", ["sp.txt ", "sp.txt"], "-ymd", ["sp.txt "],
             ["sp.txt", "sp_20240305.txt "], []),
            # An empty argument is named as such, and those after it are still renamed.
            ("empty argument", ["a.txt", "b.txt"], "-ymd", ["a.txt", "", "b.txt"],
             ["a_20240305.txt", "b_20240305.txt"], ['""']),
        ]
        for case, present, option, sent, after, refused in rows:
            with self.subTest(case):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                for name in present:
                    self.make(name, name.encode())
                if case.startswith("relative"):
                    if self.tool.route is not None and self.tool.route.name == "emulator":
                        self.skipTest("under the emulator a 32-bit process cannot start another")
                    result = self.run_exe(COMPANION, sent)  # in the folder of the files
                else:
                    line = '"%s" %s %s' % (windows_path(COMPANION), option, " ".join(
                        '"%s"' % (windows_path(os.path.join(self.work, f)) if f else "")
                        for f in sent))
                    result = self.launch(line)
                self.assertEqual(self.listing(), sorted(after))
                # Each entry kept its content: the twin beside is the one left as it was.
                for name in present:
                    if name in after:
                        with open(os.path.join(self.work, name), "rb") as f:
                            self.assertEqual(f.read(), name.encode())
                messages = self.take_messages()
                self.assertEqual(result.status, 1 if refused else 0, messages)
                if refused:
                    [message] = messages
                    lines = message.rstrip("\n").split("\n")[2:]
                    self.assertEqual([l.split(": ")[0] for l in lines], refused, message)
                else:
                    self.assertEqual(messages, [])

    def make_user_shortcut(self, path):
        made = self.run_exe(READER, ["--make", windows_path(path), "C:\\windows\\notepad.exe",
                                     "/p"])
        self.assertEqual(made.status, 0, made.out)

    def test_a_users_own_shortcut_under_each_name_is_kept(self):
        folder = self.send_to_folder()
        os.makedirs(folder, exist_ok=True)
        for row in range(len(SHORTCUTS)):
            for kind in ("shortcut", "plain file"):
                with self.subTest(name=SHORTCUTS[row][1], kind=kind):
                    own = os.path.join(folder, SHORTCUTS[row][1] + ".lnk")
                    if kind == "shortcut":
                        self.make_user_shortcut(own)
                    else:
                        with open(own, "wb") as f:
                            f.write(b"not a shortcut")
                    before = self.contents(folder)
                    self.assertEqual(self.run_companion().status, 0)
                    [made] = self.take_messages()
                    self.assertIn("taken by shortcuts of your own", made)
                    kept = made.split("taken by shortcuts of your own")[1]
                    self.assertIn(SHORTCUTS[row][1], kept.split("\n\n")[0])
                    self.assertEqual(self.contents(folder)[SHORTCUTS[row][1] + ".lnk"],
                                     before[SHORTCUTS[row][1] + ".lnk"])
                    others = [os.path.join(folder, r[1] + ".lnk")
                              for i, r in enumerate(SHORTCUTS) if i != row]
                    _, read = self.read_shortcuts(*others)
                    self.assertEqual(read, [(windows_path(COMPANION), r[0])
                                            for i, r in enumerate(SHORTCUTS) if i != row])
                    # The next run offers removal, and Yes removes the companion's alone.
                    self.assertEqual(self.run_companion(answer="yes").status, 0)
                    self.assertEqual(len(self.take_messages()), 2)
                    self.assertEqual(self.contents(folder), before)
                    os.remove(own)

    def test_another_copys_shortcuts_replaced_and_named(self):
        other = os.path.join(self.work, "other copy")
        os.mkdir(other)
        for exe in (COMPANION, RENSTAMP):
            shutil.copy2(exe, other)
        copy = os.path.join(other, os.path.basename(COMPANION))
        folder, japanese = self.set_up_shortcuts(copy, lang="ja_JP.UTF-8")
        self.addCleanup(self.remove_shortcuts)
        self.assertEqual(self.run_companion().status, 0)
        [made] = self.take_messages()
        replaced = made.split("were replaced by the ones above:")[1].split("\n\n")[0]
        for row in SHORTCUTS:
            self.assertIn("%s (it started %s)" % (row[2], windows_path(copy)), replaced)
        self.assertEqual(sorted(n for n in os.listdir(folder) if n.endswith(".lnk")),
                         sorted(row[1] + ".lnk" for row in SHORTCUTS))

    def test_from_a_folder_too_deep_for_a_shortcut_none_is_made(self):
        folder = self.send_to_folder()
        os.makedirs(folder, exist_ok=True)
        before = self.contents(folder)
        # 296 characters of folder as Windows writes it, as in a user's deep tree.
        deep = os.path.join(self.work, "d" * 100, "e" * 100)
        deep += "f" * (296 - len(windows_path(deep)))
        os.makedirs(deep)
        self.assertEqual(len(windows_path(deep)), 296)
        for exe in (COMPANION, RENSTAMP):
            shutil.copy2(exe, deep)
        result = self.run_companion(os.path.join(deep, os.path.basename(COMPANION)))
        [message] = self.take_messages()
        self.assertEqual(result.status, 1, message)
        self.assertIn("too deep for a shortcut", message)
        self.assertEqual(self.contents(folder), before)

    def test_a_failed_set_up_says_why_and_fails(self):
        folder = self.send_to_folder()
        key = r"HKLM\Software\Classes\CLSID\{00021401-0000-0000-C000-000000000046}"
        rows = [
            # The Send To folder is a file: nothing can be saved in it.
            ("folder cannot be written", "Path not found"),
            # The shell's shortcut object is not registered.
            ("class not registered", "Class not registered"),
        ]
        for case, words in rows:
            with self.subTest(case):
                if case.startswith("folder"):
                    shutil.rmtree(folder, ignore_errors=True)
                    with open(folder, "wb") as f:
                        f.write(b"not a folder")
                    undo = lambda: os.remove(folder)
                else:
                    # Both registry views: a 32-bit process reads the 32-bit one.
                    views = []
                    for view in ("/reg:64", "/reg:32"):
                        exported = os.path.join(self.tool.scratch, "class%s.reg" % view[-2:])
                        if self.wine_reg("export", key, windows_path(exported), "/y", view,
                                         check=False) == 0:
                            self.wine_reg("delete", key, "/f", view)
                            views.append((view, exported))
                    self.assertTrue(views)
                    undo = lambda: [self.wine_reg("import", windows_path(exported), view)
                                    for view, exported in views]
                try:
                    result = self.run_companion()
                finally:
                    undo()
                    # Whatever a wrong run made goes, so that the next case starts clean.
                    for name in os.listdir(folder) if os.path.isdir(folder) else []:
                        if name.endswith(".lnk"):
                            os.remove(os.path.join(folder, name))
                [message] = self.take_messages()
                self.assertEqual(result.status, 1, message)
                self.assertIn("could not be made", message)
                self.assertIn(words, message)
                self.assertNotRegex(message, r"error (0x)?[0-9A-F]+")

    def wine_reg(self, *args, check=True):
        loader = harness.WINE_LOADERS["x86_64"][0]
        return subprocess.run([loader, "reg", *args], env=self.tool.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=check,
                              timeout=harness.RUN_LIMIT).returncode

    # The real message box for many failures, on an X screen of a known size (Xvfb), its
    # place and size read from the window itself.

    FAILURES = 50
    WAIT = 120  # seconds for the box to show, and for the companion to end after OK

    def start_screen(self, width, height):
        """An Xvfb screen, and Wine started afresh on it; gives the DISPLAY value."""
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0",
                                 "%dx%dx24" % (width, height), "-nolisten", "tcp"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(xvfb.stdout.close)
        self.addCleanup(xvfb.wait, timeout=30)
        self.addCleanup(xvfb.terminate)
        self.addCleanup(self.restart_wine)  # later cases run without the screen
        ready, _, _ = select.select([xvfb.stdout], [], [], 30)
        if not ready:
            raise AssertionError("Xvfb gave no display within 30 s")
        display = ":" + xvfb.stdout.readline().decode().strip()
        self.restart_wine()
        return display

    def restart_wine(self):
        subprocess.run([self.tool.wineserver, "-k"], env=self.tool.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=harness.RUN_LIMIT)

    def x(self, display, *command):
        return subprocess.run(command, env=dict(os.environ, DISPLAY=display), check=True,
                              capture_output=True, timeout=self.WAIT).stdout.decode()

    def test_the_box_for_many_failures_fits_the_screen(self):
        if self.tool.route is not None and self.tool.route.name == "emulator":
            self.skipTest("under the emulator a 32-bit process cannot start another")
        # Names that do not exist, long as paths in a user's folders are.
        missing = [windows_path(os.path.join(self.work, "%02d_%s.txt" % (n, "m" * 60)))
                   for n in range(self.FAILURES)]
        line = '"%s" -ymd %s' % (windows_path(COMPANION), " ".join('"%s"' % m for m in missing))
        for width, height in [(1280, 1024), (800, 600)]:
            with self.subTest(screen="%dx%d" % (width, height)):
                display = self.start_screen(width, height)
                # The text, as the box on this screen gets it.
                result = self.launch(line, env={"DISPLAY": display})
                self.assertEqual(result.status, 1)
                [message] = self.take_messages()
                lines = message.split("\n")
                self.assertEqual(lines[:2], ["These were not renamed:", ""])
                more = 0
                if lines[-1].startswith("and "):
                    more = int(lines.pop()[len("and "):-len(" more")])
                listed = lines[2:]
                self.assertEqual(len(listed) + more, self.FAILURES, message)
                for n, shown in enumerate(listed):
                    # Each on one line: the name once (shortened at its start if it must be),
                    # then renstamp's reason, which names no path.
                    name, reason = shown.split(": ", 1)
                    self.assertTrue(missing[n].endswith(name.lstrip("\u2026")), shown)
                    self.assertNotIn("%02d_" % n, reason)
                if height < 1000:
                    self.assertGreater(more, 0, message)

                # The box itself.
                command, env = self.tool.command(
                    [str(LAUNCH_LIMIT), "@" + windows_path(self.typed)], binary=LAUNCHER,
                    env={"DISPLAY": display})
                with open(self.typed, "wb") as f:
                    f.write(line.encode("utf-16-le"))
                run = subprocess.Popen(command, env=env, cwd=self.work, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    window = self.x(display, "xdotool", "search", "--sync", "--onlyvisible",
                                    "--name", "^renstamp$").split()[0]
                    info = self.x(display, "xwininfo", "-id", window)
                    geometry = {key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
                                for key in ("Absolute upper-left X", "Absolute upper-left Y",
                                            "Width", "Height")}
                    left, top = geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]
                    print("%dx%d screen: the box is %dx%d at %d,%d, listing %d and %d more" % (
                        width, height, geometry["Width"], geometry["Height"], left, top,
                        len(listed), more))
                    self.assertGreaterEqual(left, 0, info)
                    self.assertGreaterEqual(top, 0, info)
                    self.assertLessEqual(left + geometry["Width"], width, info)
                    self.assertLessEqual(top + geometry["Height"], height, info)
                    self.assertGreater(geometry["Height"], 14 * min(len(listed), 20), info)
                    self.x(display, "xdotool", "key", "--window", window, "Return")
                    self.assertEqual(run.wait(timeout=self.WAIT), 1)
                finally:
                    if run.poll() is None:
                        run.kill()
                        run.wait()
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))


def register_shortcut_class_for_32bit(tool):
    """Under the emulator the prefix is made by the 64-bit loader, which registers the
    shell's classes for 64-bit processes only (their 32-bit registration runs 32-bit
    programs, which cannot start there). The shortcut class is registered for 32-bit
    processes here, as the 32-bit set-up registers it."""
    key = r"HKLM\Software\Classes\CLSID\{00021401-0000-0000-C000-000000000046}\InprocServer32"
    for value in (["/ve", "/d", "shell32.dll"], ["/v", "ThreadingModel", "/d", "Apartment"]):
        loader = harness.WINE_LOADERS["x86_64"][0]
        subprocess.run([loader, "reg", "add", key, *value, "/f", "/reg:32"],
                       env=tool.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=harness.RUN_LIMIT)


def main():
    global COMPANION, READER, LAUNCHER, RENSTAMP
    parser = argparse.ArgumentParser()
    parser.add_argument("--companion", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--launcher", required=True)
    options, rest = parser.parse_known_args()
    COMPANION = os.path.abspath(options.companion)
    READER, LAUNCHER = os.path.abspath(options.reader), os.path.abspath(options.launcher)
    RENSTAMP = os.path.join(os.path.dirname(COMPANION), "renstamp.exe")
    if not os.path.exists(RENSTAMP):
        sys.exit("no renstamp.exe beside " + COMPANION)
    harness.RUN_LIMIT = LAUNCH_LIMIT + 60  # the launcher's own bound ends a run first
    harness.TOOL = harness.Tool(RENSTAMP, wine=True)
    if harness.TOOL.route is not None and harness.TOOL.route.name == "emulator":
        register_shortcut_class_for_32bit(harness.TOOL)
    try:
        program = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False,
                                verbosity=2)
    finally:
        harness.TOOL.stop()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
