// The Windows side of platform.h and the process entry, on kernel32 alone: no C runtime
// (platform/no_crt_win32.cpp supplies what the compiler may call).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/renstamp.h"
#include "platform/command_line.h"
#include "platform/console_pause.h"
#include "platform/platform.h"

namespace {

// Writes `units` units of text, bytes with WriteFile or UTF-16 units to a console with
// WriteConsoleW, retrying partial writes. A missing handle (NULL, INVALID_HANDLE_VALUE)
// fails like any other write. 0 when all is out, else the error of the write that failed.
DWORD WriteAll(HANDLE out, bool console, const char* text, DWORD units) {
  while (units > 0) {
    DWORD written = 0;
    BOOL done = console ? WriteConsoleW(out, text, units, &written, NULL)
                        : WriteFile(out, text, units, &written, NULL);
    if (!done || written == 0) {
      DWORD error = GetLastError();
      return error != 0 ? error : ERROR_WRITE_FAULT;
    }
    text += console ? 2 * written : written;
    units -= written;
  }
  return 0;
}

const int kTextUnits = kStdoutTextCapacity;  // a byte or a pair of bytes gives one unit

// Writes len bytes of text in code page `from`. A console takes UTF-16, which reads right
// whatever the console's code page. Anything else takes bytes in code page `to`: as they
// are where that is `from`, else converted, with ? for what it lacks rather than a
// look-alike, or as they are where they cannot be (among them UTF-8 to an ANSI code page
// that is UTF-8, which takes no such choice).
DWORD WriteText(HANDLE out, const char* bytes, unsigned len, UINT from, UINT to) {
  if (len == 0) return 0;
  DWORD mode;
  bool console = GetConsoleMode(out, &mode);
  if (!console && from == to) return WriteAll(out, false, bytes, len);
  WCHAR text[kTextUnits];
  int units = MultiByteToWideChar(from, 0, bytes, static_cast<int>(len), text, kTextUnits);
  if (console) {
    if (units == 0) return GetLastError();
    return WriteAll(out, true, reinterpret_cast<const char*>(text), static_cast<DWORD>(units));
  }
  char converted[2 * kTextUnits];
  int n = units == 0 ? 0
                     : WideCharToMultiByte(to, WC_NO_BEST_FIT_CHARS, text, units, converted,
                                           sizeof converted, NULL, NULL);
  if (n == 0) return WriteAll(out, false, bytes, len);
  return WriteAll(out, false, converted, static_cast<DWORD>(n));
}

// The file name of this program's executable in the code page; without .exe, which
// Windows users do not type, for a command name. Read in UTF-16, which has no lead bytes
// to mind, with room for the longest path Windows has.
BoundedText ProgramNameIn(UINT codePage, bool command) {
  WCHAR own[32768];
  DWORD n = GetModuleFileNameW(NULL, own, 32768);
  DWORD start = 0;
  for (DWORD i = 0; i < n; ++i)
    if (own[i] == '\\' || own[i] == '/' || own[i] == ':') start = i + 1;
  BoundedText name;
  int len = n == start ? 0
                       : WideCharToMultiByte(codePage, 0, own + start, static_cast<int>(n - start),
                                             name.Bytes, BoundedText::Capacity, NULL, NULL);
  name.Len = static_cast<unsigned>(len);
  if (command && name.Len > 4 && SameAsLower(name.Bytes + name.Len - 4, 4, ".exe")) name.Len -= 4;
  name.Bytes[name.Len] = 0;
  return name;
}

UINT CodePageOf(NameForm form) { return form == NamesInUtf8 ? CP_UTF8 : CP_ACP; }

// Writes the line, in the code page, and CR LF as one write to standard error: a file or
// pipe gets it in the ANSI code page.
void WriteErrorLineIn(UINT codePage, const char* bytes, unsigned len) {
  char line[kMessageCapacity + 2];
  if (len > kMessageCapacity) len = kMessageCapacity;
  memcpy(line, bytes, len);
  line[len] = '\r';
  line[len + 1] = '\n';
  WriteText(GetStdHandle(STD_ERROR_HANDLE), line, len + 2, codePage, CP_ACP);
}

}  // namespace

