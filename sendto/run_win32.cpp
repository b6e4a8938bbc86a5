// Renaming what was sent: renstamp.exe from the companion's own folder, once per file,
// its error line collected from a pipe.
#include "sendto/run_win32.h"

#include "platform/command_line.h"
#include "sendto/message_win32.h"
#include "sendto/quote.h"
#include "sendto/system_text_win32.h"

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

bool IsSeparator(wchar_t c) { return c == '\\' || c == '/'; }

bool StartsWith(const wchar_t* text, unsigned len, const wchar_t* start, unsigned startLen) {
  if (len < startLen) return false;
  for (unsigned i = 0; i < startLen; ++i)
    if (text[i] != start[i]) return false;
  return true;
}

// The full path of the len units at name, as \\?\ and the path (\\?\UNC\ for a share), so
// that Windows renames exactly the entry named: its last name goes as given, trailing dots
// and spaces included, which Windows would otherwise drop and so name a twin. The folder
// before it is made absolute and plain by Windows (GetFullPathNameW). False, with the
// system's error, when Windows cannot make it absolute.
bool FullPathOf(const wchar_t* name, unsigned len, WideText& full, DWORD& error) {
  if (StartsWith(name, len, L"\\\\?\\", 4)) {
    AppendUnits(full, name, len);
    return true;
  }
  unsigned end = len;  // a folder sent as "C:\My Folder\" is the folder
  while (end > 1 && IsSeparator(name[end - 1]) && !(end == 3 && name[1] == ':')) --end;
  unsigned last = end;  // where its last name starts
  while (last > 0 && !IsSeparator(name[last - 1]) && !(last == 2 && name[1] == ':')) --last;
  bool dots = (end - last == 1 && name[last] == '.') ||
              (end - last == 2 && name[last] == '.' && name[last + 1] == '.');
  if (last == end || dots) last = end;  // a root, "." or "..": Windows reads it whole
  WideText folder = {};
  if (last == 0) {
    Append(folder, ".");
  } else {
    AppendUnits(folder, name, last == end ? end : last);
  }
  WideText plain = {};
  DWORD need = folder.Lost ? 0 : GetFullPathNameW(TextOf(folder), 0, NULL, NULL);
  if (need > 0) {
    AppendUnits(plain, L"", 0);
    for (DWORD i = 0; i < need; ++i) AppendUnits(plain, L" ", 1);
  }
  DWORD got = need == 0 || plain.Lost ? 0 : GetFullPathNameW(TextOf(folder), need, plain.Units, NULL);
  error = got == 0 ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
  FreeText(folder);
  if (got == 0 || got >= need) {
    FreeText(plain);
    return false;
  }
  plain.Len = got;
  if (StartsWith(plain.Units, plain.Len, L"\\\\?\\", 4) ||
      StartsWith(plain.Units, plain.Len, L"\\\\.\\", 4)) {
    AppendText(full, plain);
  } else if (StartsWith(plain.Units, plain.Len, L"\\\\", 2)) {
    Append(full, "\\\\?\\UNC\\");
    AppendUnits(full, plain.Units + 2, plain.Len - 2);
  } else {
    Append(full, "\\\\?\\");
    AppendText(full, plain);
  }
  FreeText(plain);
  if (last < end) {
    if (full.Len > 0 && !IsSeparator(full.Units[full.Len - 1])) Append(full, "\\");
    AppendUnits(full, name + last, end - last);
  }
  if (full.Lost) error = ERROR_NOT_ENOUGH_MEMORY;
  return !full.Lost;
}

// Of renstamp's line for a rename ("rename FULL to FOLDER\NEW: reason"), the reason alone,
// as the box names the file itself; any other line whole.
void AppendReasonOf(WideText& reason, const WideText& line, const WideText& full) {
  WideText start = {};
  Append(start, "rename ");
  AppendText(start, full);
  Append(start, " to ");
  unsigned folder = full.Len;
  while (folder > 0 && full.Units[folder - 1] != '\\') --folder;
  AppendUnits(start, full.Units, folder);
  unsigned at = start.Len;
  bool known = !start.Lost && StartsWith(line.Units, line.Len, start.Units, start.Len);
  FreeText(start);
  if (known) {
    // A name in a folder holds no colon: the first ": " after the folder ends the new name.
    while (at + 1 < line.Len && !(line.Units[at] == ':' && line.Units[at + 1] == ' ')) ++at;
    if (at + 1 < line.Len) {
      AppendUnits(reason, line.Units + at + 2, line.Len - at - 2);
      return;
    }
  }
  AppendText(reason, line);
}

