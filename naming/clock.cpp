/*
 * Fills a snapshot from a single reading, or from a date, a time and a second date, repeated until
 * both dates show the same day.
 */
#include "naming/clock.h"

ClockSnapshot TakeClockSnapshot(ClockReader read, void* context, ClockReaderKind kind) {
  ClockSnapshot s;
  if (kind == OneInstant) {
    ClockReading now = read(context);
    s.Year = now.wYear;
    s.Month = now.wMonth;
    s.Day = now.wDay;
    s.Hour = now.wHour;
    s.Min = now.wMinute;
    return s;
  }
  Word16 TDay;
  do {
    ClockReading date = read(context);
    s.Year = date.wYear;
    s.Month = date.wMonth;
    // Kept for the loop's test: 5 here and 6 in the third read means midnight passed, so that pass
    // is overwritten.
    TDay = date.wDay;
    ClockReading time = read(context);
    s.Hour = time.wHour;
    s.Min = time.wMinute;
    date = read(context);
    s.Year = date.wYear;
    s.Month = date.wMonth;
    s.Day = date.wDay;
  } while (TDay != s.Day);
  return s;
}
