#pragma once
// The local time zone, settled before the C library first reads TZ.

// Puts TZ in the form in which this program's C library gives the local time that glibc
// gives for the environment's TZ and TZDIR (platform/time_zone.h): one look at the file
// system when TZ names a zone, none otherwise.
void SettleTimeZone();
