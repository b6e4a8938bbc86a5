"""End-to-end tests: the built renstamp renaming real entries in scratch directories."""

import errno
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import MDHM, ToolTest  # noqa: E402

OPTION_ERROR = "not one of -mdhm -ymdhm -ymd -d -MDHM -YMDHM -YMD -D"


def on_wine():
    return harness.TOOL.wine


def windows_path(path):
    """An absolute path as the program takes it: under Wine, on drive Z: with backslashes."""
    return "Z:" + path.replace("/", "\\") if on_wine() else path


class RenameRoad(ToolTest):
    def test_each_option_gives_its_layout(self):
        # (arguments, the entry they name, its new name)
        rows = [
            (["report.txt"], "report.txt", "report_03050907.txt"),
            (["report.txt", ""], "report.txt", "report_03050907.txt"),  # empty: no option
            (["report.txt", "-mdhm"], "report.txt", "report_03050907.txt"),
            (["report.txt", "-MDHM"], "report.txt", "report_03050907.txt"),
            (["report.txt", "-ymdhm"], "report.txt", "report_202403050907.txt"),
            (["report.txt", "-YMDHM"], "report.txt", "report_202403050907.txt"),
            (["report.txt", "-ymd"], "report.txt", "report_20240305.txt"),
            (["report.txt", "-YMD"], "report.txt", "report_20240305.txt"),
            (["report.txt", "-d"], "report.txt", "report_2024-03-05.txt"),
            (["report.txt", "-D"], "report.txt", "report_2024-03-05.txt"),
            (["report.txt", "-ymd", ""], "report.txt", "report_20240305.txt"),  # empty: no third
            # The layout first, as a shortcut with the layout as its argument sends a file.
            (["-ymd", "report.txt"], "report.txt", "report_20240305.txt"),
            (["-D", "report.txt"], "report.txt", "report_2024-03-05.txt"),
            (["-ymdhm", "report.txt", ""], "report.txt", "report_202403050907.txt"),
            (["-mdhm", "-x"], "-x", "-x_03050907"),
            # A layout alone, or before another layout or an empty argument, is the entry.
            (["-d"], "-d", "-d_03050907"),
            (["-d", "-ymd"], "-d", "-d_20240305"),
            (["-ymd", ""], "-ymd", "-ymd_03050907"),
        ]
        for args, entry, expected in rows:
            with self.subTest(args=args):
                self.make_file(entry, b"the entry")
                self.assert_renamed(self.run_tool(*args))
                self.assertEqual(self.listing(), [expected])
                self.assertEqual(self.read(expected), b"the entry")
                os.remove(self.path(expected))

    def test_stamp_goes_between_base_name_and_extension(self):
        # (name, new name, whether only POSIX has such a name)
        rows = [
            (".profile", "_03050907.profile", False),
            ("README", "README_03050907", False),
            ("archive.tar.gz", "archive.tar_03050907.gz", False),
            # A Windows shell leaves * and ? to the program, and no Windows name holds
            # them; a POSIX shell expands patterns, and a name may hold either.
            ("*.log", "*_03050907.log", True),
            ("what?", "what?_03050907", True),
            # On POSIX backslash and colon are bytes of one name in the working directory:
            # the new name stays beside it, and a backslash that ends a name is kept, never
            # dropped as a separator would be.
            ("C:\\Data\\report.txt", "C:\\Data\\report_03050907.txt", True),
            ("a\\", "a\\_03050907", True),
            ("report.txt\\", "report.txt\\_03050907", True),
        ]
        for name, expected, posix_only in rows:
            if posix_only and on_wine():
                continue
            with self.subTest(name=name):
                self.make_file(name, b"x")
                self.assert_renamed(self.run_tool(name))
                self.assertEqual(self.listing(), [expected])
                os.remove(self.path(expected))

    def test_entry_is_renamed_inside_its_own_directory(self):
        # Started from a directory holding an entry of the same name, which stays untouched.
        self.make_file("report.txt", b"the one in the working directory")
        elsewhere = self.make_file(os.path.join("data", "report.txt"), b"the one in data")
        absolute = windows_path(elsewhere)
        rows = [absolute, "data/report.txt"]
        if on_wine():
            rows.append("data\\report.txt")
        for argument in rows:
            with self.subTest(argument=argument):
                self.assert_renamed(self.run_tool(argument))
                self.assertEqual(self.listing("data"), ["report_03050907.txt"])
                self.assertEqual(self.listing(), ["data", "report.txt"])
                self.assertEqual(self.read("data/report_03050907.txt"), b"the one in data")
                os.rename(self.path("data/report_03050907.txt"), elsewhere)

    def test_relative_argument_from_a_nested_working_directory(self):
        self.make_file("a/b/f.txt", b"f")
        os.makedirs(self.path("a/c"))
        self.assert_renamed(self.run_tool("../b/f.txt", cwd=self.path("a/c")))
        self.assertEqual(self.listing("a/b"), ["f_03050907.txt"])
        self.assertEqual(self.listing("a/c"), [])

    def test_directory_is_renamed_like_a_file(self):
        self.make_file("build.old/inside.txt", b"kept")
        self.assert_renamed(self.run_tool("build.old", "-ymd"))
        self.assertEqual(self.listing(), ["build_20240305.old"])
        self.assertEqual(self.read("build_20240305.old/inside.txt"), b"kept")

    def test_real_clock_when_not_pinned(self):
        import datetime

        self.make_file("now.txt")
        before = datetime.datetime.now(datetime.timezone.utc)  # the tool runs with TZ=UTC
        self.assert_renamed(self.run_tool("now.txt", "-ymdhm", clock=None))
        after = datetime.datetime.now(datetime.timezone.utc)
        (name,) = self.listing()
        stamp = re.fullmatch(r"now_(\d{12})\.txt", name)
        self.assertIsNotNone(stamp, name)
        moments = {before.strftime("%Y%m%d%H%M"), after.strftime("%Y%m%d%H%M")}
        self.assertIn(stamp.group(1), moments)


