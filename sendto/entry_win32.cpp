// renstamp-sendto.exe's entry (platform/no_crt_win32.cpp supplies what the compiler may
// call in a program without a C runtime).
#include "platform/command_line.h"
#include "sendto/sendto_win32.h"

namespace {

// The companion's road: no argument sets Send To up (or removes it); a layout and files,
// as a shortcut sends them, renames each file; files alone, as dropped on the exe, take
// the default layout.
bool Run() {
  const wchar_t* line = GetCommandLineW();
  unsigned units = static_cast<unsigned>(lstrlenW(line));
  WideText first = {};
  AppendUnits(first, line, units);  // room for any argument of the line
  if (first.Units == NULL) return false;
  unsigned len = CommandLineArgument(line, 1, first.Units, units);
  first.Units[len] = 0;
  bool done = true;
  if (len == 0) {
    SetUpOrRemoveShortcuts();
  } else if (!IsLayoutArgument(first.Units, len)) {
    done = RenameEach(line, 1, kSendToShortcutTable[0].Option);
  } else {
    wchar_t probe[1];
    if (CommandLineArgument(line, 2, probe, 1) == 0)
      ShowMessage(WordsIn(UserLanguage()).NoFiles, false);
    else
      done = RenameEach(line, 2, first.Units);
  }
  FreeText(first);
  return done;
}

}  // namespace

// The entry Windows calls; there is no C runtime to call WinMain. Exit status 1 when a
// file was not renamed.
extern "C" __attribute__((force_align_arg_pointer)) void WinMainCRTStartup() {
  ExitProcess(Run() ? 0 : 1);
}
