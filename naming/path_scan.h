#pragma once
// The two readings SplitPath can be built on, one file each: CMake picks the one a build
// splits its paths with (RENSTAMP_PATH_SCAN), and builds both where the tests compare them.
// Each gives the parts of the len bytes at p as SplitPath promises them.
#include "naming/characters.h"
#include "naming/path_parts.h"

typedef PathParts PathScan(const char* p, unsigned len, const LeadByteSet& lead,
                           bool backslashInNames);

// From the start, byte by byte: the smallest code, and the one reading that knows lead
// bytes. The Windows exes split every path with it.
PathScan ScanFromStart;

// From the end, sixteen bytes at a time: only the file name and the separators after it
// are read, however deep the path. The POSIX builds split with it. With lead bytes it
// reads as ScanFromStart, since only a reading from the start knows second bytes.
PathScan ScanFromEnd;
