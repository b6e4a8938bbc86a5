"""Runs a built renstamp (native, or a Windows exe under Wine) with its clock pinned."""

import argparse
import calendar
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty
import unittest

import win32_route

PINNED = "2024-03-05 09:07:00"  # every stamp below is of this moment, in UTC
MDHM = "03050907"
HERE = os.path.dirname(os.path.abspath(__file__))
RUN_LIMIT = 60  # seconds any one process a test starts may take

USAGE_LINES = [
    "",
    None,  # line 2 carries the program name
    "",
    "・実行時点の日付(MMDD)と時刻(hhmm)をOldFileNameの後方に付加し、",
    "　OldFileName_MMDDhhmm 形式のファイル名にします。",
    "",
    "[Option] と 付加される文字列",
    " -mdhm ,  -MDHM :  _MMDDhhmm (Optionなしの場合と同じ)",
    " -d    ,  -D    :  _YYYY-MM-DD",
    " -ymd  ,  -YMD  :  _YYYYMMDD",
    " -ymdhm,  -YMDHM:  _YYYYMMDDhhmm",
    "",
]


def usage_in(encoding, program_name):
    """The usage text in an encoding, CR LF line ends, the program name in line 2: a str
    is encoded with the rest, bytes stand as they are."""
    name = program_name if isinstance(program_name, bytes) else program_name.encode(encoding)
    before = USAGE_LINES[0] + "\r\n使用方法: "
    after = " OldFileName  [-Option]\r\n" + "".join(line + "\r\n" for line in USAGE_LINES[2:])
    return before.encode(encoding) + name + after.encode(encoding)


def usage_bytes(program_name):
    """The usage text as it must come out to a file or pipe: Shift-JIS, CR LF."""
    return usage_in("cp932", program_name)


# What a Windows console on a terminal sends besides the text: the cursor hidden and shown,
# the rest of a line cleared, the cursor moved right over blanks.
CONSOLE_SEQUENCE = re.compile(rb"\x1b\[(\?25[hl]|K|(\d*)C)")


def screen_text(received):
    """The text a terminal shows for what Wine's console sent it: sequences that only
    hide the cursor or clear the rest of a line dropped, a move right read as blanks.
    Any other escape sequence is an error: this reading would not know what it shows."""
    def blanks(m):
        return b" " * int(m.group(2) or 1) if m.group(1).endswith(b"C") else b""
    shown = CONSOLE_SEQUENCE.sub(blanks, received)
    if b"\x1b" in shown:
        raise AssertionError("unknown terminal sequence in %r" % received)
    return shown


def epoch_seconds(moment):
    return calendar.timegm(time.strptime(moment, "%Y-%m-%d %H:%M:%S"))


def build_clock_preload(folder, architectures):
    """Builds tests/pin_clock.c for each architecture into folder/lib/<triplet>/ and gives
    the LD_PRELOAD entry that the loader of either architecture resolves to its own build
    ($LIB), so no loader ever meets a library of the other class."""
    flags = {"x86_64-linux-gnu": [], "i386-linux-gnu": ["-m32"]}
    for triplet in architectures:
        out = os.path.join(folder, "lib", triplet)
        os.makedirs(out, exist_ok=True)
        command = ["cc", "-O2", "-shared", "-fPIC", *flags[triplet], "-o",
                   os.path.join(out, "libpin_clock.so"), os.path.join(HERE, "pin_clock.c")]
        done = subprocess.run(command, capture_output=True, text=True, timeout=RUN_LIMIT)
        if done.returncode != 0:
            sys.exit("cannot build the clock preload: " + " ".join(command) + "\n" + done.stderr)
    return os.path.join(folder, "$LIB", "libpin_clock.so")


