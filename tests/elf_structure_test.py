"""Checks the shape of the shipped Linux renstamp: an ELF executable that is static (no
program interpreter, no dynamic section), stripped (no symbol table), and at most 64 KiB."""

import os
import struct
import sys

SIZE_BAR = 64 * 1024
PT_DYNAMIC, PT_INTERP = 2, 3
SHT_SYMTAB = 2
ET_EXEC, ET_DYN = 2, 3


def shape(data):
    """What the ELF headers say: type, program header types, section header types."""
    if data[:4] != b"\x7fELF":
        raise ValueError("not an ELF file")
    if data[4] != 2 or data[5] != 1:
        raise ValueError("not a 64-bit little-endian ELF file")
    (e_type, _, _, _, e_phoff, e_shoff, _, _, e_phentsize, e_phnum, e_shentsize,
     e_shnum, _) = struct.unpack_from("<HHIQQQIHHHHHH", data, 16)
    programs = [struct.unpack_from("<I", data, e_phoff + i * e_phentsize)[0] for i in range(e_phnum)]
    sections = [struct.unpack_from("<I", data, e_shoff + i * e_shentsize + 4)[0] for i in range(e_shnum)]
    return e_type, programs, sections


def problems(binary):
    """What keeps the file at `binary` from being the static, stripped, small executable."""
    with open(binary, "rb") as f:
        data = f.read()
    try:
        e_type, programs, sections = shape(data)
    except (ValueError, struct.error) as e:
        return [str(e)]
    found = []
    if e_type not in (ET_EXEC, ET_DYN):
        found.append("not an executable (ELF type %d)" % e_type)
    if PT_INTERP in programs:
        found.append("names a program interpreter: it is linked dynamically")
    if PT_DYNAMIC in programs:
        found.append("has a dynamic section: it needs the dynamic loader")
    if SHT_SYMTAB in sections:
        found.append("not stripped: it has a symbol table")
    if len(data) > SIZE_BAR:
        found.append("%d bytes, over the bar of %d (built against glibc? install musl-tools)"
                     % (len(data), SIZE_BAR))
    return found


def main():
    binary = sys.argv[1]
    found = problems(binary)
    print("%s: %d bytes" % (binary, os.path.getsize(binary)))
    for problem in found:
        print("FAIL: " + problem)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
