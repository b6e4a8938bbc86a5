#pragma once
// One consistent local date and time for the whole run.

typedef unsigned short Word16;

// One reading of the local clock, in the fields the OS gives.
struct ClockReading {
  Word16 wYear, wMonth, wDay, wHour, wMinute;
};

// Where readings come from: the platform's clock in the program, a script in tests.
typedef ClockReading (*ClockReader)(void* context);

// What one reading holds: date and time of one instant (one OS call gives both), or date
// and time that may come from separate calls, between which midnight can fall.
enum ClockReaderKind { OneInstant, SplitDateAndTime };

struct ClockSnapshot {
  Word16 Year, Month, Day, Hour, Min;
};

// From a OneInstant reader, its one reading. From a SplitDateAndTime reader: the date, then
// the time, then the date again, starting over when midnight fell in between, so the time
// is never paired with the date of the other day.
ClockSnapshot TakeClockSnapshot(ClockReader read, void* context, ClockReaderKind kind);
