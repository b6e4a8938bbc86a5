#pragma once
// Whether a console program should hold its console window open before it exits, and
// the wait that holds it.

// What the program sees of its console at one moment.
struct ConsoleView {
  unsigned AttachedProcesses;  // this process included; 0 without a console
  bool HasWindow;              // the console shows in a window (none when started with
                               // CREATE_NO_WINDOW, as services and launchers do)
  bool InputIsConsole;         // standard input reads the console's keys
  bool OutputIsConsole;        // standard output and standard error both show in it
  int CursorColumn, CursorRow; // where output shows next; 0, 0 when it goes elsewhere
};

// True when the window would close with the program, taking unread what the run showed:
// the program alone on a console with a window (started from Explorer, by a dropped file
// or Send To), every standard handle that console, and the cursor moved since the start.
// A command prompt or batch file shares the console, redirected handles mean a caller
// reads the output, and a console without a window has no one to press a key: then never.
bool ShouldWaitForKey(const ConsoleView& atStart, const ConsoleView& atExit);

// The longest the window is held: one that nobody sees (a scheduled task on a hidden
// desktop) still closes, and the run still ends.
const unsigned kKeyWaitMilliseconds = 3 * 60 * 1000;

enum ConsoleInput {
  InputKey,       // a key was pressed
  InputOther,     // an event that is no key press: a key released, a modifier, the mouse
  InputTimedOut,  // nothing came within the time asked
  InputBroken,    // the console's input cannot be read
};

// Waits until a key is pressed, the input breaks, or limit milliseconds have passed,
// whichever is first. Console gives Now(), a millisecond count that may wrap around, and
// Next(ms), the next input within ms milliseconds.
template <typename Console>
void WaitForKeyWithin(Console& console, unsigned limit) {
  unsigned start = console.Now();
  for (;;) {
    unsigned spent = console.Now() - start;
    if (spent >= limit) return;
    if (console.Next(limit - spent) != InputOther) return;
  }
}
