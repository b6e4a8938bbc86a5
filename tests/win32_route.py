"""How this machine runs the 32-bit Windows exe under test.

Natively, on Wine's 32-bit loader, where the kernel runs 32-bit code. Some kernels are
built or booted without it ("32-bit emulation disabled"): there the same loader, an i386
ELF program, runs under qemu-i386, a user-mode emulator that scripts/install-test-deps.sh
unpacks into EMULATOR. Where neither can be had, the exe is not run at all, and the tests
that run it say so and stop.

Run as a program it prints the one line that says which route the tests take, or with
--wanted the route asked for ("native", or "emulator" and the emulator's path), and fails
where the route asked for cannot be taken.
"""

import errno
import os
import subprocess
import sys

LOADER = "/usr/lib/wine/wine"  # from the Debian package wine32:i386
SYSTEM_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"  # its Windows side
EMULATOR = "/opt/renstamp-test-tools/bin/qemu-i386"
# The setting that forces a route: "native", "emulator", or "auto" (also when unset).
SETTING = "RENSTAMP_WIN32_ROUTE"
CHOICES = ("auto", "native", "emulator")
# The exit status of a test program that cannot run the exe, which ctest counts as a skip
# (SKIP_RETURN_CODE in cmake/Win32Exe.cmake).
NOT_RUN = 77


class Route:
    """name: "native", "emulator" or "none"; command: what goes before the exe's path
    (empty for "none"); env: what the run's environment needs besides; notice: the line
    that tells the reader which route and why."""

    def __init__(self, name, notice, command=(), env=None):
        self.name, self.notice, self.command, self.env = name, notice, list(command), env or {}


class CannotRun(Exception):
    """The route that was asked for cannot be taken here."""


def kernel_refuses_32bit_code():
    """Whether the kernel refuses to start Wine's 32-bit loader as a 32-bit program; the
    loader printing its version is the whole test."""
    try:
        subprocess.run([LOADER, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    except FileNotFoundError:
        raise CannotRun(LOADER + " not found: install the Debian package wine32:i386") from None
    except OSError as e:
        if e.errno == errno.ENOEXEC:
            return True
        raise
    return False


def emulator_version():
    """The emulator's version ("10.0.2"), or None when it is missing or does not start."""
    try:
        done = subprocess.run([EMULATOR, "--version"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
    except OSError:
        return None
    words = done.stdout.split()
    if done.returncode != 0 or words[:2] != ["qemu-i386", "version"] or len(words) < 3:
        return None
    return words[2]


def wanted():
    """The route the setting and this kernel ask for, "native" or "emulator"; why (None
    for the native route on its own); and whether the setting forced it. Raises CannotRun
    for a setting that cannot be followed here."""
    setting = os.environ.get(SETTING) or "auto"
    if setting not in CHOICES:
        raise CannotRun("%s=%s: not one of %s" % (SETTING, setting, ", ".join(CHOICES)))
    refused = kernel_refuses_32bit_code()
    if setting == "native" and refused:
        raise CannotRun(SETTING + "=native, but this kernel refuses 32-bit code (Exec format error)")
    if setting != "auto":
        return setting, SETTING + "=" + setting, True
    if refused:
        return "emulator", "this kernel refuses 32-bit code (Exec format error)", False
    return "native", None, False


def choose():
    """The route the tests take. Raises CannotRun where the setting asks for a route
    that cannot be taken."""
    name, why, forced = wanted()
    if name == "native":
        notice = "32-bit exe: runs natively on Wine's 32-bit loader " + LOADER
        return Route("native", notice + (": " + why if why else ""), [LOADER])
    version = emulator_version()
    if version is None:
        missing = "%s is missing or does not start (scripts/install-test-deps.sh unpacks it)" % EMULATOR
        if forced:
            raise CannotRun(why + ", but " + missing)
        return Route("none", "32-bit exe: NOT RUN, only its structure is checked: %s and %s"
                     % (why, missing))
    notice = "32-bit exe: runs on Wine's 32-bit loader under the emulator qemu-i386 %s (%s): %s" % (
        version, EMULATOR, why)
    # Unless told not to, the loader starts itself again through the kernel, which refuses.
    return Route("emulator", notice, [EMULATOR, LOADER], {"WINELOADERNOEXEC": "1"})


def link_system_dlls(prefix):
    """Links Wine's 32-bit DLLs into the prefix's syswow64, where a 32-bit process finds
    its kernel32 and the rest. The 32-bit loader fills it as it sets a prefix up, but under
    the emulator that set-up cannot start, and without these links the exe cannot either."""
    syswow64 = os.path.join(prefix, "drive_c", "windows", "syswow64")
    os.makedirs(syswow64, exist_ok=True)
    names = os.listdir(SYSTEM_DLLS) if os.path.isdir(SYSTEM_DLLS) else []
    if "kernel32.dll" not in names:
        raise CannotRun("no kernel32.dll in " + SYSTEM_DLLS + ": reinstall the Debian package wine32:i386")
    for name in names:
        link = os.path.join(syswow64, name)
        if not os.path.lexists(link):
            os.symlink(os.path.join(SYSTEM_DLLS, name), link)


def main():
    try:
        if sys.argv[1:] == ["--wanted"]:
            name = wanted()[0]
            print(name + (" " + EMULATOR if name == "emulator" else ""))
        else:
            print(choose().notice, flush=True)
    except CannotRun as e:
        sys.exit("32-bit exe: cannot run: " + str(e))


if __name__ == "__main__":
    main()