class Refusals(ToolTest):
    def test_option_outside_the_table_renames_nothing(self):
        self.make_file("report.txt")
        for option in ["-x", "-Ymd", "-mdHM", "--d", "-Mdhm", "-ymdHM", "-y", "--mdhm"]:
            with self.subTest(option=option):
                result = self.run_tool("report.txt", option)
                self.assert_one_error_line(result, 2, "renstamp: option " + option + ": " + OPTION_ERROR)
                self.assertEqual(self.listing(), ["report.txt"])

    def test_missing_entry_is_reported(self):
        self.make_file("other.txt")
        result = self.run_tool("nothere.txt")
        self.assert_refused(result, "rename nothere.txt to nothere_" + MDHM + ".txt")
        self.assertEqual(self.listing(), ["other.txt"])

    def test_clock_outside_the_calendar_is_reported(self):
        if on_wine():
            self.skipTest("Windows' local time has no failure")
        self.make_file("report.txt")
        rows = [(2 ** 62, False),                                # past any year the C library holds
                (10 ** 13, False),                               # the year 318857: past 65535
                (harness.epoch_seconds("9999-12-31 23:59:00"), True)]
        for seconds, renamed in rows:
            with self.subTest(seconds=seconds):
                result = self.run_tool("report.txt", "-ymd", clock=seconds)
                if renamed:
                    self.assert_renamed(result)
                    self.assertEqual(self.listing(), ["report_99991231.txt"])
                else:
                    self.assert_one_error_line(result, 1, "renstamp: read the local clock: "
                                               + os.strerror(errno.EOVERFLOW))
                    self.assertEqual(self.listing(), ["report.txt"])

    def test_taken_new_name_is_never_replaced(self):
        for taken_by_dir in (False, True):
            with self.subTest(taken_by_directory=taken_by_dir):
                self.make_file("report.txt", b"new report")
                if taken_by_dir:
                    self.make_file("report_03050907.txt/inside", b"inside")
                else:
                    self.make_file("report_03050907.txt", b"renamed a minute ago")
                result = self.run_tool("report.txt")
                self.assert_refused(result, "rename report.txt to report_03050907.txt")
                self.assertEqual(self.listing(), ["report.txt", "report_03050907.txt"])
                self.assertEqual(self.read("report.txt"), b"new report")
                if taken_by_dir:
                    self.assertEqual(self.read("report_03050907.txt/inside"), b"inside")
                    os.remove(self.path("report_03050907.txt/inside"))
                    os.rmdir(self.path("report_03050907.txt"))
                else:
                    self.assertEqual(self.read("report_03050907.txt"), b"renamed a minute ago")
                    os.remove(self.path("report_03050907.txt"))

    def test_entries_the_system_refuses(self):
        self.make_file("dir/f")
        rows = [("nothere/", "nothere_" + MDHM)]  # a separator after it names no other entry
        if not on_wine():
            rows += [(".", "_" + MDHM + "."), ("..", "._" + MDHM + "."),
                     ("dir/..", "dir/._" + MDHM + "."), ("./", "_" + MDHM + ".")]
        for argument, target in rows:
            with self.subTest(argument=argument):
                self.assert_refused(self.run_tool(argument), "rename " + argument + " to " + target)
                self.assertEqual(self.listing(), ["dir"])
                self.assertEqual(self.listing("dir"), ["f"])


class OneEntryPerRun(ToolTest):
    """Several files dropped on the exe, sent along with Send To, or matched by a shell
    pattern arrive as more arguments: the second stands where the option goes, or after
    the entry where a layout comes first; a third is refused in either order."""

    def test_second_entry_renames_nothing(self):
        self.make_file("a.txt")
        second = self.make_file("b.txt")
        absolute = windows_path(second)
        not_an_option = "not an option; one entry is renamed per run"
        # (arguments, the one shown, the reason)
        rows = [(["a.txt", argument], argument, not_an_option)
                # Bytes below "-" begin no option either.
                for argument in ["b.txt", absolute, "ymd", "+x", "(1).txt", "#1", ",a"]]
        # A third argument, after the entry and a layout in either order.
        rows += [(["-ymd", "a.txt", "b.txt"], "b.txt", "one entry is renamed per run"),
                 (["-D", "a.txt", absolute, "c.txt"], absolute, "one entry is renamed per run"),
                 (["a.txt", "-ymd", "b.txt"], "b.txt", "one entry is renamed per run"),
                 (["a.txt", "", absolute, "c.txt"], absolute, "one entry is renamed per run")]
        for args, shown, reason in rows:
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assert_one_error_line(result, 2, "renstamp: %s: %s" % (shown, reason))
                self.assertEqual(self.listing(), ["a.txt", "b.txt"])


class Patterns(ToolTest):
    """A Windows shell leaves * and ? to the program, and no Windows name holds them."""

    def test_pattern_names_no_entry_on_windows(self):
        for name in ["a.log", "b.log", "report1.txt"]:
            self.make_file("data/" + name)
        if not on_wine():
            self.skipTest("POSIX shells expand patterns")
        # A path after \\?\ or \??\ goes to Windows as it is; a pattern in it is still one.
        verbatim = ["\\\\?\\" + windows_path(self.path("data", "a?.log")),
                    "\\??\\" + windows_path(self.path("data", "*.log"))]
        for argument in ["*.log", "data\\*.log", "data/report?.txt", "*", "data\\b.lo?"] + verbatim:
            with self.subTest(argument=argument):
                result = self.run_tool(argument)
                self.assert_one_error_line(
                    result, 2, "renstamp: %s: patterns are not expanded; name one entry per run" % argument)
                self.assertEqual(self.listing("data"), ["a.log", "b.log", "report1.txt"])