def deep_path(folder, length, name):
    """A path of exactly length bytes to name below the absolute folder, through
    directories of at most 100 bytes each, which are made; name itself is not."""
    left = length - len(folder.encode()) - 1 - len(name.encode())  # the directories between
    if left < 2:
        raise ValueError("no path of %d bytes to %s below %s" % (length, name, folder))
    parts = []
    while left > 0:  # each directory a name and its slash
        take = min(left, 101)
        if left - take == 1:
            take -= 1
        parts.append("p" * (take - 1))
        left -= take
    path = os.path.join(folder, *parts, name)
    assert len(path.encode()) == length, (path, length)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def place_at_path_length(binary, length, folder):
    """A copy of binary whose absolute path is exactly length bytes, below folder: a
    run must not depend on how long the path to the program is."""
    return shutil.copy2(binary, deep_path(os.path.abspath(folder), length, os.path.basename(binary)))


# The Wine loader for each machine a Windows exe may be built for, and the Debian package
# that brings it; the 32-bit one has no name in /usr/bin. wine64 hands a 32-bit exe to it,
# and without it exits 0 having run nothing, so the choice is made here, loudly. Where
# this kernel refuses 32-bit code the 32-bit loader runs under an emulator (win32_route).
WINE_LOADERS = {
    "i386": ("/usr/lib/wine/wine", "wine32:i386"),
    "x86_64": ("/usr/lib/wine/wine64", "wine64"),
}
PE_MACHINES = {0x014C: "i386", 0x8664: "x86_64"}


def pe_machine(exe):
    """The machine a Windows exe is built for, from its PE header: "i386" or "x86_64"."""
    with open(exe, "rb") as f:
        head = f.read(1024)
    at = int.from_bytes(head[0x3C:0x40], "little")  # where the PE header starts
    if head[:2] != b"MZ" or head[at:at + 4] != b"PE\0\0":
        sys.exit(exe + ": not a Windows exe")
    machine = int.from_bytes(head[at + 4:at + 6], "little")
    if machine not in PE_MACHINES:
        sys.exit("%s: no Wine loader here for machine 0x%04x" % (exe, machine))
    return PE_MACHINES[machine]


# A line that Wine itself writes to standard error about one of its processes.
WINE_NOTE = re.compile(rb"^wine: [^\n]*\n", re.M)


def run_held(tracer, options, command, env, cwd, on_step, limit=RUN_LIMIT):
    """Runs command under tests/hold_steps.c, given its options. At each call it holds,
    on_step(name) gives the answer: "go", "int" (an interrupt) or "fail N" (the call fails
    with error N). Gives (the names of the calls held, in order; the status, negative for
    the signal that ended the program; standard output; standard error). No word from the
    tracer for limit seconds, or a tracer that fails, is an AssertionError."""
    to_tracer_r, to_tracer_w = os.pipe()
    from_tracer_r, from_tracer_w = os.pipe()
    buffer = b""

    def read_line():
        nonlocal buffer
        deadline = time.monotonic() + limit
        while b"\n" not in buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([from_tracer_r], [], [], left)[0]:
                raise AssertionError("no word from the tracer within %d s" % limit)
            chunk = os.read(from_tracer_r, 4096)
            if not chunk:
                raise AssertionError("the tracer ended without a word: %r" % buffer)
            buffer += chunk
        line, buffer = buffer.split(b"\n", 1)
        return line.decode().split(" ", 2)

    steps = []
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        tracer = subprocess.Popen([tracer] + list(options) + [str(to_tracer_r), str(from_tracer_w), "--"]
                                  + command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, pass_fds=(to_tracer_r, from_tracer_w))
        os.close(to_tracer_r)
        os.close(from_tracer_w)
        try:
            read_line()  # its pid
            while True:
                word = read_line()
                if word[0] != "step":
                    status = -int(word[1]) if word[0] == "signal" else int(word[1])
                    break
                steps.append(word[2])
                os.write(to_tracer_w, (on_step(word[2]) + "\n").encode())
        finally:
            os.close(to_tracer_w)
            os.close(from_tracer_r)
            try:
                tracer.wait(timeout=limit)
            except subprocess.TimeoutExpired:
                tracer.kill()
                tracer.wait()
                raise AssertionError("the tracer did not end within %d s" % limit)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    if tracer.returncode != 0:
        raise AssertionError("hold_steps failed: " + stderr.decode(errors="replace"))
    return steps, status, stdout, stderr


