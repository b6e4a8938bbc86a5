#include "naming/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Hands out scripted readings in order and counts them.
struct ScriptedClock {
  std::vector<ClockReading> Readings;
  size_t Next = 0;
};

ClockReading ReadScript(void* context) {
  ScriptedClock& clock = *static_cast<ScriptedClock*>(context);
  return clock.Readings.at(clock.Next++);
}

TEST(Clock, OneCalmReadingTakesThreeReads) {
  ScriptedClock clock{{{2024, 3, 5, 9, 7}, {2024, 3, 5, 9, 7}, {2024, 3, 5, 9, 7}}};
  ClockSnapshot s = TakeClockSnapshot(ReadScript, &clock);
  EXPECT_EQ(clock.Next, 3u);
  EXPECT_EQ(s.Year, 2024);
  EXPECT_EQ(s.Month, 3);
  EXPECT_EQ(s.Day, 5);
  EXPECT_EQ(s.Hour, 9);
  EXPECT_EQ(s.Min, 7);
}

TEST(Clock, TimeComesFromTheSecondReadAndDateFromTheThird) {
  // The minute turns between reads; the date stays.
  ScriptedClock clock{{{2024, 3, 5, 9, 6}, {2024, 3, 5, 9, 7}, {2024, 3, 5, 9, 8}}};
  ClockSnapshot s = TakeClockSnapshot(ReadScript, &clock);
  EXPECT_EQ(s.Hour, 9);
  EXPECT_EQ(s.Min, 7);
}

TEST(Clock, MidnightBetweenReadsStartsOver) {
  const struct {
    const char* Case;
    std::vector<ClockReading> Readings;
    ClockSnapshot Expected;
    size_t Reads;
  } rows[] = {
      {"midnight between time and second date: 23:59 is dropped",
       {{2024, 3, 5, 23, 59}, {2024, 3, 5, 23, 59}, {2024, 3, 6, 0, 0},
        {2024, 3, 6, 0, 0}, {2024, 3, 6, 0, 0}, {2024, 3, 6, 0, 0}},
       {2024, 3, 6, 0, 0}, 6},
      {"midnight between first date and time",
       {{2024, 3, 5, 23, 59}, {2024, 3, 6, 0, 0}, {2024, 3, 6, 0, 0},
        {2024, 3, 6, 0, 0}, {2024, 3, 6, 0, 0}, {2024, 3, 6, 0, 0}},
       {2024, 3, 6, 0, 0}, 6},
      {"new year: the day changes with month and year",
       {{2024, 12, 31, 23, 59}, {2024, 12, 31, 23, 59}, {2025, 1, 1, 0, 0},
        {2025, 1, 1, 0, 0}, {2025, 1, 1, 0, 1}, {2025, 1, 1, 0, 1}},
       {2025, 1, 1, 0, 1}, 6},
      {"two midnights in a row (a clock being set)",
       {{2024, 3, 5, 23, 59}, {2024, 3, 5, 23, 59}, {2024, 3, 6, 0, 0},
        {2024, 3, 7, 0, 0}, {2024, 3, 7, 0, 0}, {2024, 3, 8, 0, 0},
        {2024, 3, 8, 0, 1}, {2024, 3, 8, 0, 2}, {2024, 3, 8, 0, 3}},
       {2024, 3, 8, 0, 2}, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Case);
    ScriptedClock clock{row.Readings};
    ClockSnapshot s = TakeClockSnapshot(ReadScript, &clock);
    EXPECT_EQ(clock.Next, row.Reads);
    EXPECT_EQ(s.Year, row.Expected.Year);
    EXPECT_EQ(s.Month, row.Expected.Month);
    EXPECT_EQ(s.Day, row.Expected.Day);
    EXPECT_EQ(s.Hour, row.Expected.Hour);
    EXPECT_EQ(s.Min, row.Expected.Min);
  }
}

}  // namespace
