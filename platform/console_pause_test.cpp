#include "platform/console_pause.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsolePause, WaitsOnlyAloneOnTheConsoleAfterShowingSomething) {
  const ConsoleView start = {1, true, true, 0, 0};
  const struct {
    const char* Case;
    ConsoleView AtExit;
    bool Waits;
  } rows[] = {
      {"dropped on the exe, usage shown", {1, true, true, 0, 14}, true},
      {"dropped on the exe, error line shown", {1, true, true, 0, 1}, true},
      {"a line without its end", {1, true, true, 9, 0}, true},
      {"dropped on the exe, renamed in silence", {1, true, true, 0, 0}, false},
      {"from a command prompt", {2, true, true, 0, 1}, false},
      {"from a batch file", {3, true, true, 0, 1}, false},
      {"no console at all", {0, false, false, 0, 0}, false},
      {"input redirected", {1, false, true, 0, 1}, false},
      {"output redirected", {1, true, false, 0, 1}, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ShouldWaitForKey(start, row.AtExit), row.Waits) << row.Case;
}

TEST(ConsolePause, CursorIsComparedWithWhereItStarted) {
  // A console that already held text: only a move from there counts.
  const ConsoleView start = {1, true, true, 4, 7};
  EXPECT_FALSE(ShouldWaitForKey(start, start));
  EXPECT_TRUE(ShouldWaitForKey(start, {1, true, true, 0, 8}));
  EXPECT_TRUE(ShouldWaitForKey(start, {1, true, true, 5, 7}));
}

}  // namespace