class Result:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err


class Tool:
    """The binary under test and how to start it."""

    def __init__(self, binary, wine, path_length=None, clock_in_binary=False):
        # The command before a Windows exe's path, and for the 32-bit exe the route it takes
        # (win32_route). Decided first: where this machine cannot run the exe at all, the
        # tests end here, before they make anything, as skipped.
        self.launcher, self.route = [], None
        if wine:
            self._choose_launcher(binary)
        # What the tool keeps for the run: the clock preload, copies of the binary.
        self.scratch = tempfile.mkdtemp(prefix="renstamp-tool-")
        os.chmod(self.scratch, 0o755)  # tests run the tool as another user too
        self.binary = os.path.abspath(binary)
        if not wine and os.path.basename(self.binary) != "renstamp":
            # Messages begin with the program's own name: a binary built under another name
            # runs under the one users have.
            os.makedirs(os.path.join(self.scratch, "bin"))
            self.binary = shutil.copy2(self.binary, os.path.join(self.scratch, "bin", "renstamp"))
        if path_length:
            self.binary = place_at_path_length(self.binary, path_length, self.scratch)
        self.wine = wine
        self.clock_in_binary = clock_in_binary
        self.env = dict(os.environ, TZ="UTC")
        for name in ("LD_PRELOAD", "RENSTAMP_PINNED_CLOCK", "FAKETIME"):
            self.env.pop(name, None)
        architectures = ["x86_64-linux-gnu"] + (["i386-linux-gnu"] if wine else [])
        self.clock_preload = build_clock_preload(self.scratch, architectures)
        self.prefix = None
        if wine:
            self._start_wine()

    @property
    def program_name(self):
        return os.path.basename(self.binary)

    @property
    def line_end(self):
        return b"\r\n" if self.wine else b"\n"

    def _choose_launcher(self, binary):
        machine = pe_machine(binary)
        launcher, package = WINE_LOADERS[machine]
        if not os.path.exists(launcher):
            sys.exit(launcher + " not found: install the Debian package " + package)
        self.launcher = [launcher]
        if machine == "i386":
            try:
                self.route = win32_route.choose()
            except win32_route.CannotRun as e:
                sys.exit("32-bit exe: cannot run: " + str(e))
            print(self.route.notice, flush=True)
            if self.route.name == "none":
                sys.exit(win32_route.NOT_RUN)
            self.launcher = self.route.command

    def _start_wine(self):
        # The exe's own loader makes the prefix: the 32-bit one makes a WoW64 prefix, where
        # 32-bit and 64-bit exes both run. Under the emulator the 32-bit loader cannot
        # start the programs that set a prefix up, so the 64-bit one makes it, and the
        # 32-bit system DLLs are linked into it.
        emulated = self.route is not None and self.route.name == "emulator"
        maker = [WINE_LOADERS["x86_64"][0]] if emulated else self.launcher
        self.prefix = tempfile.mkdtemp(prefix="renstamp-wine-")
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)
        base = dict(self.env)
        # Wine's background processes outlive the exe and keep whatever they inherit open,
        # so they get nothing of ours: no pipes, only /dev/null.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(maker + ["wineboot", "--init"], env=base, check=True, timeout=300, **quiet)
        if emulated:
            try:
                win32_route.link_system_dlls(self.prefix)
            except win32_route.CannotRun as e:
                sys.exit("32-bit exe: cannot run: " + str(e))
            self.env.update(self.route.env)
        wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        self.wineserver = wineserver
        subprocess.run([wineserver, "-w"], env=base, timeout=300, **quiet)
        subprocess.Popen([wineserver, "-p"], env=base, **quiet)
        # One run of the exe first, which starts the background processes that the prefix
        # keeps for later runs, so that they too get nothing of ours.
        subprocess.run(self.launcher + [self.binary, "-h"], env=self.env, timeout=300, **quiet)

    def stop(self):
        if self.prefix:
            subprocess.run([self.wineserver, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=RUN_LIMIT)
            shutil.rmtree(self.prefix, ignore_errors=True)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def command(self, args, clock=PINNED, env=None, binary=None, preload=(), wrap=(),
                traced=False):
        """The command line and environment of one run, with the clock pinned (to a moment
        "YYYY-MM-DD HH:MM:SS" in UTC, or to seconds since the epoch) unless clock is None,
        the libraries in preload loaded as well, and the command in wrap (a tracer) before
        the program; traced: the caller runs it under a tracer of its own."""
        run_env = dict(self.env, **(env or {}))
        libraries = list(preload)
        if libraries and self.clock_in_binary:
            # A sanitizer runtime starts before any preloaded library is ready.
            raise unittest.SkipTest("a sanitizer build takes no preloaded library; "
                                    "the native preset runs this case")
        if clock is not None:
            if not self.clock_in_binary:
                libraries.append(self.clock_preload)
            pinned = str(clock if isinstance(clock, int) else epoch_seconds(clock))
            # Wine's own timers need a running clock; a run takes well under a minute.
            if self.wine:
                pinned += "@" + str(int(time.time()))
            run_env["RENSTAMP_PINNED_CLOCK"] = pinned
        if libraries:
            run_env["LD_PRELOAD"] = ":".join(libraries)
        if (wrap or traced) and self.clock_in_binary:
            # A sanitizer build: LeakSanitizer cannot run under a tracer, and stops the program.
            run_env["ASAN_OPTIONS"] = run_env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        command = list(wrap) + self.launcher + [binary or self.binary] + list(args)
        return command, run_env

    def run(self, args, cwd, pipe=False, **how):
        """Runs the tool with args in cwd (see command() for the rest); output through
        files unless pipe is asked for."""
        command, run_env = self.command(args, **how)
        return self.execute(command, run_env, cwd, pipe)

    def execute(self, command, run_env, cwd, pipe=False):
        """Runs a command made by command(), perhaps wrapped; output through files
        (which Wine's background processes cannot hold open) unless pipe is asked for.
        A run that outlives RUN_LIMIT is killed and fails the test, naming the command."""
        try:
            if pipe:
                done = subprocess.run(command, cwd=cwd, env=run_env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=RUN_LIMIT)
                return Result(done.returncode, done.stdout, self.without_wine_notes(done.stderr))
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                status = subprocess.run(command, cwd=cwd, env=run_env, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=err, timeout=RUN_LIMIT).returncode
                out.seek(0)
                err.seek(0)
                return Result(status, out.read(), self.without_wine_notes(err.read()))
        except subprocess.TimeoutExpired:
            raise AssertionError("no end within %d s: %s" % (RUN_LIMIT, " ".join(command))) from None

    def without_wine_notes(self, err):
        """Standard error less the lines that Wine's own processes write there ("wine:
        Unhandled page fault ..." from a background process that a run started and that
        failed meanwhile), each printed to the test's log instead. The program's own lines
        begin with its name; a failure of the program itself shows in its status."""
        if not self.wine:
            return err
        for note in WINE_NOTE.findall(err):
            print("Wine wrote, not the program: %r" % note, flush=True)
        return WINE_NOTE.sub(b"", err)

    def run_on_terminal(self, args, cwd, **how):
        """Runs the tool with standard output on a terminal (see command() for the rest)."""
        command, run_env = self.command(args, **how)
        return self.execute_on_terminal(command, run_env, cwd)

    @staticmethod
    def execute_on_terminal(command, run_env, cwd, timeout=60):
        """Runs a command made by command() with standard output on a new pseudo-terminal
        in raw mode, so its bytes arrive as written; standard error goes to a file. The
        result's out is what the terminal received, up to the end of the command's output."""
        master, slave = os.openpty()
        try:
            tty.setraw(slave)
            with tempfile.TemporaryFile() as err:
                process = subprocess.Popen(command, cwd=cwd, env=run_env, stdin=subprocess.DEVNULL,
                                           stdout=slave, stderr=err)
                os.close(slave)
                slave = None
                try:
                    out = Tool._read_terminal(master, time.monotonic() + timeout, command)
                    status = process.wait(timeout=timeout)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                err.seek(0)
                return Result(status, out, err.read())
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)

    @staticmethod
    def _read_terminal(master, deadline, command):
        """Everything written to the terminal, up to when no process holds it any more."""
        out = b""
        while True:
            chunk = read_terminal(master, deadline)
            if chunk is None:
                raise AssertionError("terminal output of %s did not end in time; so far %r"
                                     % (command, out))
            if not chunk:
                return out
            out += chunk


