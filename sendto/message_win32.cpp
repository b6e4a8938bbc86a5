// The companion's heap texts and its messages: a message box, or the test file.
#include "sendto/sendto_win32.h"

void AppendUnits(WideText& t, const wchar_t* units, unsigned len) {
  if (t.Len + len + 1 > t.Room) {
    unsigned room = (t.Len + len + 1) * 2;
    void* grown = t.Units == NULL
                      ? HeapAlloc(GetProcessHeap(), 0, room * sizeof(wchar_t))
                      : HeapReAlloc(GetProcessHeap(), 0, t.Units, room * sizeof(wchar_t));
    if (grown == NULL) return;
    t.Units = static_cast<wchar_t*>(grown);
    t.Room = room;
  }
  for (unsigned i = 0; i < len; ++i) t.Units[t.Len + i] = units[i];
  t.Len += len;
  t.Units[t.Len] = 0;
}

void Append(WideText& t, const wchar_t* s) {
  AppendUnits(t, s, static_cast<unsigned>(lstrlenW(s)));
}

void AppendNumber(WideText& t, unsigned long n) {
  wchar_t digits[10];
  unsigned d = 0;
  do {
    digits[d++] = static_cast<wchar_t>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (d > 0) AppendUnits(t, &digits[--d], 1);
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
  // No words for it: the number, an HRESULT (a COM failure) in hex as Windows writes it.
  Append(t, L"error ");
  if (error < 0x80000000) {
    AppendNumber(t, error);
    return;
  }
  Append(t, L"0x");
  for (int shift = 28; shift >= 0; shift -= 4) {
    wchar_t digit = static_cast<wchar_t>(L"0123456789ABCDEF"[(error >> shift) & 0xF]);
    AppendUnits(t, &digit, 1);
  }
}

void FreeText(WideText& t) {
  if (t.Units != NULL) HeapFree(GetProcessHeap(), 0, t.Units);
  t = WideText();
}

const wchar_t* TextOf(const WideText& t) { return t.Units != NULL ? t.Units : L""; }

WideText OwnPath() {
  const DWORD kLongestPathUnits = 32768;
  WideText path = {};
  path.Units = static_cast<wchar_t*>(
      HeapAlloc(GetProcessHeap(), 0, kLongestPathUnits * sizeof(wchar_t)));
  if (path.Units == NULL) return path;
  path.Room = kLongestPathUnits;
  path.Len = GetModuleFileNameW(NULL, path.Units, kLongestPathUnits);
  if (path.Len >= kLongestPathUnits) path.Len = 0;
  path.Units[path.Len] = 0;
  return path;
}

SendToLanguage UserLanguage() { return LanguageOf(GetUserDefaultUILanguage()); }

namespace {

// An environment variable's value; empty when it is not set.
WideText Setting(const wchar_t* name) {
  WideText value = {};
  DWORD need = GetEnvironmentVariableW(name, NULL, 0);
  if (need == 0) return value;
  value.Units = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, need * sizeof(wchar_t)));
  if (value.Units == NULL) return value;
  value.Room = need;
  DWORD n = GetEnvironmentVariableW(name, value.Units, need);
  value.Len = n < need ? n : 0;
  value.Units[value.Len] = 0;
  return value;
}

// With the test setting, appends the text to its file and gives true; else false.
bool WroteToTestFile(const wchar_t* text) {
  WideText file = Setting(L"RENSTAMP_SENDTO_MESSAGES");
  if (file.Len == 0) {
    FreeText(file);
    return false;
  }
  HANDLE out = CreateFileW(file.Units, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  FreeText(file);
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);  // with its NUL
  char* bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(n) + 1));
  if (out != INVALID_HANDLE_VALUE && n > 0 && bytes != NULL) {
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, n, NULL, NULL);
    bytes[n - 1] = '\f';
    bytes[n] = '\n';
    DWORD written;
    WriteFile(out, bytes, static_cast<DWORD>(n) + 1, &written, NULL);
  }
  if (bytes != NULL) HeapFree(GetProcessHeap(), 0, bytes);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  return true;
}

}  // namespace

void ShowMessage(const wchar_t* text, bool warning) {
  if (WroteToTestFile(text)) return;
  MessageBoxW(NULL, text, WordsIn(UserLanguage()).Title,
              MB_OK | MB_SETFOREGROUND | (warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

bool AskYesNo(const wchar_t* text) {
  if (WroteToTestFile(text)) {
    WideText answer = Setting(L"RENSTAMP_SENDTO_ANSWER");
    bool yes = lstrcmpiW(TextOf(answer), L"yes") == 0;
    FreeText(answer);
    return yes;
  }
  // No is the default button: Enter alone removes nothing.
  return MessageBoxW(NULL, text, WordsIn(UserLanguage()).Title,
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}
