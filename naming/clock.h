#pragma once
// One consistent local date and time for the whole run.

typedef unsigned short Word16;

// One reading of the local clock, in the fields the OS gives.
struct ClockReading {
  Word16 wYear, wMonth, wDay, wHour, wMinute;
};

// Where readings come from: the platform's clock in the program, a script in tests.
typedef ClockReading (*ClockReader)(void* context);

struct ClockSnapshot {
  Word16 Year, Month, Day, Hour, Min;
};

// Reads the date, then the time, then the date again, and starts over when midnight
// fell in between, so the time is never paired with the date of the other day.
ClockSnapshot TakeClockSnapshot(ClockReader read, void* context);
