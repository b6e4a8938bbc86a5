#pragma once
// Whether a console program should hold its console window open before it exits.

// What the program sees of its console at one moment.
struct ConsoleView {
  unsigned AttachedProcesses;  // this process included; 0 without a console
  bool InputIsConsole;         // standard input reads the console's keys
  bool OutputIsConsole;        // standard output and standard error both show in it
  int CursorColumn, CursorRow; // where output shows next; 0, 0 when it goes elsewhere
};

// True when the window would close with the program, taking unread what the run showed:
// the program alone on the console (started from Explorer, by a dropped file or Send To),
// every standard handle that console, and the cursor moved since the start. A command
// prompt or batch file shares the console, and redirected handles mean a caller reads
// the output: then never.
bool ShouldWaitForKey(const ConsoleView& atStart, const ConsoleView& atExit);