class TrailingSeparators(ToolTest):
    """A directory named with separators after it, as tab completion types it, is renamed
    beside itself; the separators still tell the system that it must be a directory."""

    def test_directory_is_renamed_beside_itself(self):
        rows = [("build.old/", "build_03050907.old"), ("build.old//", "build_03050907.old"),
                ("sub/build.old/", "sub/build_03050907.old")]
        if on_wine():
            rows += [("build.old\\", "build_03050907.old"), ("sub\\build.old\\", "sub/build_03050907.old"),
                     ("sub\\build.old/\\", "sub/build_03050907.old")]
        for argument, expected in rows:
            with self.subTest(argument=argument):
                self.clear_dir()
                source = "sub/build.old" if argument.startswith("sub") else "build.old"
                self.make_file(source + "/inside.txt", b"kept")
                self.assert_renamed(self.run_tool(argument))
                self.assertFalse(os.path.exists(self.path(source)))
                self.assertEqual(self.read(expected + "/inside.txt"), b"kept")

    def test_a_file_or_a_link_named_as_a_directory_is_refused(self):
        self.make_file("report.txt", b"report")
        self.make_file("target/inside.txt", b"inside")
        rows = [("report.txt/", "report_03050907.txt", "Not a directory")]
        if on_wine():
            rows = [("report.txt\\", "report_03050907.txt", None)]
        else:
            os.symlink("target", self.path("ln"))
            rows.append(("ln/", "ln_03050907", "Not a directory"))
        before = self.listing()
        for argument, target, reason in rows:
            with self.subTest(argument=argument):
                result = self.run_tool(argument)
                self.assert_refused(result, "rename " + argument + " to " + target)
                if reason:
                    self.assertIn(reason.encode(), result.err)
                self.assertEqual(self.listing(), before)
                self.assertEqual(self.read("target/inside.txt"), b"inside")

    def test_directory_ending_in_a_backslash_or_colon_lands_beside_itself(self):
        # On POSIX only the slash that ends the path is dropped: x:/ and a\/ (as tab
        # completion types them) name the directories x: and a\, renamed beside themselves.
        if on_wine():
            self.skipTest("a colon ends a drive on Windows")
        for name in ["x:", "a\\", "b\\:"]:
            with self.subTest(name=name):
                self.make_file(name + "/inside.txt", b"kept")
                self.assert_renamed(self.run_tool(name + "/"))
                self.assertEqual(self.listing(), [name + "_03050907"])
                self.assertEqual(self.read(name + "_03050907/inside.txt"), b"kept")
                self.clear_dir()

    def clear_dir(self):
        for name in self.listing():
            shutil.rmtree(self.path(name))