def read_terminal(master, deadline):
    """The next bytes a pseudo-terminal shows, waiting no later than deadline (a
    time.monotonic() value): b"" once no process holds the terminal, None at the deadline."""
    left = deadline - time.monotonic()
    if left <= 0 or not select.select([master], [], [], left)[0]:
        return None
    try:
        return os.read(master, 4096)
    except OSError:  # EIO: every holder of the terminal has closed it
        return b""


TOOL = None


class ToolTest(unittest.TestCase):
    """A test with a scratch directory and the tool at hand."""

    only_on = None  # "posix" or "wine": where the tests of the class apply

    def setUp(self):
        self.tool = TOOL
        if self.only_on and self.only_on != ("wine" if TOOL.wine else "posix"):
            self.skipTest("only on " + self.only_on)
        self.dir = tempfile.mkdtemp(prefix="renstamp-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make_file(self, name, content=None):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content if content is not None else name.encode() + b" content")
        return full

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def listing(self, sub=""):
        return sorted(os.listdir(self.path(sub) if sub else self.dir))

    def run_tool(self, *args, **kwargs):
        return self.tool.run(args, kwargs.pop("cwd", self.dir), **kwargs)

    def assert_renamed(self, result):
        self.assertEqual((result.status, result.out, result.err), (0, b"", b""))

    def assert_one_error_line(self, result, status, line):
        """Nothing on standard output, exactly `line` and the line end on standard error."""
        self.assertEqual(result.status, status)
        self.assertEqual(result.out, b"")
        self.assertEqual(result.err, line.encode() + self.tool.line_end)

    def assert_refused(self, result, what, command="renstamp"):
        """Status 1 and "<command>: <what>: <the system's reason>" as the one line."""
        self.assertEqual(result.status, 1, result.err)
        self.assertEqual(result.out, b"")
        head = (command + ": " + what + ": ").encode()
        self.assertTrue(result.err.startswith(head), result.err)
        reason = result.err[len(head):]
        self.assertTrue(reason.endswith(self.tool.line_end), result.err)
        reason = reason[: -len(self.tool.line_end)]
        self.assertTrue(reason.strip(), "no reason given")
        self.assertNotIn(b"\n", reason)


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--wine", action="store_true", help="run a Windows exe under Wine")
    parser.add_argument("--path-length", type=int,
                        help="run a copy of the binary placed at a path of this many bytes")
    parser.add_argument("--clock-in-binary", action="store_true",
                        help="the binary is a test build that reads RENSTAMP_PINNED_CLOCK itself "
                             "(a sanitizer build, which takes no preload)")
    parser.add_argument("-k", dest="select", action="append", default=[], metavar="NAME",
                        help="run only the tests whose class or method name holds NAME "
                             "(may be given more than once)")
    options, rest = parser.parse_known_args()
    rest += [word for name in options.select for word in ("-k", name)]
    TOOL = Tool(options.binary, options.wine, options.path_length, options.clock_in_binary)
    try:
        program = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        TOOL.stop()
    sys.exit(0 if program.result.wasSuccessful() else 1)
