/*
 * Compares two looks at the console; only the cursor position is taken from the first, the rest
 * from the second.
 */
#include "platform/console_pause.h"

bool ShouldWaitForKey(const ConsoleView& atStart, const ConsoleView& atExit) {
  bool alone = atExit.AttachedProcesses == 1;
  bool allConsole = atExit.InputIsConsole && atExit.OutputIsConsole;
  bool showedSomething = atExit.CursorColumn != atStart.CursorColumn ||
                         atExit.CursorRow != atStart.CursorRow;
  return alone && atExit.HasWindow && allConsole && showedSomething;
}
