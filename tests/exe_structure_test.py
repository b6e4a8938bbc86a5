"""Checks the shape of a Windows renstamp.exe: console subsystem, the expected machine,
an import table that names KERNEL32.dll and nothing else, and a size within its bar."""

import re
import shutil
import subprocess
import sys

FORMATS = {"i686": ("pei-i386", "(PE32)"), "x86_64": ("pei-x86-64", "(PE32+)")}
# Bytes at most: both exes are built for size, and each stays within 10 KiB with its
# messages, manifest and version resource.
MAX_SIZE = {"i686": 10240, "x86_64": 10240}


def main():
    exe, processor = sys.argv[1], sys.argv[2]
    objdump = shutil.which(processor + "-w64-mingw32-objdump")
    if objdump is None:
        sys.exit("no " + processor + "-w64-mingw32-objdump: install binutils-mingw-w64")
    headers = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True,
                             timeout=60).stdout
    file_format, magic = FORMATS[processor]
    failures = []
    if "file format " + file_format not in headers:
        failures.append("not " + file_format)
    if not re.search(r"^Magic\s+\S+\s+" + re.escape(magic), headers, re.M):
        failures.append("optional header is not " + magic)
    if not re.search(r"^Subsystem\s+00000003\s+\(Windows CUI\)", headers, re.M):
        failures.append("not a console (CUI) program")
    dlls = re.findall(r"DLL Name: (\S+)", headers)
    if dlls != ["KERNEL32.dll"]:
        failures.append("imports " + ", ".join(dlls) + " instead of KERNEL32.dll alone")
    size = len(open(exe, "rb").read())
    if size > MAX_SIZE[processor]:
        failures.append("%d bytes, more than %d" % (size, MAX_SIZE[processor]))
    print(exe + ": " + file_format + ", " + str(size) + " bytes, imports " + ", ".join(dlls))
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
