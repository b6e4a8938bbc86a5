#include "naming/clock.h"

ClockSnapshot TakeClockSnapshot(ClockReader read, void* context) {
  ClockSnapshot s;
  Word16 TDay;
  do {
    ClockReading date = read(context);
    s.Year = date.wYear;
    s.Month = date.wMonth;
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
