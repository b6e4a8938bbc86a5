"""Checks the shape of the shipped Linux renstamp: a position-independent executable
linked dynamically against the system's C library and nothing else, its relocations
resolved at start and then read-only (full RELRO with BIND_NOW), no executable stack, and
every protection that Debian's hardening-check looks for, and the two it cannot see in it:
control-flow marks on its own code and stack-clash probes. With --stripped, also that it
carries no symbol table, as the packaged binary does.

    elf_structure_test.py [--stripped] BINARY

hardening-check is asked not to require control-flow protection: Debian 12's C start
files (Scrt1.o, crti.o, crtn.o) carry no IBT and SHSTK marks, so no program linked there
can have them, whatever it is compiled with; the code itself is compiled for it
(-fcf-protection) and gets the marks where the start files have them."""

import os
import re
import shutil
import subprocess
import sys

LIMIT = 60  # seconds for readelf or hardening-check
C_LIBRARY = "libc.so.6"
START_FILE_MARKS = 2


def run(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        raise AssertionError("no end within %d s: %s" % (LIMIT, " ".join(command))) from None


def problems(binary, stripped=False):
    """What keeps the file at binary from being the hardened executable that is shipped."""
    for tool, package in [("readelf", "binutils"), ("objdump", "binutils"),
                          ("hardening-check", "devscripts")]:
        if not shutil.which(tool):
            return ["%s not found: install the Debian package %s" % (tool, package)]
    found = []
    header = run("readelf", "-hlSdW", binary)
    if header.returncode != 0:
        return ["readelf cannot read it: " + header.stderr.strip()]
    text = header.stdout
    if not re.search(r"^\s*Type:\s+DYN ", text, re.M) or "FLAGS_1" not in text \
            or not re.search(r"\(FLAGS_1\).*\bPIE\b", text):
        found.append("not a position-independent executable")
    if not re.search(r"^\s*INTERP\s", text, re.M):
        found.append("names no program interpreter: it is not linked dynamically")
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", text)
    if needed != [C_LIBRARY]:
        found.append("needs %s, not the C library alone (%s)" % (needed, C_LIBRARY))
    if not re.search(r"^\s*GNU_RELRO\s", text, re.M):
        found.append("no RELRO segment")
    if not re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b", text) and not re.search(r"\(FLAGS_1\).*\bNOW\b", text):
        found.append("relocations are not bound at start (no BIND_NOW)")
    stack = re.search(r"^\s*GNU_STACK\s.*\s(R?W?E?)\s+0x\w+$", text, re.M)
    if stack is None or "E" in stack.group(1):
        found.append("the stack is executable, or not marked")
    if stripped and re.search(r"^\s*\[\s*\d+\]\s+\.symtab\s", text, re.M):
        found.append("not stripped: it has a symbol table")
    # -fcf-protection starts each of our functions with endbr64; the C start files bring
    # two that have it whatever the program is compiled with (__do_global_dtors_aux and
    # frame_dummy). -fstack-clash-protection touches each page of a frame larger than one
    # as it is taken (or $0x0,(%rsp) after each sub $0x1000,%rsp): the new name's room is
    # such a frame.
    code = run("objdump", "-d", "--no-show-raw-insn", binary).stdout
    marks = len(re.findall(r"\tendbr64\b", code))
    if marks <= START_FILE_MARKS:
        found.append("%d endbr64, no more than the C start files bring: not compiled with "
                     "-fcf-protection" % marks)
    if not re.search(r"\tsub +\$0x1000,%rsp\n[^\n]*\tor[q]? +\$0x0,\(%rsp\)", code):
        found.append("no stack probe after a page of frame: not compiled with "
                     "-fstack-clash-protection")
    check = run("hardening-check", "--nocfprotection", binary)
    if check.returncode != 0:
        found += ["hardening-check: " + line.strip() for line in check.stdout.splitlines()[1:]
                  if re.search(r":\s+no\b", line) and "(ignored)" not in line] or ["hardening-check: " + check.stdout + check.stderr]
    return found


def main():
    args = sys.argv[1:]
    stripped = "--stripped" in args
    (binary,) = [a for a in args if a != "--stripped"]
    found = problems(binary, stripped)
    print("%s: %d bytes" % (binary, os.path.getsize(binary)))
    for problem in found:
        print("FAIL: " + problem)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
