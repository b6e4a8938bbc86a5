// The Windows side of platform.h and the process entry, on kernel32 alone: no C runtime,
// so this file also supplies the memory helpers that the compiler may call.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/renstamp.h"
#include "naming/path_parts.h"
#include "platform/command_line.h"
#include "platform/console_pause.h"
#include "platform/platform.h"

// The stack probe GCC calls on entry to a function whose frame is over a page: it touches
// each page of the new frame from the top down, so Windows commits them one guard page at
// a time. In: the frame size in eax/rax; every register is kept. (libgcc's copy, linked
// with link-time optimization and base relocations, crashes this linker.)
#if defined(__i386__)
asm(".text\n.globl ___chkstk_ms\n___chkstk_ms:\n"
    "  pushl %ecx\n  pushl %eax\n  leal 12(%esp), %ecx\n"  // ecx: the caller's stack top
    "1: cmpl $0x1000, %eax\n  jb 2f\n"
    "  subl $0x1000, %ecx\n  orl $0, (%ecx)\n  subl $0x1000, %eax\n  jmp 1b\n"
    "2: subl %eax, %ecx\n  orl $0, (%ecx)\n  popl %eax\n  popl %ecx\n  ret\n");
#else
asm(".text\n.globl ___chkstk_ms\n___chkstk_ms:\n"
    "  pushq %rcx\n  pushq %rax\n  leaq 24(%rsp), %rcx\n"  // rcx: the caller's stack top
    "1: cmpq $0x1000, %rax\n  jb 2f\n"
    "  subq $0x1000, %rcx\n  orq $0, (%rcx)\n  subq $0x1000, %rax\n  jmp 1b\n"
    "2: subq %rax, %rcx\n  orq $0, (%rcx)\n  popq %rax\n  popq %rcx\n  ret\n");
#endif

extern "C" {

// GCC emits calls to these for struct copies and clears even in freestanding code.
void* memcpy(void* to, const void* from, size_t n) {
  char* d = static_cast<char*>(to);
  const char* s = static_cast<const char*>(from);
  while (n--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  char* d = static_cast<char*>(to);
  const char* s = static_cast<const char*>(from);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return to;
}

void* memset(void* to, int byte, size_t n) {
  char* d = static_cast<char*>(to);
  while (n--) *d++ = static_cast<char>(byte);
  return to;
}

}  // extern "C"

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

// A console takes UTF-16, which reads right whatever its code page: the program's text
// comes from code page 932, a file name from the ANSI code page it was given in.
DWORD WriteToConsole(HANDLE out, const TextPiece& piece) {
  if (piece.Len == 0) return 0;
  WCHAR text[kStdoutTextCapacity];  // a byte or a pair of bytes gives one unit
  int units = MultiByteToWideChar(piece.ShiftJis ? 932 : CP_ACP, 0, piece.Bytes,
                                  static_cast<int>(piece.Len), text, kStdoutTextCapacity);
  if (units == 0) return GetLastError();
  return WriteAll(out, true, reinterpret_cast<const char*>(text), static_cast<DWORD>(units));
}

}  // namespace

ArgumentStatus ReadArgument(unsigned index, BoundedText& out) {
  bool whole = CommandLineArgument(GetCommandLineA(), index, out) && out.Len <= kLongestPath;
  if (whole) return ArgumentWhole;
  out.Len = kLongestPath;
  out.Bytes[out.Len] = 0;
  return ArgumentTooLong;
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
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return rule;
  if (info.MaxCharSize == 2) {
    // Pairs of range ends, closed by a pair of zeros.
    for (unsigned i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
      AddLeadBytes(rule.Lead, info.LeadByte[i], info.LeadByte[i + 1]);
  }
  // The one ANSI code page of characters up to four bytes is UTF-8 (65001, Windows'
  // "Beta: Use Unicode UTF-8" setting).
  rule.Utf8 = info.MaxCharSize == 4;
  return rule;
}

BoundedText ReadProgramName() {
  // Room for more than MAX_PATH: Wine, and a long-path-aware Windows, start programs
  // from longer paths.
  char own[1024];
  BoundedText name;
  LeadByteSet lead = ActiveCharacterRule().Lead;
  DWORD n = GetModuleFileNameA(NULL, own, sizeof own);
  if (n > 0 && n < sizeof own) {
    ExtractLongPathFileName(own, n, lead, name);
  } else {  // no path, or one cut to fit: the program as started
    BoundedText typed;
    CommandLineArgument(GetCommandLineA(), 0, typed);
    name = ExtractFileName(typed, lead);
  }
  return name;
}

BoundedText ReadCommandName() {
  BoundedText name = ReadProgramName();
  unsigned n = name.Len;
  if (n > 4 && name.Bytes[n - 4] == '.') {
    const char* ext = name.Bytes + n - 4;
    if ((ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' && (ext[3] | 0x20) == 'e') {
      name.Len = n - 4;
      name.Bytes[name.Len] = 0;
    }
  }
  return name;
}

RenameResult RenameNoReplace(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING, MoveFile fails when the new name is taken.
  RenameResult result = {MoveFileA(from, to) ? 0 : GetLastError(), false};
  return result;
}

BoundedText DescribeError(unsigned error) {
  char words[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error,
                           0, words, sizeof words, NULL);
  while (n > 0 && (words[n - 1] == '\r' || words[n - 1] == '\n' || words[n - 1] == ' ')) --n;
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
  DWORD mode;
  bool console = GetConsoleMode(out, &mode);
  for (unsigned i = 0; i < count; ++i) {
    DWORD error = console ? WriteToConsole(out, pieces[i])
                          : WriteAll(out, false, pieces[i].Bytes, pieces[i].Len);
    if (error != 0) return error;
  }
  return 0;
}

void WriteErrorLine(const char* bytes, unsigned len) {
  char line[kMessageCapacity + 2];
  if (len > kMessageCapacity) len = kMessageCapacity;
  memcpy(line, bytes, len);
  line[len] = '\r';
  line[len + 1] = '\n';
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), false, line, len + 2);
}

// A file dropped on the exe or sent from Explorer's "Send To" starts the program in a
// console window of its own, which closes as the program exits. What the run showed
// there (the usage text, an error) is held until a key is pressed.
namespace {

ConsoleView LookAtConsole() {
  ConsoleView view = {};
  DWORD ids[2];  // too small past two processes: the count comes back all the same
  view.AttachedProcesses = GetConsoleProcessList(ids, 2);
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

// Returns at the first key pressed, modifier keys alone not counting.
void WaitForKey() {
  static const char kPrompt[] = "Press any key to close this window.";
  DWORD written;
  WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), kPrompt, sizeof kPrompt - 1, &written, NULL);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(in);
  INPUT_RECORD event;
  DWORD got;
  while (ReadConsoleInputA(in, &event, 1, &got) && got == 1) {
    if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) continue;
    WORD key = event.Event.KeyEvent.wVirtualKeyCode;
    if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) return;
  }
}

}  // namespace

// The entry Windows calls; there is no C runtime to call main.
extern "C" __attribute__((force_align_arg_pointer)) void mainCRTStartup() {
  ConsoleView atStart = LookAtConsole();
  UINT status = static_cast<UINT>(RenstampMain());
  if (ShouldWaitForKey(atStart, LookAtConsole())) WaitForKey();
  ExitProcess(status);
}
