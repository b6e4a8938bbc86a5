"""Checks the shape of a shipped Windows exe, renstamp.exe or its Send To companion
renstamp-sendto.exe: its subsystem (console, or windows for the companion, which must
flash no console), the expected machine, an import table that names exactly the DLLs the
exe may use and none of KERNEL32's WOW64 functions (looked up at run time, as 32-bit
Windows lacks them), a size within its bar, no
section both writable and executable, the entry point in code, relocations kept for
address space layout randomization, the flags Microsoft's linker sets, its manifest, and
the strings of its version resource that Properties > Details and inventory tools read.
None of it runs the exe, so it holds where the exe cannot be run.

    exe_structure_test.py EXE PROCESSOR VERSION
"""

import os
import re
import shutil
import subprocess
import sys

FORMATS = {"i686": ("pei-i386", "(PE32)"), "x86_64": ("pei-x86-64", "(PE32+)")}

class Shape:
    """What one shipped exe must be: its subsystem as objdump names it, the DLLs it may
    import (all of them, in any order and case), and its size bar in bytes for each
    processor."""

    def __init__(self, subsystem, dlls, max_size):
        self.subsystem, self.dlls, self.max_size = subsystem, dlls, max_size


# Each exe is found by its file name. Both are built for size: renstamp.exe stays within
# 11 KiB with its manifest and version resource (1.5 KiB together), the companion within
# 20 KiB, its shortcut, message and process code on top of the same resources (its checks
# on what it was sent and on the shortcuts it finds, and a failure box that fits the
# screen, took it past the 16 KiB it had).
SHAPES = {
    "renstamp.exe": Shape("00000003\s+\(Windows CUI\)", ["KERNEL32.dll"],
                          {"i686": 11264, "x86_64": 11264}),
    "renstamp-sendto.exe": Shape("00000002\s+\(Windows GUI\)",
                                 ["KERNEL32.dll", "USER32.dll", "SHELL32.dll", "ole32.dll"],
                                 {"i686": 20480, "x86_64": 20480}),
}

SECTION_EXECUTE, SECTION_WRITE = 0x20000000, 0x80000000
DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE = 0x0040, 0x0100, 0x8000
RESOURCES, BASE_RELOCATIONS = 2, 5  # entries of the data directory
RT_VERSION = 16


def layout(image):
    """From the PE headers: the entry point's address, the DllCharacteristics bits, each
    data directory entry as (address, size), and each section as (name, start, end,
    flags, file offset), addresses relative to the image base."""
    def number(at, size):
        return int.from_bytes(image[at:at + size], "little")
    coff = number(0x3C, 4) + 4
    count, optional_size = number(coff + 2, 2), number(coff + 16, 2)
    optional = coff + 20
    directory = optional + (96 if number(optional, 2) == 0x10B else 112)  # PE32 or PE32+
    entries = [(number(directory + 8 * i, 4), number(directory + 8 * i + 4, 4))
               for i in range(number(directory - 4, 4))]
    table = optional + optional_size
    sections = []
    for at in range(table, table + 40 * count, 40):
        start = number(at + 12, 4)
        sections.append((image[at:at + 8].rstrip(b"\0").decode("ascii", "replace"), start,
                         start + number(at + 8, 4), number(at + 36, 4), number(at + 20, 4)))
    return number(optional + 16, 4), number(optional + 70, 2), entries, sections


def version_resource(image, resources, sections):
    """The bytes of the first RT_VERSION resource: from the resource directory, down its
    three levels (type, name, language) to the data entry."""
    def number(at, size):
        return int.from_bytes(image[at:at + size], "little")

    def offset(address):  # in the file, of an address relative to the image base
        for _, start, end, _, raw in sections:
            if start <= address < end:
                return raw + address - start
        raise ValueError("address 0x%x is in no section" % address)
    root = offset(resources[0])
    at, wanted = root, RT_VERSION
    for _ in range(3):
        entries = at + 16
        count = number(at + 12, 2) + number(at + 14, 2)
        for i in range(count):
            name, target = number(entries + 8 * i, 4), number(entries + 8 * i + 4, 4)
            if wanted is None or name == wanted:
                break
        else:
            raise ValueError("no version resource")
        at, wanted = root + (target & 0x7FFFFFFF), None
    return image[offset(number(at, 4)):][:number(at + 4, 4)]


