"""Checks the shape of a Windows renstamp.exe: console subsystem, the expected machine,
an import table that names KERNEL32.dll and nothing else, a size within its bar, no
section both writable and executable, the entry point in code, relocations kept for
address space layout randomization, and its manifest and version resource. None of it
runs the exe, so it holds where the exe cannot be run."""

import re
import shutil
import subprocess
import sys

FORMATS = {"i686": ("pei-i386", "(PE32)"), "x86_64": ("pei-x86-64", "(PE32+)")}
# Bytes at most: both exes are built for size, and each stays within 10 KiB with its
# manifest and version resource (1.5 KiB together).
MAX_SIZE = {"i686": 10240, "x86_64": 10240}

SECTION_EXECUTE, SECTION_WRITE = 0x20000000, 0x80000000
DYNAMIC_BASE, NX_COMPAT = 0x0040, 0x0100
RESOURCES, BASE_RELOCATIONS = 2, 5  # entries of the data directory


def layout(image):
    """From the PE headers: the entry point's address, the DllCharacteristics bits, the
    size of each data directory entry, and each section as (name, start, end, flags),
    addresses relative to the image base."""
    def number(at, size):
        return int.from_bytes(image[at:at + size], "little")
    coff = number(0x3C, 4) + 4
    count, optional_size = number(coff + 2, 2), number(coff + 16, 2)
    optional = coff + 20
    directory = optional + (96 if number(optional, 2) == 0x10B else 112)  # PE32 or PE32+
    sizes = [number(directory + 8 * i + 4, 4) for i in range(number(directory - 4, 4))]
    table = optional + optional_size
    sections = []
    for at in range(table, table + 40 * count, 40):
        start = number(at + 12, 4)
        sections.append((image[at:at + 8].rstrip(b"\0").decode("ascii", "replace"), start,
                         start + number(at + 8, 4), number(at + 36, 4)))
    return number(optional + 16, 4), number(optional + 70, 2), sizes, sections


def layout_failures(image):
    entry, characteristics, sizes, sections = layout(image)
    failures = []
    for name, _, _, flags in sections:
        if flags & SECTION_EXECUTE and flags & SECTION_WRITE:
            failures.append("section " + name + " is both writable and executable")
    if not any(start <= entry < end and flags & SECTION_EXECUTE for _, start, end, flags in sections):
        failures.append("entry point 0x%x is in no executable section" % entry)
    for bit, what in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT")):
        if not characteristics & bit:
            failures.append("DllCharacteristics lacks " + what)
    if len(sizes) <= BASE_RELOCATIONS or sizes[BASE_RELOCATIONS] == 0:
        failures.append("no base relocations: loaded only at its fixed address")
    if len(sizes) <= RESOURCES or sizes[RESOURCES] == 0:
        failures.append("no resources: no manifest, no version resource")
    # What the manifest asks for, and the version resource's name in UTF-16.
    for wanted in (b'level="asInvoker"', b">UTF-8</activeCodePage>", b">true</longPathAware>",
                   b"supportedOS", "VS_VERSION_INFO".encode("utf-16-le")):
        if wanted not in image:
            failures.append("no %r in the resources" % wanted)
    return failures, [name for name, _, _, _ in sections]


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
    with open(exe, "rb") as f:
        image = f.read()
    size = len(image)
    if size > MAX_SIZE[processor]:
        failures.append("%d bytes, more than %d" % (size, MAX_SIZE[processor]))
    more, sections = layout_failures(image)
    failures += more
    print(exe + ": " + file_format + ", " + str(size) + " bytes, imports " + ", ".join(dlls)
          + ", sections " + " ".join(sections))
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