// Arguments are read from the command line in UTF-16, and each is taken in the ANSI code
// page only where that holds it exactly: GetCommandLineA's best-fit conversion turns a
// character the code page lacks into a look-alike (café.txt into cafe.txt), which could
// name another entry that exists.
static ArgumentStatus ReadArgumentInto(unsigned index, BoundedText& out) {
  WCHAR wide[kLongestPath];  // each unit takes at least one byte: more is too long
  unsigned units = CommandLineArgument(GetCommandLineW(), index, wide, kLongestPath);
  int taken = static_cast<int>(units < kLongestPath ? units : kLongestPath);
  // UTF-8 takes neither the flag nor the report of a default character.
  bool utf8 = ActiveCharacterRule().Utf8;
  BOOL defaulted = FALSE;
  char bytes[3 * kLongestPath];  // at most three bytes a unit in any ANSI code page
  int n = taken == 0 ? 0
                     : WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, taken,
                                           bytes, sizeof bytes, NULL, utf8 ? NULL : &defaulted);
  unsigned len = static_cast<unsigned>(n);  // 0 when the conversion failed
  AssignBytes(out, bytes, len < kLongestPath ? len : kLongestPath);
  if (units > kLongestPath || len > kLongestPath) return ArgumentTooLong;
  // Exact when no character became the default one and the bytes read back as given.
  WCHAR back[kLongestPath];
  bool exact = !defaulted && MultiByteToWideChar(CP_ACP, 0, bytes, n, back, kLongestPath) == taken;
  for (int i = 0; exact && i < taken; ++i) exact = back[i] == wide[i];
  if (exact) return ArgumentWhole;
  if (!utf8) {  // else these bytes are UTF-8 already, a lone surrogate as U+FFFD
    n = WideCharToMultiByte(CP_UTF8, 0, wide, taken, bytes, sizeof bytes, NULL, NULL);
    AssignBytes(out, bytes, static_cast<unsigned>(n));
  }
  return ArgumentOutsideCodePage;
}

ArgumentStatus ReadArgument(unsigned index, ArgumentText& text) {
  // Each argument read gets room of its own from the system, held until the process ends.
  // Where there is none, it is refused as too long: nothing is renamed.
  void* room = VirtualAlloc(NULL, sizeof(BoundedText), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (room == NULL) {
    text = {"", 0};
    return ArgumentTooLong;
  }
  BoundedText& out = *static_cast<BoundedText*>(room);
  ArgumentStatus status = ReadArgumentInto(index, out);
  text = {out.Bytes, out.Len};
  return status;
}

bool TakeClockSnapshot(ClockSnapshot& clock, unsigned&) {
  SYSTEMTIME now;
  GetLocalTime(&now);  // the one clock call that cannot fail
  clock.Year = now.wYear;
  clock.Month = now.wMonth;
  clock.Day = now.wDay;
  clock.Hour = now.wHour;
  clock.Min = now.wMinute;
  return true;
}

CharacterRule ActiveCharacterRule() {
  CharacterRule rule = {NoLeadBytes(), false, false};
  rule.TrailingDotsAndSpacesDropped = true;
  rule.PatternsUnexpanded = true;
  rule.VerbatimPrefixes = true;
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return rule;
  if (info.MaxCharSize == 2) {
    // Pairs of range ends, closed by a pair of zeros.
    for (unsigned i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
      AddLeadBytes(rule.Lead, info.LeadByte[i], info.LeadByte[i + 1]);
  }
  // The one ANSI code page of characters up to four bytes is UTF-8 (65001: the exe's
  // manifest asks for it, and Windows' "Beta: Use Unicode UTF-8" setting gives it).
  rule.Utf8 = info.MaxCharSize == 4;
  return rule;
}

BoundedText ReadProgramName() { return ProgramNameIn(CP_ACP, false); }

BoundedText ReadCommandName(NameForm form) { return ProgramNameIn(CodePageOf(form), true); }

RenameResult RenameNoReplace(const char* from, const char* to) {
  // MoveFileA takes MAX_PATH characters at most, \\?\ or not: the names go to MoveFileW,
  // back in the UTF-16 they were read in (exactly, as ReadArgument took them).
  WCHAR wideFrom[BoundedText::Capacity + 1], wideTo[BoundedText::Capacity + 1];
  MultiByteToWideChar(CP_ACP, 0, from, -1, wideFrom, BoundedText::Capacity + 1);
  MultiByteToWideChar(CP_ACP, 0, to, -1, wideTo, BoundedText::Capacity + 1);
  // Without MOVEFILE_REPLACE_EXISTING, MoveFile fails when the new name is taken.
  RenameResult result = {};
  result.Error = MoveFileW(wideFrom, wideTo) ? 0 : GetLastError();
  return result;
}

// MoveFileW is one call: no interrupt can come between steps of it.
unsigned long long HoldInterrupts() { return 0; }
void LetInterruptsIn(unsigned long long) {}

BoundedText DescribeError(unsigned error) {
  char words[512];
  // On one line (MAX_WIDTH_MASK), as a message line takes it: the line breaks of the text
  // become blanks, one of them at its end.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           NULL, error, 0, words, sizeof words, NULL);
  while (n > 0 && words[n - 1] == ' ') --n;
  BoundedText t;
  if (n > 0) {
    AssignBytes(t, words, n);
    return t;
  }
  // No text for this code: give the number.
  char digits[10];
  unsigned d = 0;
  do {
    digits[d++] = static_cast<char>('0' + error % 10);
    error /= 10;
  } while (error != 0);
  AssignCString(t, "error ");
  while (d > 0) AppendBytes(t, &digits[--d], 1);
  return t;
}

unsigned WriteStdoutText(const TextPiece* pieces, unsigned count) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (unsigned i = 0; i < count; ++i) {
    // The text is Shift-JIS throughout: a name goes into it from the ANSI code page.
    UINT from = pieces[i].ShiftJis ? 932 : CP_ACP;
    DWORD error = WriteText(out, pieces[i].Bytes, pieces[i].Len, from, 932);
    if (error != 0) return error;
  }
  return 0;
}

void WriteErrorLine(const char* bytes, unsigned len, NameForm form) {
  WriteErrorLineIn(CodePageOf(form), bytes, len);
}

// A file dropped on the exe or sent from Explorer's "Send To" starts the program in a
// console window of its own, which closes as the program exits. What the run showed
// there (the usage text, an error) is held until a key is pressed, for a few minutes
// at most.
namespace {

ConsoleView LookAtConsole() {
  ConsoleView view = {};
  DWORD ids[2];  // too small past two processes: the count comes back all the same
  view.AttachedProcesses = GetConsoleProcessList(ids, 2);
  view.HasWindow = GetConsoleWindow() != NULL;
  DWORD mode;
  view.InputIsConsole = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen) &&
      GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    view.OutputIsConsole = true;
    view.CursorColumn = screen.dwCursorPosition.X;
    view.CursorRow = screen.dwCursorPosition.Y;
  }
  return view;
}

