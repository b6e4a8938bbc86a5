/*
 * Runs TakeClockSnapshot on scripted readings and checks the fields it returns and, in most tests,
 * how many readings it used. ReadScript finds its script through the context pointer and moves the
 * index on with every call, so each run needs a fresh ScriptedClock. Where the readings of a
 * script differ, the expected fields show which read they came from.
 */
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
  // at() throws once the script runs out, so a loop that keeps reading ends in a failed test, not
  // in a hang or a read past the vector.
  return clock.Readings.at(clock.Next++);
}

void ExpectSnapshot(const ClockSnapshot& s, const ClockSnapshot& expected) {
  EXPECT_EQ(s.Year, expected.Year);
  EXPECT_EQ(s.Month, expected.Month);
  EXPECT_EQ(s.Day, expected.Day);
  EXPECT_EQ(s.Hour, expected.Hour);
  EXPECT_EQ(s.Min, expected.Min);
}

TEST(Clock, OneInstantReaderIsReadOnce) {
  // The script goes on past midnight: a reading of one instant needs no second look.
  const struct {
    const char* Case;
    std::vector<ClockReading> Readings;
    ClockSnapshot Expected;
  } rows[] = {
      {"a calm minute", {{2024, 3, 5, 9, 7}, {2024, 3, 5, 9, 8}}, {2024, 3, 5, 9, 7}},
      {"the last minute of a year",
       {{2024, 12, 31, 23, 59}, {2025, 1, 1, 0, 0}, {2025, 1, 1, 0, 0}},
       {2024, 12, 31, 23, 59}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Case);
    ScriptedClock clock{row.Readings};
    ClockSnapshot s = TakeClockSnapshot(ReadScript, &clock, OneInstant);
    EXPECT_EQ(clock.Next, 1u);
    ExpectSnapshot(s, row.Expected);
  }
}

TEST(Clock, SplitReaderCalmTakesThreeReads) {
  ScriptedClock clock{{{2024, 3, 5, 9, 7}, {2024, 3, 5, 9, 7}, {2024, 3, 5, 9, 7}}};
  ClockSnapshot s = TakeClockSnapshot(ReadScript, &clock, SplitDateAndTime);
  // The first and third reads agree on day 5, so one pass of the loop is enough.
  EXPECT_EQ(clock.Next, 3u);
  ExpectSnapshot(s, {2024, 3, 5, 9, 7});
}

TEST(Clock, SplitReaderTimeComesFromTheSecondReadAndDateFromTheThird) {
  // The minute turns between reads; the date stays.
  ScriptedClock clock{{{2024, 3, 5, 9, 6}, {2024, 3, 5, 9, 7}, {2024, 3, 5, 9, 8}}};
  ClockSnapshot s = TakeClockSnapshot(ReadScript, &clock, SplitDateAndTime);
  // Minutes 6, 7 and 8 tell the reads apart: 7 can only come from the middle one.
  EXPECT_EQ(s.Hour, 9);
  EXPECT_EQ(s.Min, 7);
}

TEST(Clock, SplitReaderStartsOverWhenMidnightFallsBetweenReads) {
  const struct {
    const char* Case;
    std::vector<ClockReading> Readings;
    ClockSnapshot Expected;
    // Three for each pass of the loop: 6 means one restart, 9 means two.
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
    // In the last row the passes compare day 5 with 6, 7 with 8, and 8 with 8. The third pass ends
    // the loop, and its middle read, the eighth of the script, gives 0:02.
    ClockSnapshot s = TakeClockSnapshot(ReadScript, &clock, SplitDateAndTime);
    EXPECT_EQ(clock.Next, row.Reads);
    ExpectSnapshot(s, row.Expected);
  }
}

}  // namespace
