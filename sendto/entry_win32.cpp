// renstamp-sendto.exe's entry (platform/no_crt_win32.cpp supplies what the compiler may
// call in a program without a C runtime).
#include "platform/command_line.h"
#include "sendto/message_win32.h"
#include "sendto/run_win32.h"
#include "sendto/shortcuts_win32.h"
#include "sendto/wide_text_win32.h"

namespace {

// The companion's road: no argument sets Send To up (or removes it); a layout and files,
// as a shortcut sends them, renames each file; files alone, as dropped on the exe, take
// the default layout.
bool Run() {
  const wchar_t* line = GetCommandLineW();
  unsigned count = CommandLineArgumentCount(line);
  if (count <= 1) return SetUpOrRemoveShortcuts();
  unsigned units = static_cast<unsigned>(lstrlenW(line));
  WideText first = {};
  AppendUnits(first, line, units);  // room for any argument of the line
  if (first.Lost) return false;
  unsigned len = CommandLineArgument(line, 1, first.Units, units);
  bool layout = IsLayoutArgument(first.Units, len);
  bool done = true;
  if (!layout) {
    done = RenameEach(line, 1, count, kSendToShortcutTable[0].Option);
  } else if (count == 2) {
    ShowMessage(WordsIn(UserLanguage())[Word::NoFiles], false);
  } else {
    first.Units[len] = 0;
    done = RenameEach(line, 2, count, first.Units);
  }
  FreeText(first);
  return done;
}

}  // namespace

// The entry Windows calls; there is no C runtime to call WinMain. Exit status 1 when a
// file was not renamed, or Send To could not be set up or removed.
extern "C" __attribute__((force_align_arg_pointer)) void WinMainCRTStartup() {
  ExitProcess(Run() ? 0 : 1);
}
