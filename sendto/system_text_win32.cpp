/*
 * Fills WideText values from Windows calls. OwnPath and Setting allocate on the process heap, so
 * the caller releases the result with FreeText, and a refused allocation comes back as Lost.
 * AppendSystemReason adds to a text the caller already holds.
 */
#include "sendto/system_text_win32.h"

WideText OwnPath() {
  const DWORD kLongestPathUnits = 32768;
  WideText path = {};
  path.Units = static_cast<wchar_t*>(
      HeapAlloc(GetProcessHeap(), 0, kLongestPathUnits * sizeof(wchar_t)));
  if (path.Units == NULL) {
    path.Lost = true;
    return path;
  }
  path.Room = kLongestPathUnits;
  path.Len = GetModuleFileNameW(NULL, path.Units, kLongestPathUnits);
  // A path cut to fit returns the full buffer size, so it becomes empty; this also keeps the
  // terminator inside the buffer.
  if (path.Len >= kLongestPathUnits) path.Len = 0;
  path.Units[path.Len] = 0;
  return path;
}

WideText Setting(const wchar_t* name) {
  WideText value = {};
  DWORD need = GetEnvironmentVariableW(name, NULL, 0);
  if (need == 0) return value;
  value.Units = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, need * sizeof(wchar_t)));
  if (value.Units == NULL) {
    value.Lost = true;
    return value;
  }
  value.Room = need;
  DWORD n = GetEnvironmentVariableW(name, value.Units, need);
  // Success returns the length without the NUL: "abc" gives need 4, n 3. If the variable grew
  // between the calls, n is at least need and the value is left empty.
  value.Len = n < need ? n : 0;
  value.Units[value.Len] = 0;
  return value;
}

void AppendSystemReason(WideText& t, DWORD error) {
  wchar_t words[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           NULL, error, 0, words, 512, NULL);
  while (n > 0 && words[n - 1] == ' ') --n;
  if (n > 0) {
    AppendUnits(t, words, n);
    return;
  }
  // Windows' own words for these, which Wine's message table lacks.
  static const struct {
    DWORD Code;
    const char* Words;
  } kComWords[] = {
      {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
      {static_cast<DWORD>(CO_E_NOTINITIALIZED), "CoInitialize has not been called"},
      {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
  };
  for (const auto& row : kComWords) {
    if (row.Code != error) continue;
    Append(t, row.Words);
    return;
  }
  Append(t, "error ");
  // Failed HRESULTs have the top bit set and go on to eight hex digits, highest first.
  if (error < 0x80000000) {
    AppendNumber(t, error);
    return;
  }
  Append(t, "0x");
  for (int shift = 28; shift >= 0; shift -= 4) {
    wchar_t digit = static_cast<wchar_t>("0123456789ABCDEF"[(error >> shift) & 0xF]);
    AppendUnits(t, &digit, 1);
  }
}
