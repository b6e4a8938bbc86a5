// Renaming what was sent: renstamp.exe from the companion's own folder, once per file,
// its error line collected from a pipe.
#include "platform/command_line.h"
#include "sendto/quote.h"
#include "sendto/sendto_win32.h"

namespace {

// The most of a run's output kept: renstamp writes one line.
const DWORD kOutputKept = 65536;

struct Bytes {
  char* Data;
  DWORD Len;
};

// Reads whatever waits in the pipe, keeping up to kOutputKept bytes in all.
void Drain(HANDLE pipe, Bytes& out) {
  DWORD waiting;
  while (PeekNamedPipe(pipe, NULL, 0, NULL, &waiting, NULL) && waiting > 0) {
    char chunk[4096];
    DWORD got;
    if (!ReadFile(pipe, chunk, waiting < sizeof chunk ? waiting : sizeof chunk, &got, NULL) ||
        got == 0)
      return;
    for (DWORD i = 0; i < got && out.Len < kOutputKept; ++i) out.Data[out.Len++] = chunk[i];
  }
}

// The first line renstamp wrote, less its "renstamp: ": in the ANSI code page, which is
// the companion's as it is renstamp's (both exes' manifests ask for UTF-8), or in UTF-8,
// which renstamp writes where the code page lacks a character of a name.
void AppendErrorLine(WideText& reason, const Bytes& out) {
  DWORD end = 0;
  while (end < out.Len && out.Data[end] != '\r' && out.Data[end] != '\n') ++end;
  static const struct {
    UINT CodePage;
    DWORD Flags;
  } kReadings[] = {{CP_ACP, MB_ERR_INVALID_CHARS}, {CP_UTF8, MB_ERR_INVALID_CHARS}, {CP_ACP, 0}};
  int length = static_cast<int>(end);
  for (const auto& reading : kReadings) {
    int units = length == 0 ? 0
                            : MultiByteToWideChar(reading.CodePage, reading.Flags, out.Data,
                                                  length, NULL, 0);
    if (units == 0) continue;
    void* room = HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(units) * sizeof(wchar_t));
    if (room == NULL) return;
    wchar_t* text = static_cast<wchar_t*>(room);
    units = MultiByteToWideChar(reading.CodePage, reading.Flags, out.Data, length, text, units);
    static const wchar_t kProgram[] = L"renstamp: ";
    const int kProgramLen = sizeof kProgram / sizeof kProgram[0] - 1;
    bool named = units > kProgramLen &&
                 CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text, kProgramLen, kProgram,
                                kProgramLen) == CSTR_EQUAL;
    int skip = named ? kProgramLen : 0;
    AppendUnits(reason, text + skip, static_cast<unsigned>(units - skip));
    HeapFree(GetProcessHeap(), 0, room);
    return;
  }
}

// Runs `exe option file` with no window, its standard output and error into one pipe.
// True when renstamp renamed the file; else reason says why not.
bool RenameOne(const WideText& exe, const wchar_t* option, const wchar_t* file, unsigned len,
               WideText& reason) {
  const SendToWords& words = WordsIn(UserLanguage());
  unsigned quotedLen = QuoteArgument(file, len, NULL, 0);
  if (quotedLen == kCannotQuote) {
    Append(reason, words.QuoteInName);
    return false;
  }
  WideText command = {};
  wchar_t quote = '"';
  AppendUnits(command, &quote, 1);
  AppendUnits(command, exe.Units, exe.Len);
  AppendUnits(command, &quote, 1);
  Append(command, L" ");
  Append(command, option);
  Append(command, L" ");
  unsigned at = command.Len;
  for (unsigned i = 0; i < quotedLen; ++i) AppendUnits(command, L" ", 1);
  if (command.Units == NULL || command.Len != at + quotedLen) {
    FreeText(command);
    AppendSystemReason(reason, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  QuoteArgument(file, len, command.Units + at, quotedLen);

  // Set field by field: as an initializer, 32-bit GCC keeps it in a writable section of
  // its own, a 512-byte block of the exe.
  SECURITY_ATTRIBUTES inherited;
  inherited.nLength = sizeof inherited;
  inherited.lpSecurityDescriptor = NULL;
  inherited.bInheritHandle = TRUE;
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, kOutputKept)) {
    AppendSystemReason(reason, GetLastError());
    FreeText(command);
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  PROCESS_INFORMATION process;
  // The full path as the application: Windows then searches no folder for it.
  BOOL started = CreateProcessW(exe.Units, command.Units, NULL, NULL, TRUE, CREATE_NO_WINDOW,
                                NULL, NULL, &start, &process);
  DWORD startError = GetLastError();
  CloseHandle(writeEnd);
  FreeText(command);
  if (!started) {
    CloseHandle(readEnd);
    Append(reason, words.CannotStart);
    AppendUnits(reason, exe.Units, exe.Len);
    Append(reason, L": ");
    AppendSystemReason(reason, startError);
    return false;
  }
  CloseHandle(process.hThread);
  // Read while it runs, so a long line never fills the pipe; the end of the process,
  // not of the pipe, ends the reading, as a process it started could hold the pipe open.
  Bytes out = {static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, kOutputKept)), 0};
  DWORD woke;
  do {
    woke = WaitForSingleObject(process.hProcess, 50);
    if (out.Data != NULL) Drain(readEnd, out);
  } while (woke == WAIT_TIMEOUT);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(readEnd);
  if (status != 0) {
    unsigned before = reason.Len;
    if (out.Data != NULL) AppendErrorLine(reason, out);
    if (reason.Len == before) {
      Append(reason, words.ExitStatus);
      AppendNumber(reason, status);
    }
  }
  if (out.Data != NULL) HeapFree(GetProcessHeap(), 0, out.Data);
  return status == 0;
}

}  // namespace

bool RenameEach(const wchar_t* line, unsigned first, const wchar_t* option) {
  WideText exe = OwnPath();
  unsigned folderLen = 0;
  for (unsigned i = 0; i < exe.Len; ++i)
    if (exe.Units[i] == '\\' || exe.Units[i] == '/') folderLen = i + 1;
  exe.Len = folderLen;
  Append(exe, L"renstamp.exe");

  unsigned units = static_cast<unsigned>(lstrlenW(line));
  WideText file = {};
  AppendUnits(file, line, units);  // no argument is longer than the line
  WideText failures = {};
  // Each argument takes at least one unit of the line, so this many at most. The first
  // argument that reads as empty is past the last: an empty argument names no file.
  for (unsigned index = first; file.Units != NULL && index <= units; ++index) {
    unsigned len = CommandLineArgument(line, index, file.Units, units);
    if (len == 0) break;
    WideText reason = {};
    if (!RenameOne(exe, option, file.Units, len, reason)) {
      AppendUnits(failures, file.Units, len);
      Append(failures, L"\n    ");
      Append(failures, TextOf(reason));
      Append(failures, L"\n");
    }
    FreeText(reason);
  }
  bool allDone = failures.Len == 0;
  if (!allDone) {
    WideText message = {};
    Append(message, WordsIn(UserLanguage()).NotRenamed);
    Append(message, L"\n\n");
    AppendUnits(message, failures.Units, failures.Len);
    ShowMessage(TextOf(message), true);
    FreeText(message);
  }
  FreeText(failures);
  FreeText(file);
  FreeText(exe);
  return allDone;
}