def version_blocks(data, at=0, end=None):
    """The blocks of a version resource from at to end, each (key, value, children's
    start, end): every block is its length, its value's length, its type, its key in
    UTF-16 and its value, each part from a four-byte boundary, then its children."""
    end = len(data) if end is None else end
    while at + 6 <= end:
        length = int.from_bytes(data[at:at + 2], "little")
        value_length = int.from_bytes(data[at + 2:at + 4], "little")
        text = int.from_bytes(data[at + 4:at + 6], "little") == 1
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_end = value_at + value_length * (2 if text else 1)
        value = data[value_at:value_end]
        if text:
            value = value.decode("utf-16-le").rstrip("\0")
        yield key, value, (value_end + 3) & ~3, at + length
        at = (at + length + 3) & ~3


def version_strings(data):
    """The strings of each string table of a version resource, as {key: text}."""
    strings = {}
    for _, _, start, end in version_blocks(data):  # VS_VERSION_INFO
        for key, _, table_start, table_end in version_blocks(data, start, end):
            if key == "StringFileInfo":
                for _, _, string_start, string_end in version_blocks(data, table_start, table_end):
                    for name, text, _, _ in version_blocks(data, string_start, string_end):
                        strings[name] = text
    return strings


def layout_failures(image, version, exe_name):
    entry, characteristics, entries, sections = layout(image)
    failures = []
    for name, _, _, flags, _ in sections:
        if flags & SECTION_EXECUTE and flags & SECTION_WRITE:
            failures.append("section " + name + " is both writable and executable")
    if not any(start <= entry < end and flags & SECTION_EXECUTE
               for _, start, end, flags, _ in sections):
        failures.append("entry point 0x%x is in no executable section" % entry)
    for bit, what in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT"),
                      (TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE")):
        if not characteristics & bit:
            failures.append("DllCharacteristics lacks " + what)
    if len(entries) <= BASE_RELOCATIONS or entries[BASE_RELOCATIONS][1] == 0:
        failures.append("no base relocations: loaded only at its fixed address")
    if len(entries) <= RESOURCES or entries[RESOURCES][1] == 0:
        failures.append("no resources: no manifest, no version resource")
        return failures, sections
    # What the manifest asks for.
    for wanted in (b'level="asInvoker"', b">UTF-8</activeCodePage>", b">true</longPathAware>",
                   b"supportedOS"):
        if wanted not in image:
            failures.append("no %r in the resources" % wanted)
    # What the version resource says of the exe.
    try:
        strings = version_strings(version_resource(image, entries[RESOURCES], sections))
    except ValueError as e:
        return failures + [str(e)], sections
    exact = {"FileVersion": version, "ProductVersion": version, "ProductName": "renstamp",
             "InternalName": exe_name[:-len(".exe")], "OriginalFilename": exe_name}
    for key in ("FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                "OriginalFilename", "ProductName", "ProductVersion"):
        text = strings.get(key)
        if not text or text != exact.get(key, text):
            failures.append("version string %s is %r%s" % (
                key, text, ", not %r" % exact[key] if key in exact else ""))
    if not strings.get("LegalCopyright", "").startswith("Copyright (c) "):
        failures.append("version string LegalCopyright names no copyright")
    return failures, sections


def main():
    exe, processor, version = sys.argv[1:4]
    name = os.path.basename(exe).lower()
    if name not in SHAPES:
        sys.exit(exe + ": not a shipped exe (" + ", ".join(SHAPES) + ")")
    shape = SHAPES[name]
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
    if not re.search(r"^Subsystem\s+" + shape.subsystem, headers, re.M):
        failures.append("subsystem is not " + shape.subsystem.replace("\\s+", " ").replace("\\", ""))
    dlls = re.findall(r"DLL Name: (\S+)", headers)
    if sorted(d.lower() for d in dlls) != sorted(d.lower() for d in shape.dlls):
        failures.append("imports " + (", ".join(dlls) or "nothing") + " instead of "
                        + ", ".join(shape.dlls))
    # What 32-bit Windows XP lacks is looked up at run time, so that the exe loads there.
    for name in re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(Wow64\w+)$", headers, re.M):
        failures.append("imports " + name + ", which 32-bit Windows lacks: look it up at run time")
    with open(exe, "rb") as f:
        image = f.read()
    size = len(image)
    if size > shape.max_size[processor]:
        failures.append("%d bytes, more than %d" % (size, shape.max_size[processor]))
    more, sections = layout_failures(image, version, name)
    failures += more
    print(exe + ": " + file_format + ", " + str(size) + " bytes, imports " + ", ".join(dlls)
          + ", sections " + " ".join(name for name, _, _, _, _ in sections))
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
