#include "platform/console_pause.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ConsolePause, WaitsOnlyAloneOnAWindowedConsoleAfterShowingSomething) {
  const ConsoleView start = {1, true, true, true, 0, 0};
  const struct {
    const char* Case;
    ConsoleView AtExit;
    bool Waits;
  } rows[] = {
      {"dropped on the exe, usage shown", {1, true, true, true, 0, 14}, true},
      {"dropped on the exe, error line shown", {1, true, true, true, 0, 1}, true},
      {"a line without its end", {1, true, true, true, 9, 0}, true},
      {"dropped on the exe, renamed in silence", {1, true, true, true, 0, 0}, false},
      {"from a command prompt", {2, true, true, true, 0, 1}, false},
      {"from a batch file", {3, true, true, true, 0, 1}, false},
      {"no console at all", {0, false, false, false, 0, 0}, false},
      {"input redirected", {1, true, false, true, 0, 1}, false},
      {"output redirected", {1, true, true, false, 0, 1}, false},
      {"started without a window (CREATE_NO_WINDOW)", {1, false, true, true, 0, 1}, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ShouldWaitForKey(start, row.AtExit), row.Waits) << row.Case;
}

TEST(ConsolePause, CursorIsComparedWithWhereItStarted) {
  // A console that already held text: only a move from there counts.
  const ConsoleView start = {1, true, true, true, 4, 7};
  EXPECT_FALSE(ShouldWaitForKey(start, start));
  EXPECT_TRUE(ShouldWaitForKey(start, {1, true, true, true, 0, 8}));
  EXPECT_TRUE(ShouldWaitForKey(start, {1, true, true, true, 5, 7}));
}

// A console whose input comes at set moments, on a clock that moves only as the wait
// waits: a wait asked for past the bound shows as time past it. It records each wait.
struct ScriptedConsole {
  struct Input {
    unsigned At;  // milliseconds after the start
    ConsoleInput What;
  };
  unsigned Start;
  std::vector<Input> Inputs;
  unsigned Clock;
  size_t Taken = 0;
  std::vector<unsigned> Asked;

  unsigned Now() const { return Clock; }
  unsigned Elapsed() const { return Clock - Start; }
  ConsoleInput Next(unsigned ms) {
    Asked.push_back(ms);
    if (Asked.size() > 1000) {  // a wait that never ends: stop it, loudly
      ADD_FAILURE() << "more than 1000 waits";
      return InputBroken;
    }
    if (Taken < Inputs.size() && Inputs[Taken].At <= Elapsed() + ms) {
      if (Inputs[Taken].At > Elapsed()) Clock = Start + Inputs[Taken].At;
      return Inputs[Taken++].What;
    }
    Clock += ms;
    return InputTimedOut;
  }
};

TEST(ConsolePause, WaitEndsAtAKeyOrAtTheBound) {
  const unsigned limit = kKeyWaitMilliseconds;
  std::vector<ScriptedConsole::Input> steady;  // something other than a key every second
  for (unsigned t = 0; t < 2 * limit; t += 1000) steady.push_back({t, InputOther});
  const struct {
    const char* Case;
    unsigned Start;
    std::vector<ScriptedConsole::Input> Inputs;
    unsigned EndsAt;
  } rows[] = {
      {"nobody there", 1000, {}, limit},
      {"a key after a minute", 1000, {{60000, InputKey}}, 60000},
      {"a key at once", 1000, {{0, InputKey}}, 0},
      {"other input, then nothing", 1000, {{10, InputOther}, {2000, InputOther}}, limit},
      {"other input, then a key", 1000, {{10, InputOther}, {5000, InputKey}}, 5000},
      {"other input without end", 1000, steady, limit},
      {"input that cannot be read", 1000, {{0, InputBroken}}, 0},
      {"the clock wraps around meanwhile", 0xFFFFFFFFu - 500, {}, limit},
  };
  for (const auto& row : rows) {
    ScriptedConsole console{row.Start, row.Inputs, row.Start, 0, {}};
    WaitForKeyWithin(console, limit);
    EXPECT_EQ(console.Elapsed(), row.EndsAt) << row.Case;
    for (unsigned ms : console.Asked) EXPECT_GT(ms, 0u) << row.Case;  // never a busy loop
  }
}

}  // namespace