// The console's input as the bounded wait reads it: the input handle is signalled while
// events wait in it, so a read after the wait returns at once.
struct KernelConsole {
  HANDLE In;
  unsigned Now() { return GetTickCount(); }
  ConsoleInput Next(unsigned ms) {
    DWORD woke = WaitForSingleObject(In, ms);
    if (woke == WAIT_TIMEOUT) return InputTimedOut;
    INPUT_RECORD event;
    DWORD got;
    if (woke != WAIT_OBJECT_0 || !ReadConsoleInputA(In, &event, 1, &got) || got != 1)
      return InputBroken;
    if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) return InputOther;
    WORD key = event.Event.KeyEvent.wVirtualKeyCode;  // a modifier key alone does not count
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU ? InputOther : InputKey;
  }
};

// A build for the tests waits as many milliseconds as RENSTAMP_TEST_KEY_WAIT says, so that
// a test sees the bound end the wait; its prompt still names the shipped one.
#ifdef RENSTAMP_TEST_KEY_WAIT
const unsigned kKeyWait = RENSTAMP_TEST_KEY_WAIT;
#else
const unsigned kKeyWait = kKeyWaitMilliseconds;
#endif

void WaitForKey() {
  static_assert(kKeyWaitMilliseconds == 3 * 60 * 1000, "the prompt names the bound");
  static const char kPrompt[] = "Press any key to close this window (it closes in 3 minutes).";
  WriteText(GetStdHandle(STD_OUTPUT_HANDLE), kPrompt, sizeof kPrompt - 1, CP_ACP, CP_ACP);
  KernelConsole console = {GetStdHandle(STD_INPUT_HANDLE)};
  FlushConsoleInputBuffer(console.In);
  WaitForKeyWithin(console, kKeyWait);
}

}  // namespace

namespace {

// On 64-bit Windows, WOW64 shows a 32-bit process SysWOW64 where a path names System32,
// so the entry renamed would not be the one the user named: the 32-bit exe turns that
// redirection off for the whole run, before it touches any path. This is safe because the
// exe loads nothing after start-up (kernel32 is bound at load), and no DLL is looked up in
// the 64-bit System32. The function is looked up at run time: 32-bit Windows, XP among
// them, has none, and nothing to turn off.
void SeeSystem32AsNamed() {
#if defined(__i386__)
  typedef BOOL(WINAPI * Disable)(PVOID*);
  FARPROC found =
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "Wow64DisableWow64FsRedirection");
  PVOID old;
  if (found != NULL) reinterpret_cast<Disable>(reinterpret_cast<void (*)()>(found))(&old);
#endif
}

}  // namespace

// The entry Windows calls; there is no C runtime to call main.
extern "C" __attribute__((force_align_arg_pointer)) void mainCRTStartup() {
  SeeSystem32AsNamed();
  ConsoleView atStart = LookAtConsole();
  UINT status = static_cast<UINT>(RenstampMain());
  if (ShouldWaitForKey(atStart, LookAtConsole())) WaitForKey();
  ExitProcess(status);
}
