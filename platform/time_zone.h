#pragma once
// The local time zone that TZ names, read as glibc reads it (and with it `date` and every
// other program of a GNU/Linux system), put in the form in which a C library that reads
// TZ otherwise (musl) comes to the same local time. No OS calls: the caller looks for the
// zone file.

// "TZ=" and the value to hand the C library, for putenv: a zone file's path, or a POSIX
// string. A path the kernel takes is shorter than 4096 bytes.
struct TimeZoneEntry {
  char Bytes[3 + 4096 + 16];
};

// Whether the file at path can be read: the caller's look at the file system.
typedef bool (*ZoneFileProbe)(const char* path, void* context);

// The TZ entry that gives the local time glibc gives for TZ tz and TZDIR tzdir (each null
// when unset), asking probe at most once; false when TZ is to stay as it is (also where
// the entry would not fit, which takes a TZ of some 4,000 bytes). As glibc:
// unset is /etc/localtime and empty is UTC, which the C library reads alike; a leading
// colon is dropped; an absolute path is read as given; any other name is the file of that
// name under TZDIR (default /usr/share/zoneinfo), never under the working directory, where
// one can be read; else it is a POSIX string: with a summer time but no rules, the US
// rules (M3.2.0,M11.1.0) are added, and a string whose standard time cannot be read is UTC.
bool ResolveTimeZone(const char* tz, const char* tzdir, ZoneFileProbe probe, void* context,
                     TimeZoneEntry& entry);