// Runs `exe "full" option` with no window, its standard output and error into one pipe.
// True when renstamp renamed the entry; else reason says why not.
bool RenameOne(const WideText& exe, const WideText& full, const wchar_t* option,
               WideText& reason) {
  const SendToWords words = WordsIn(UserLanguage());
  unsigned quotedLen = QuoteArgument(full.Units, full.Len, NULL, 0);
  if (quotedLen == kCannotQuote) {
    Append(reason, words[Word::QuoteInName]);
    return false;
  }
  WideText command = {};
  wchar_t quote = '"';
  AppendUnits(command, &quote, 1);
  AppendText(command, exe);
  AppendUnits(command, &quote, 1);
  Append(command, " ");
  unsigned at = command.Len;
  for (unsigned i = 0; i < quotedLen; ++i) AppendUnits(command, L" ", 1);
  Append(command, " ");
  Append(command, option);
  if (command.Lost) {
    FreeText(command);
    AppendSystemReason(reason, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  QuoteArgument(full.Units, full.Len, command.Units + at, quotedLen);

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
    Append(reason, words[Word::CannotStart]);
    AppendText(reason, exe);
    Append(reason, ": ");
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
    WideText line = {};
    if (out.Data != NULL) AppendErrorLine(line, out);
    if (line.Len > 0) {
      AppendReasonOf(reason, line, full);
    } else {
      Append(reason, words[Word::ExitStatus]);
      AppendNumber(reason, status);
    }
    FreeText(line);
  }
  if (out.Data != NULL) HeapFree(GetProcessHeap(), 0, out.Data);
  return status == 0;
}

// Appends one failure, "name: reason", as one line of text; gives the lines of the box it
// takes where it wraps after `columns` characters. The name keeps at most three such lines,
// from its end, where a path names the entry; a cut shows as an ellipsis.
unsigned AppendFailureLine(WideText& lines, const wchar_t* name, unsigned nameLen,
                           const WideText& reason, unsigned columns) {
  static const wchar_t kCut = 0x2026;
  unsigned from = nameLen > 3 * columns ? nameLen - 3 * columns + 1 : 0;
  if (from > 0 && name[from] >= 0xDC00 && name[from] <= 0xDFFF) ++from;  // never half of one
  if (from > 0) AppendUnits(lines, &kCut, 1);
  AppendUnits(lines, name + from, nameLen - from);
  Append(lines, ": ");
  AppendText(lines, reason);
  Append(lines, "\n");
  unsigned units = (from > 0 ? 1 : 0) + nameLen - from + 2 + reason.Len;
  return (units + columns - 1) / columns;
}

}  // namespace

bool RenameEach(const wchar_t* line, unsigned first, unsigned count, const wchar_t* option) {
  const SendToWords words = WordsIn(UserLanguage());
  MessageRoom room = RoomOfAMessage();
  // The lines the failures may take: the box also holds its first line, a blank one and
  // the count of those left out.
  unsigned lineRoom = room.Lines > 4 ? room.Lines - 3 : 1;
  WideText exe = OwnPath();
  unsigned folderLen = 0;
  for (unsigned i = 0; i < exe.Len; ++i)
    if (IsSeparator(exe.Units[i])) folderLen = i + 1;
  exe.Len = folderLen;
  Append(exe, "renstamp.exe");

  unsigned units = static_cast<unsigned>(lstrlenW(line));
  WideText file = {};
  AppendUnits(file, line, units);  // no argument is longer than the line
  WideText failures = {};
  unsigned failed = 0, shown = 0, linesUsed = 0;
  for (unsigned index = first; !file.Lost && index < count; ++index) {
    unsigned len = CommandLineArgument(line, index, file.Units, units);
    WideText reason = {};
    bool renamed = false;
    if (len == 0) {
      Append(reason, words[Word::EmptyName]);
    } else {
      WideText full = {};
      DWORD error = 0;
      if (FullPathOf(file.Units, len, full, error))
        renamed = RenameOne(exe, full, option, reason);
      else
        AppendSystemReason(reason, error);
      FreeText(full);
    }
    if (!renamed) {
      ++failed;
      // Listed while the box has room, those after it only counted.
      if (failed == shown + 1) {
        WideText one = {};
        // An empty argument shows as the empty name it is, a pair of quotes.
        unsigned taken = len == 0 ? AppendFailureLine(one, L"\"\"", 2, reason, room.Columns)
                                  : AppendFailureLine(one, file.Units, len, reason, room.Columns);
        if (linesUsed + taken <= lineRoom) {
          AppendText(failures, one);
          linesUsed += taken;
          ++shown;
        }
        FreeText(one);
      }
    }
    FreeText(reason);
  }
  bool allDone = failed == 0 && !file.Lost;
  if (!allDone) {
    WideText message = {};
    Append(message, words[Word::NotRenamed]);
    Append(message, "\n\n");
    AppendText(message, failures);
    if (failed == shown && message.Len > 0) message.Units[--message.Len] = 0;  // its last line end
    if (failed > shown) {
      Append(message, words[Word::AndMore]);
      AppendNumber(message, failed - shown);
      Append(message, words[Word::More]);
    }
    if (file.Lost || message.Lost) {
      // Too little memory for the list: the box says so in the system's words alone.
      FreeText(message);
      AppendSystemReason(message, ERROR_NOT_ENOUGH_MEMORY);
    }
    ShowMessage(TextOf(message), true);
    FreeText(message);
  }
  FreeText(failures);
  FreeText(file);
  FreeText(exe);
  return allDone;
}
