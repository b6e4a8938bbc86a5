// The companion's messages: a message box, or the test file.
#include "sendto/message_win32.h"

#include "sendto/system_text_win32.h"

SendToLanguage UserLanguage() { return LanguageOf(GetUserDefaultUILanguage()); }

namespace {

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

// The companion's words widened into room on the stack, which holds the longest of them.
struct OwnWords {
  wchar_t Units[256];
  explicit OwnWords(const char* utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, Units, sizeof Units / sizeof Units[0]);
    Units[n > 0 ? n - 1 : 0] = 0;
  }
};

}  // namespace

void ShowMessage(const char* words, bool warning) { ShowMessage(OwnWords(words).Units, warning); }

void ShowMessage(const wchar_t* text, bool warning) {
  if (WroteToTestFile(text)) return;
  MessageBoxW(NULL, text, OwnWords(WordsIn(UserLanguage())[Word::Title]).Units,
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
  return MessageBoxW(NULL, text, OwnWords(WordsIn(UserLanguage())[Word::Title]).Units,
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}

MessageRoom RoomOfAMessage() {
  RECT work;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    work.left = work.top = 0;
    work.right = GetSystemMetrics(SM_CXSCREEN);
    work.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  NONCLIENTMETRICSW metrics;
  metrics.cbSize = sizeof metrics;
  long font = 0;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = metrics.lfMessageFont.lfHeight < 0 ? -metrics.lfMessageFont.lfHeight
                                              : metrics.lfMessageFont.lfHeight;
  if (font < 8) font = 16;
  // A line takes about one and a half times the font's height; the title bar, the margins
  // and the button about ten lines' worth. A character, at its widest (a Latin W, a
  // Japanese one), is about the font's height wide. Wine wraps the text at its dialog's
  // text width, 176 dialog units, some 27 such characters; Windows nearer half the screen.
  long lineHeight = font * 3 / 2, height = work.bottom - work.top, width = work.right - work.left;
  long lines = height / lineHeight - 10, columns = (width * 9 / 20 - 80) / font;
  MessageRoom room;
  room.Lines = lines < 5 ? 5 : static_cast<unsigned>(lines);
  room.Columns = columns < 10 ? 10 : columns > 27 ? 27 : static_cast<unsigned>(columns);
  return room;
}
