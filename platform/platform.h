#pragma once
// Everything renstamp asks of the operating system. One file per OS implements it
// (posix.cpp, win32.cpp) and also holds the process entry, which calls RenstampMain.
#include "naming/bounded_text.h"
#include "naming/clock.h"
#include "naming/path_parts.h"

// Argument `index` of this run, 0 being the program's own path; past the last, empty.
// False when the argument is longer than 255 bytes: out then holds only its first 255.
bool ReadArgument(unsigned index, BoundedText& out);

// The local date and time of one instant, from one OS call: a OneInstant ClockReader,
// the context unused.
ClockReading ReadLocalClock(void* context);

// The lead bytes of the active ANSI code page; none where every byte stands alone.
LeadByteSet ActiveLeadBytes();

// Gives the entry `from` the name `to`, never replacing an entry that already has it.
// 0 when renamed, else the OS's error code.
unsigned RenameNoReplace(const char* from, const char* to);

// The system's own words for an error code of RenameNoReplace, without a line end.
BoundedText DescribeError(unsigned error);

// Writes the bytes to standard output unchanged, in one piece where the OS allows;
// write errors are ignored.
void WriteStdout(const char* bytes, unsigned len);

// Writes the bytes and the OS's line end to standard error as one write.
void WriteErrorLine(const char* bytes, unsigned len);
