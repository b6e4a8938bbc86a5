#pragma once
// The local date and time of the run, taken once.

typedef unsigned short Word16;

// The fields of the local calendar date and clock time of one instant.
struct ClockSnapshot {
  Word16 Year, Month, Day, Hour, Min;
};
