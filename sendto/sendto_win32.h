#pragma once
// What the companion's Windows files need of one another. The companion imports from
// kernel32, user32 (the message box), shell32 (the Send To folder) and ole32 (the shell's
// shortcut object) only, with no C runtime: sendto/entry_win32.cpp has the entry.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "sendto/layouts.h"

// A text on the process heap, grown as it is appended to and always NUL-terminated once
// anything is in it. When the heap refuses to grow it, it keeps what it holds.
struct WideText {
  wchar_t* Units;
  unsigned Len;
  unsigned Room;
};
void AppendUnits(WideText& t, const wchar_t* units, unsigned len);
void Append(WideText& t, const wchar_t* s);
void AppendNumber(WideText& t, unsigned long n);
// Windows' own words for an error code, on one line.
void AppendSystemReason(WideText& t, DWORD error);
void FreeText(WideText& t);
// The text, or "" while it is empty.
const wchar_t* TextOf(const WideText& t);

// This exe's full path, as Windows started it.
WideText OwnPath();

// The words of the user's language (GetUserDefaultUILanguage).
SendToLanguage UserLanguage();

// Shows a message box, or where RENSTAMP_SENDTO_MESSAGES names a file, appends the text
// to it instead (UTF-8, each message ended by a form feed and a line end), so that a test
// never waits for a click.
void ShowMessage(const wchar_t* text, bool warning);
// Asks a Yes/No question; Yes is true. With the test setting the answer is
// RENSTAMP_SENDTO_ANSWER: yes or, also when unset, no.
bool AskYesNo(const wchar_t* text);

// Without arguments: makes the Send To shortcuts, or offers to remove them when they are
// all there already.
void SetUpOrRemoveShortcuts();

// Runs renstamp.exe from this exe's folder once per file argument of line from `first`
// on, with option before the file; then shows one message that lists each failure, or
// none when all were renamed. False when any failed.
bool RenameEach(const wchar_t* line, unsigned first, const wchar_t* option);