class Limits(ToolTest):
    """The file argument is taken whole up to 4095 bytes, a new name is never cut, and
    what is too long for the system is for the system to refuse."""

    def deep_path(self, length, name):
        """An absolute path of exactly length bytes to a real file named name."""
        path = harness.deep_path(self.dir, length, name)
        with open(path, "wb") as f:
            f.write(b"deep")
        return path

    def test_long_paths_are_taken_whole(self):
        # Past MAX_PATH too: Wine takes them as Windows does where long paths are enabled,
        # and as it always does after \\?\ or \??\.
        rows = [(300, ""), (1000, ""), (4000, "")]
        if on_wine():
            rows += [(300, "\\\\?\\"), (1000, "\\??\\"), (4000, "\\\\?\\")]
        for length, prefix in rows:
            with self.subTest(length=length, prefix=prefix):
                path = self.deep_path(length, "f.txt")
                folder = os.path.dirname(path)
                self.assert_renamed(self.run_tool(prefix + windows_path(path)))
                self.assertEqual(os.listdir(folder), ["f_" + MDHM + ".txt"])
                shutil.rmtree(self.path(os.path.relpath(path, self.dir).split("/")[0]))

    def test_path_the_system_cannot_take_is_refused_by_it(self):
        # A path of 4095 bytes is taken; with the stamp, the new path is too long for the system.
        path = self.deep_path(4095 - len(windows_path("")), "g.txt")
        result = self.run_tool(windows_path(path))
        self.assert_system_refused(result)
        if not on_wine():
            self.assertTrue(result.err.endswith(b": File name too long\n"), result.err)
        self.assertEqual(os.listdir(os.path.dirname(path)), ["g.txt"])

    def test_argument_is_taken_up_to_4095_bytes(self):
        # The bound counts bytes, not characters: é takes two in UTF-8, 表 three. Up to it the
        # request goes to the system, which finds no such entry; past it, it is refused,
        # shown shortened, its head ending between two characters.
        reason = "path longer than 4095 bytes"
        room = 1024 - len("renstamp: ...: ") - len(reason)  # what the shown head may take
        rows = [("x" * 4095, None), ("é" * 2047 + "x", None),
                ("x" * 4096, "x" * room), ("é" * 2048, "é" * (room // 2)),
                ("表" * 1366, "表" * (room // 3))]
        for argument, head in rows:
            with self.subTest(argument=argument[:4], length=len(argument.encode())):
                result = self.run_tool(argument)
                if head is None:
                    self.assert_system_refused(result)
                else:
                    self.assert_one_error_line(result, 2, "renstamp: " + head + "...: " + reason)
        # A cut argument would name this file, which stays as it is.
        self.make_file("x" * 255, b"a different file")
        self.assertEqual(self.run_tool("x" * 4095 + "y").status, 2)
        self.assertEqual(self.listing(), ["x" * 255])

    def assert_system_refused(self, result):
        """Status 1 and one line that ends in the system's reason for refusing a rename
        whose names show shortened."""
        self.assertEqual((result.status, result.out), (1, b""), result.err)
        end = re.escape(self.tool.line_end)
        self.assertRegex(result.err, rb"^renstamp: rename [^\r\n]+\.\.\. to [^\r\n]+\.\.\.: [^\r\n]+" + end + b"$")

    def test_new_name_too_long_for_the_system_is_refused(self):
        rows = [("b" * 250 + ".txt", "b" * 250 + "_" + MDHM + ".txt"),
                ("c" * 254, "c" * 254 + "_" + MDHM), ("n" * 255, "n" * 255 + "_" + MDHM)]
        if on_wine():
            rows = rows[1:2]  # Windows takes 255 characters, which then do not fit on the disk
        for name, target in rows:
            with self.subTest(length=len(name)):
                self.make_file(name, b"kept")
                result = self.run_tool(name)
                self.assert_refused(result, "rename " + name + " to " + target)
                self.assertEqual(self.listing(), [name])
                self.assertEqual(self.read(name), b"kept")
                os.remove(self.path(name))


class OneLineMessages(ToolTest):
    """Control bytes of a name are shown escaped: every failure is one line, and nothing
    in a name reaches the terminal as a command."""

    def test_control_bytes_are_escaped(self):
        rows = [("del\x7f", "del\\x7f"), ("back\\slash", "back\\slash")]
        if not on_wine():  # a Windows command line splits at bytes 1 to 32
            rows += [("esc\x1b[31mred", "esc\\x1b[31mred"), ("bell\x07", "bell\\x07"),
                     ("line\nfeed", "line\\nfeed"), ("tab\there", "tab\\there"),
                     ("cr\rx", "cr\\x0dx"), ("\x01\x1f", "\\x01\\x1f")]
        for argument, shown in rows:
            with self.subTest(argument=argument):
                result = self.run_tool(argument)
                self.assert_refused(result, "rename " + shown + " to " + shown + "_03050907")

    def test_reason_ends_the_line_however_long_the_names(self):
        if on_wine():
            self.skipTest("a Windows command line splits at bytes 1 to 32")
        name = "\x01" * 150  # 600 bytes shown, and as many again in the new name
        result = self.run_tool(name)
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err.endswith(b"...: No such file or directory\n"), result.err)
        # The line fills its 1024 bytes but for what whole escapes and equal shares cannot.
        self.assertIn(len(result.err) - 1, range(1024 - 7, 1024 + 1))
        self.assertTrue(result.err.startswith(b"renstamp: rename " + b"\\x01" * 10), result.err)
        self.assertNotRegex(result.err, rb"\\(x0?)?\.\.\.")  # no escape cut short

    def test_names_on_disk_are_untouched(self):
        if on_wine():
            self.skipTest("Windows names hold no control bytes")
        self.make_file("two\nlines.txt", b"x")
        self.assert_renamed(self.run_tool("two\nlines.txt"))
        self.assertEqual(self.listing(), ["two\nlines_03050907.txt"])


class Help(ToolTest):
    def expected_usage(self):
        return harness.usage_bytes(self.tool.program_name)

    def test_help_switches_print_the_usage_text(self):
        self.make_file("h")
        rows = [[], [""], ["/h"], ["/H"], ["/help"], ["/HELP"], ["-h"], ["-H"], ["-help"],
                ["-Help"], ["-?"], ["/?"], ["?"], ["-h", "-d"], ["/?", "-x"], ["", "-ymd"]]
        for args in rows:
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual((result.status, result.err), (0, b""))
                self.assertEqual(result.out, self.expected_usage())
                self.assertEqual(self.listing(), ["h"])

    def test_other_spellings_are_file_names(self):
        for argument in ["--help", "-hh", "h", "help", "HELP"]:
            with self.subTest(argument=argument):
                result = self.run_tool(argument)
                self.assert_refused(result, "rename " + argument + " to " + argument + "_" + MDHM)
        self.make_file("help", b"a file called help")
        self.assert_renamed(self.run_tool("help"))
        self.assertEqual(self.listing(), ["help_" + MDHM])


def locale(lc_all="", lc_ctype="", lang=""):
    """The three locale variables of a run; empty is as good as unset."""
    return {"LC_ALL": lc_all, "LC_CTYPE": lc_ctype, "LANG": lang}


class UsageDestinations(ToolTest):
    """Files and pipes keep the exact bytes under any locale; what cannot be written fails."""

    def test_files_and_pipes_get_the_bytes_under_a_utf8_locale(self):
        for env in [locale(lang="C.UTF-8"), locale(lc_all="C.UTF-8"), locale(lc_ctype="ja_JP.UTF-8")]:
            for pipe in (False, True):
                with self.subTest(env=env, pipe=pipe):
                    result = self.run_tool("-h", env=env, pipe=pipe, clock=None)
                    self.assertEqual((result.status, result.out, result.err),
                                     (0, harness.usage_bytes(self.tool.program_name), b""))

    def test_usage_text_that_cannot_be_written_fails(self):
        # The reason is the system's own: Linux's words are known here, Wine's vary.
        rows = [(">/dev/full", errno.ENOSPC), (">&-", errno.EBADF)]
        for redirection, error in rows:
            with self.subTest(stdout=redirection):
                command, env = self.tool.command(["-h"], env=locale(lang="C.UTF-8"), clock=None)
                wrapped = ["sh", "-c", 'exec "$@" ' + redirection, "sh"] + command
                result = self.tool.execute(wrapped, env, self.dir)
                self.assert_refused(result, "write usage text")
                if not on_wine():
                    self.assertEqual(result.err, ("renstamp: write usage text: " + os.strerror(error)
                                                  + "\n").encode())


    def test_broken_pipe_ends_the_run_as_for_other_tools(self):
        if on_wine():
            self.skipTest("Windows has no SIGPIPE")
        command, env = self.tool.command(["-h"], clock=None)
        reader, writer = os.pipe()
        os.close(reader)  # as `renstamp -h | true` once true has ended
        try:
            done = subprocess.run(command, env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
                                  stdout=writer, stderr=subprocess.PIPE, timeout=harness.RUN_LIMIT)
        finally:
            os.close(writer)
        self.assertEqual((done.returncode, done.stderr), (-signal.SIGPIPE, b""))


class UsageOnTerminal(ToolTest):
    """A person at a terminal or console reads the usage text in characters."""

    def copy_named(self, name):
        """The binary under another file name (str, or bytes for any bytes at all)."""
        copy = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        shutil.copy(self.tool.binary, copy)
        return os.fsdecode(copy)


class PosixTerminal(UsageOnTerminal):
    only_on = "posix"

    def test_locale_decides_between_utf8_and_the_bytes(self):
        name = self.tool.program_name
        utf8, shift_jis = harness.usage_in("utf-8", name), harness.usage_bytes(name)
        rows = [
            (locale(lang="C.UTF-8"), utf8),
            (locale(lang="en_US.utf8"), utf8),
            (locale(lang="de_DE.Utf-8@euro"), utf8),
            (locale(lc_ctype="C.UTF-8"), utf8),
            (locale(lc_all="ja_JP.UTF8"), utf8),
            (locale(lc_all="C.UTF-8", lang="C"), utf8),
            (locale(lc_all="C", lang="C.UTF-8"), shift_jis),  # LC_ALL overrides LANG
            (locale(lc_ctype="ja_JP.eucJP", lang="C.UTF-8"), shift_jis),
            (locale(lang="C"), shift_jis),
            (locale(lang="ja_JP.SJIS"), shift_jis),
            (locale(), shift_jis),
        ]
        for env, expected in rows:
            with self.subTest(env=env):
                result = self.tool.run_on_terminal(["-h"], self.dir, env=env, clock=None)
                self.assertEqual((result.status, result.out, result.err), (0, expected, b""))

    def test_program_name_goes_out_as_its_bytes(self):
        # UTF-8 of 表, and a byte that is no UTF-8 at all: neither is converted.
        for name in ["表.bin".encode(), b"caf\xe9"]:
            with self.subTest(name=name):
                copy = self.copy_named(name)
                env = locale(lang="C.UTF-8")
                shown = self.tool.run_on_terminal(["-h"], self.dir, env=env, binary=copy, clock=None)
                self.assertEqual((shown.status, shown.out, shown.err),
                                 (0, harness.usage_in("utf-8", name), b""))
                kept = self.run_tool("-h", env=env, binary=copy, clock=None)
                self.assertEqual((kept.status, kept.out, kept.err),
                                 (0, harness.usage_bytes(name), b""))


class WindowsConsole(UsageOnTerminal):
    """Wine makes a console of a terminal, its code page following the locale: 437 for
    C.UTF-8, where Shift-JIS bytes would show as other characters, 932 for ja_JP.UTF-8.
    The ANSI code page, that of the program's name, is 1252 and 932."""

    only_on = "wine"

    def test_console_shows_the_characters_whatever_its_code_page(self):
        rows = [
            ("C.UTF-8", self.tool.program_name),
            ("C.UTF-8", "café.exe"),
            ("ja_JP.UTF-8", self.tool.program_name),
            ("ja_JP.UTF-8", "表.exe"),
        ]
        for lang, name in rows:
            with self.subTest(lang=lang, name=name):
                copy = self.copy_named(name)
                result = self.tool.run_on_terminal(["-h"], self.dir, env=locale(lang=lang), binary=copy,
                                                  clock=None)
                self.assertEqual((result.status, result.err), (0, b""))
                self.assertEqual(harness.screen_text(result.out).decode("utf-8", "replace"),
                                 harness.usage_in("utf-8", name).decode("utf-8"))


class ProgramName(ToolTest):
    """The usage line names the program by the file name of its executable, whatever the
    length of the path to it."""

    def expect_usage(self, result, name):
        self.assertEqual((result.status, result.out, result.err), (0, harness.usage_bytes(name), b""))

    def test_executable_with_a_long_path(self):
        rows = [("d" * 200 + "/" + "e" * 100, "renstamp-long")]
        if on_wine():
            # A Windows path just under MAX_PATH, and one over it, which Wine runs.
            windows = len("Z:" + self.dir + "/" + "/renstamp-long.exe")
            rows = [("d" * (258 - windows), "renstamp-long.exe"), ("f" * 240, "renstamp-far.exe")]
        for directory, name in rows:
            with self.subTest(name=name):
                os.makedirs(self.path(directory))
                copy = shutil.copy(self.tool.binary, self.path(directory, name))
                self.expect_usage(self.run_tool("-h", binary=copy), name)

    def test_messages_begin_with_the_installed_name(self):
        # (file name, command) : Windows users type no .exe, in whatever case it is
        rows = [("rs.exe", "rs"), ("RS.EXE", "RS"), ("rs.exe.exe", "rs.exe")] if on_wine() else \
            [("rs", "rs"), ("rs.exe", "rs.exe")]
        for name, command in rows:
            with self.subTest(name=name):
                copy = shutil.copy(self.tool.binary, self.path(name))
                result = self.run_tool("nothere.txt", binary=copy)
                self.assert_refused(result, "rename nothere.txt to nothere_" + MDHM + ".txt",
                                    command=command)
                os.remove(copy)

    def test_deleted_executable(self):
        if on_wine():
            self.skipTest("a running exe cannot be deleted on Windows")
        copy = shutil.copy(self.tool.binary, self.path("renstamp-gone"))
        # Started from its open file after the name is gone: the kernel then names it
        # "<path> (deleted)".
        command, env = self.tool.command(["-h"], binary="/proc/self/fd/9")
        script = 'exec 9<"$0" && rm "$0" && exec "$@"'
        result = self.tool.execute(["sh", "-c", script, copy] + command, env, self.dir)
        self.expect_usage(result, "renstamp-gone")
        self.assertEqual(self.listing(), [])


class PosixNames(ToolTest):
    only_on = "posix"

    def test_symbolic_link_is_renamed_not_its_target(self):
        self.make_file("target.txt", b"target")
        os.symlink("target.txt", self.path("link.txt"))
        self.assert_renamed(self.run_tool("link.txt"))
        self.assertEqual(self.listing(), ["link_03050907.txt", "target.txt"])
        self.assertEqual(os.readlink(self.path("link_03050907.txt")), "target.txt")
        self.assertEqual(self.read("target.txt"), b"target")


class JapaneseWindows(ToolTest):
    only_on = "wine"
    JA = {"LANG": "ja_JP.UTF-8", "LC_ALL": "ja_JP.UTF-8"}

    def test_double_byte_names_keep_their_characters(self):
        # The second bytes of ソ (0x83 0x5C) and 表 (0x95 0x5C) are backslashes in Shift-JIS.
        rows = [("ソフト.txt", "ソフト_03050907.txt"), ("表.txt", "表_03050907.txt"),
                ("表\\表.txt", "表\\表_03050907.txt")]
        for argument, expected in rows:
            with self.subTest(argument=argument):
                name = argument.replace("\\", "/")
                self.make_file(name, b"japanese")
                self.assert_renamed(self.run_tool(argument, env=self.JA))
                self.assertTrue(os.path.exists(self.path(expected.replace("\\", "/"))), self.listing())
                self.assertFalse(os.path.exists(self.path(name)))
                os.remove(self.path(expected.replace("\\", "/")))

    def test_usage_bytes_unchanged_on_code_page_932(self):
        # A program named 表.exe: its own name must not be split at the 0x5C of 表.
        import shutil

        for name in [self.tool.program_name, "表.exe", "ソフト.exe"]:
            with self.subTest(name=name):
                copy = self.path(name)
                shutil.copy(self.tool.binary, copy)
                result = self.run_tool("/?", env=self.JA, binary=copy)
                self.assertEqual((result.status, result.out, result.err),
                                 (0, harness.usage_bytes(name), b""))


class WindowsProcess(ToolTest):
    only_on = "wine"

    def test_exe_runs_as_the_machine_it_was_built_for(self):
        # As on 64-bit Windows, a 32-bit process gets its system DLLs from syswow64: where
        # its kernel32 comes from tells the architecture the exe really ran as.
        expected = {"i386": b"syswow64", "x86_64": b"system32"}[harness.pe_machine(self.tool.binary)]
        self.make_file("report.txt")
        result = self.run_tool("report.txt", "-ymd", env={"WINEDEBUG": "-all,+module"})
        self.assertEqual(self.listing(), ["report_20240305.txt"])
        # Trace lines start with the thread: that of the program's own start, not of
        # whatever else Wine starts meanwhile.
        program = re.escape(self.tool.program_name.encode())
        (thread,) = set(re.findall(rb"^(\w+):trace:module:build_module loaded .*\\" + program,
                                   result.err, re.M))
        kernel32 = re.findall(rb'^' + thread + rb':trace:module:get_load_order looking for '
                              rb'L"C:\\\\windows\\\\(\w+)\\\\kernel32\.dll"', result.err, re.M)
        self.assertEqual(set(kernel32), {expected}, result.err[-2000:])


    def test_a_system32_path_names_system32(self):
        # On 64-bit Windows a 32-bit process sees syswow64 where a path names system32,
        # unless it turns that redirection off, as the 32-bit exe does; the 64-bit exe
        # sees system32 as it is. (folders holding the file beforehand)
        windows = os.path.join(self.tool.prefix, "drive_c", "windows")
        rows = [("system32", "syswow64"), ("system32",)]
        for n, folders in enumerate(rows):
            name, stamped = "renstamp-%d.txt" % n, "renstamp-%d_20240305.txt" % n
            for folder in ("system32", "syswow64"):
                for left in (name, stamped):
                    self.addCleanup(lambda p: os.path.lexists(p) and os.remove(p),
                                    os.path.join(windows, folder, left))
            with self.subTest(folders=folders):
                for folder in folders:
                    with open(os.path.join(windows, folder, name), "wb") as f:
                        f.write(folder.encode())
                self.assert_renamed(self.run_tool("C:\\Windows\\System32\\" + name, "-ymd"))
                in_folder = {folder: sorted(set(os.listdir(os.path.join(windows, folder))) & {name, stamped})
                             for folder in ("system32", "syswow64")}
                self.assertEqual(in_folder, {"system32": [stamped],
                                             "syswow64": [name] if "syswow64" in folders else []})
                with open(os.path.join(windows, "system32", stamped), "rb") as f:
                    self.assertEqual(f.read(), b"system32")


class Terminal:
    """A run of the tool on a terminal of its own, which Wine makes the program's console
    (it is then the only process on it, as when Explorer starts it); standard input or
    output may be sent elsewhere instead. Every wait is bounded and names the command."""

    PROMPT = b"Press any key to close this window (it closes in 3 minutes)."

    def __init__(self, test, args, stdin=None, output=None, env=None, binary=None):
        self.command, run_env = test.tool.command(args, env=env, binary=binary)
        master, slave = pty.openpty()
        self.master = master
        self.process = subprocess.Popen(
            self.command, cwd=test.dir, env=run_env, stdin=stdin if stdin is not None else slave,
            stdout=output or slave, stderr=output or slave, start_new_session=True)
        os.close(slave)
        self.shown = b""
        test.addCleanup(self.close)

    def fail(self, what):
        raise AssertionError("%s within %d s: %s\nshown: %r" % (
            what, harness.RUN_LIMIT, " ".join(self.command), self.shown[-500:]))

    def read_until(self, text):
        """Reads what the terminal shows until text is among it."""
        deadline = time.monotonic() + harness.RUN_LIMIT
        while text not in self.shown:
            chunk = harness.read_terminal(self.master, deadline)
            if chunk is None:
                self.fail("no %r" % text)
            if not chunk:
                self.fail("no %r before the terminal closed" % text)
            self.shown += chunk

    def read_to_end(self):
        """Reads what the terminal shows until no process holds it any more."""
        deadline = time.monotonic() + harness.RUN_LIMIT
        while True:
            chunk = harness.read_terminal(self.master, deadline)
            if chunk is None:
                self.fail("no end of output")
            if not chunk:
                return self.shown
            self.shown += chunk

    def press_key(self):
        os.write(self.master, b"x")

    def wait(self):
        """The exit status; it must come without a key being pressed. What the terminal
        shows meanwhile is read, so that a full terminal never holds the program up, and a
        failure shows it."""
        deadline = time.monotonic() + harness.RUN_LIMIT
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.fail("no end")
            chunk = harness.read_terminal(self.master, min(deadline, time.monotonic() + 0.1))
            if chunk:
                self.shown += chunk
            elif chunk == b"":  # no process holds the terminal: nothing more to read
                try:
                    return self.process.wait(timeout=max(0.0, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    self.fail("no end")
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait(timeout=harness.RUN_LIMIT)
        os.close(self.master)


class ConsoleWindow(ToolTest):
    """Dropped on the exe or sent from Explorer, the program runs in a console window that
    closes as it exits: what it showed there is held until a key is pressed."""

    only_on = "wine"

    def test_alone_on_the_console_it_waits_for_a_key_after_showing_something(self):
        self.make_file("report.txt")
        rows = [(["-h"], b"OldFileName  [-Option]", 0),  # the usage text
                (["nothere.txt"], b"renstamp: rename nothere.txt", 1),
                (["report.txt", "-x"], b"renstamp: option -x", 2)]
        for args, shown, status in rows:
            with self.subTest(args=args):
                terminal = Terminal(self, args)
                terminal.read_until(shown)
                terminal.read_until(Terminal.PROMPT)
                self.assertIsNone(terminal.process.poll(), "ended without waiting for a key")
                terminal.press_key()
                self.assertEqual(terminal.wait(), status)
                self.assertEqual(self.listing(), ["report.txt"])

    def test_the_wait_ends_by_itself(self):
        # A build whose wait is bounded at 3 seconds, where the shipped one waits 3 minutes:
        # with no key pressed the run ends at the bound, not before.
        exe = os.environ.get("RENSTAMP_SHORT_WAIT_EXE")
        if not exe:
            self.fail("set RENSTAMP_SHORT_WAIT_EXE to the build's short-wait/renstamp.exe")
        self.make_file("report.txt")
        terminal = Terminal(self, ["nothere.txt"], binary=exe)
        terminal.read_until(Terminal.PROMPT)
        prompted = time.monotonic()
        self.assertEqual(terminal.wait(), 1)
        self.assertGreaterEqual(time.monotonic() - prompted, 2.5)
        self.assertIn(b"renstamp: rename nothere.txt", terminal.shown)
        self.assertEqual(self.listing(), ["report.txt"])

    def test_alone_on_the_console_a_silent_rename_does_not_wait(self):
        self.make_file("report.txt")
        terminal = Terminal(self, ["report.txt"])
        self.assertEqual(terminal.wait(), 0)
        self.assertEqual(self.listing(), ["report_03050907.txt"])

    def test_redirected_handles_never_wait(self):
        # A wait would never end: standard input is a pipe that stays open with nobody
        # writing to it, or the terminal, where nobody presses a key.
        keyless, writer = os.pipe()
        self.addCleanup(os.close, keyless)
        self.addCleanup(os.close, writer)
        with open(self.path("out"), "wb") as out:
            rows = [("input from a pipe", dict(stdin=keyless)), ("output to a file", dict(output=out))]
            for case, handles in rows:
                with self.subTest(case=case):
                    terminal = Terminal(self, ["nothere.txt"], **handles)
                    if "stdin" in handles:
                        terminal.read_until(b"renstamp: rename nothere.txt")
                    self.assertEqual(terminal.wait(), 1)
                    self.assertNotIn(Terminal.PROMPT, terminal.shown)
        with open(self.path("out"), "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(b"renstamp: rename nothere.txt"), written)
        self.assertNotIn(Terminal.PROMPT, written)



class WindowsNameEnds(ToolTest):
    r"""Windows drops the dots and spaces that end a path's last name: the new name is
    made from the name as Windows takes it. A path after \\?\ or \??\ goes to Windows as
    it is, and they stay."""

    only_on = "wine"

    def test_dots_and_spaces_that_end_the_name_are_dropped(self):
        def verbatim(prefix, entry):
            return prefix + windows_path(self.path(entry))
        # (argument, the entry it names, the new name)
        rows = [("trail.txt.", "trail.txt", "trail_03050907.txt"),
                ("trail.txt. . ", "trail.txt", "trail_03050907.txt"),
                ("sub\\trail.txt..", "sub/trail.txt", "sub/trail_03050907.txt"),
                ("build.old.\\", "build.old/inside", "build_03050907.old/inside"),
                (verbatim("\\\\?\\", "report.txt"), "report.txt", "report_03050907.txt"),
                (verbatim("\\??\\", "report.txt"), "report.txt", "report_03050907.txt"),
                (verbatim("\\\\?\\", "trail.txt."), "trail.txt.", "trail.txt_03050907."),
                (verbatim("\\??\\", "a b "), "a b ", "a b _03050907")]
        for argument, entry, expected in rows:
            with self.subTest(argument=argument):
                self.make_file(entry, b"kept")
                self.assert_renamed(self.run_tool(argument))
                self.assertFalse(os.path.exists(self.path(entry)))
                self.assertEqual(self.read(expected), b"kept")
                for entry in self.listing():
                    if os.path.isdir(self.path(entry)):
                        shutil.rmtree(self.path(entry))
                    else:
                        os.remove(self.path(entry))


def has_utf8_manifest(exe):
    """Whether the exe's manifest asks for UTF-8 as its ANSI code page, as Windows 10 1903
    and later and Wine give it; without one it runs on the locale's code page."""
    with open(exe, "rb") as f:
        return b"<activeCodePage" in f.read()


class AnsiCodePage(ToolTest):
    """Names outside the ANSI code page. Without the manifest's UTF-8, Wine's ANSI code
    page follows the locale: 932 under ja_JP.UTF-8, 1252 under C.UTF-8."""

    only_on = "wine"
    LOCALES = {"ja_JP.UTF-8": "cp932", "C.UTF-8": "cp1252"}

    def code_page(self, lang):
        return "utf-8" if has_utf8_manifest(self.tool.binary) else self.LOCALES[lang]

    def test_a_look_alike_is_never_renamed(self):
        # A code page without the character once turned the name into the look-alike.
        rows = [("café.txt", "cafe.txt"), ("łódź.txt", "lódz.txt")]
        for lang in self.LOCALES:
            for name, look_alike in rows:
                with self.subTest(lang=lang, name=name):
                    self.expect_only_the_named_entry(lang, name, look_alike)

    def expect_only_the_named_entry(self, lang, name, look_alike):
        """The entry named is renamed where the code page holds its name exactly, and the
        request refused where not: its look-alike stays as it is either way."""
        for entry in os.listdir(self.dir):
            os.remove(self.path(entry))
        self.make_file(name, b"named")
        self.make_file(look_alike, b"look-alike")
        result = self.run_tool(name, env=locale(lc_all=lang, lang=lang))
        code_page = self.code_page(lang)
        try:
            name.encode(code_page)
        except UnicodeEncodeError:
            shown = name.encode(code_page, "replace")
            line = b"renstamp: " + shown + b": name has characters outside the ANSI code page"
            self.assertEqual((result.status, result.out, result.err), (2, b"", line + b"\r\n"))
            self.assertEqual(self.listing(), sorted([name, look_alike]))
        else:
            self.assert_renamed(result)
            renamed = name.replace(".txt", "_03050907.txt")
            self.assertEqual(self.listing(), sorted([renamed, look_alike]))
        self.assertEqual(self.read(look_alike), b"look-alike")

    def test_error_lines_show_their_characters_on_a_console(self):
        # The console's code page is 437 under C.UTF-8, where the ANSI bytes of é show as Θ.
        keyless, writer = os.pipe()
        self.addCleanup(os.close, keyless)
        self.addCleanup(os.close, writer)
        for lang, name in [("C.UTF-8", "café.txt"), ("ja_JP.UTF-8", "表.txt")]:
            with self.subTest(lang=lang):
                terminal = Terminal(self, [name], stdin=keyless, env=locale(lc_all=lang, lang=lang))
                self.assertEqual(terminal.wait(), 1)
                shown = harness.screen_text(terminal.read_to_end()).decode("utf-8", "replace")
                target = name.replace(".txt", "_03050907.txt")
                self.assertIn("renstamp: rename %s to %s: " % (name, target), shown)

    def test_a_refused_name_shows_its_characters_on_a_console(self):
        # From the command line's UTF-16, command name and all; to a file or pipe the
        # message is in the code page, as test_a_look_alike_is_never_renamed shows.
        if has_utf8_manifest(self.tool.binary):
            self.skipTest("UTF-8 holds every name: the lone surrogate, which it cannot, is "
                          "WindowlessLaunch's case")
        keyless, writer = os.pipe()
        self.addCleanup(os.close, keyless)
        self.addCleanup(os.close, writer)
        outside = "name has characters outside the ANSI code page"
        # (locale, arguments, program file name, the line shown)
        rows = [("C.UTF-8", ["łódź.txt"], "renstamp.exe", "renstamp: łódź.txt: " + outside),
                ("ja_JP.UTF-8", ["café.txt"], "表.exe", "表: café.txt: " + outside),
                ("C.UTF-8", ["a.txt", "łódź"], "renstamp.exe",
                 "renstamp: łódź: not an option; one entry is renamed per run"),
                ("ja_JP.UTF-8", ["-ymd", "a.txt", "café.txt"], "renstamp.exe",
                 "renstamp: café.txt: one entry is renamed per run")]
        self.make_file("a.txt")
        os.makedirs(self.path("bin"))
        for lang, args, name, line in rows:
            with self.subTest(lang=lang, args=args, name=name):
                copy = shutil.copy(self.tool.binary, self.path("bin", name))
                terminal = Terminal(self, args, stdin=keyless, env=locale(lc_all=lang, lang=lang),
                                    binary=copy)
                self.assertEqual(terminal.wait(), 2)
                shown = harness.screen_text(terminal.read_to_end()).decode("utf-8", "replace")
                self.assertIn(line + "\r", shown)  # the whole line, then its end
                self.assertEqual(self.listing(), ["a.txt", "bin"])
                os.remove(copy)

    def test_usage_to_a_pipe_is_shift_jis_throughout(self):
        # The program's name too: from UTF-16 into code page 932, as the rest of the text.
        rows = [("ja_JP.UTF-8", "表.exe"), ("ja_JP.UTF-8", "ソフト.exe"),
                ("C.UTF-8", "表.exe")]
        for lang, name in rows:
            if lang == "C.UTF-8" and not has_utf8_manifest(self.tool.binary):
                continue  # code page 1252 has no 表 to give
            with self.subTest(lang=lang, name=name):
                copy = self.path(name)
                shutil.copy(self.tool.binary, copy)
                for pipe in (False, True):
                    result = self.run_tool("-h", env=locale(lc_all=lang, lang=lang), binary=copy,
                                           pipe=pipe)
                    self.assertEqual((result.status, result.out, result.err),
                                     (0, harness.usage_bytes(name), b""))


class WindowlessLaunch(ToolTest):
    """Started by a launcher in a console without a window (CREATE_NO_WINDOW, as services,
    schedulers and .NET's CreateNoWindow do), the program never waits for a key: nobody
    could press one. The launcher also gives it command lines as typed, in UTF-16, which
    no Unix argument vector carries."""

    only_on = "wine"
    LIMIT = 20  # seconds the launcher gives the program before it ends it, with status 99

    def setUp(self):
        super().setUp()
        route = harness.TOOL.route
        if route is not None and route.name == "emulator":
            # The launcher's CreateProcess has Wine start the 32-bit loader again, which
            # the kernel refuses: there the unit tests stand for these.
            self.skipTest("under the emulator a 32-bit process cannot start another")

    def launch(self, *args, line=None):
        """Runs the program through the launcher with args, or with the command line `line`
        after the program's path, given exactly."""
        launcher = os.environ.get("RENSTAMP_NO_WINDOW_LAUNCHER")
        if not launcher:
            self.fail("set RENSTAMP_NO_WINDOW_LAUNCHER to the build's no_window_launcher.exe")
        exe = windows_path(self.tool.binary)
        if line is None:
            return self.run_tool(str(self.LIMIT), exe, *args, binary=launcher)
        fd, typed = tempfile.mkstemp(dir=self.tool.scratch)
        self.addCleanup(os.remove, typed)
        with os.fdopen(fd, "wb") as f:
            f.write(('"%s" %s' % (exe, line)).encode("utf-16-le", "surrogatepass"))
        return self.run_tool(str(self.LIMIT), "@" + windows_path(typed), binary=launcher)

    def test_status_comes_back_at_once(self):
        self.make_file("report.txt")
        rows = [(["-h"], 0, ["report.txt"]),
                (["nothere.txt"], 1, ["report.txt"]),
                (["report.txt", "-x"], 2, ["report.txt"]),
                (["report.txt"], 0, ["report_03050907.txt"])]
        for args, status, listing in rows:
            with self.subTest(args=args):
                result = self.launch(*args)
                self.assertEqual(result.status, status, result.err)
                self.assertEqual(self.listing(), listing)

    def test_command_line_as_typed(self):
        self.make_file("\ufffd.txt", b"look-alike")
        os.makedirs(self.path("My Folder"))
        folder = windows_path(self.path("My Folder"))
        rows = [
            # A lone surrogate, which no code page holds, is refused: the conversion would
            # put U+FFFD for it, which names another file.
            ('"\ud800.txt"', 2, ["My Folder", "\ufffd.txt"]),
            ("a\udc00.txt -ymd", 2, ["My Folder", "\ufffd.txt"]),
            # No backslash escapes a quote: a folder as %~dp0 gives it is one path.
            ('"%s\\" -ymd' % folder, 0, ["My Folder_20240305", "\ufffd.txt"]),
        ]
        for line, status, listing in rows:
            with self.subTest(line=line.encode("utf-8", "surrogatepass")):
                result = self.launch(line=line)
                self.assertEqual(result.status, status, result.err)
                self.assertEqual(self.listing(), listing)
                self.assertEqual(self.read("\ufffd.txt"), b"look-alike")


if __name__ == "__main__":
    harness.main()
