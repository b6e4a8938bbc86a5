#pragma once
// What the companion shows: a message box in the user's language, or, for the tests, a
// file of messages.
#include "sendto/layouts.h"

// The words of the user's language (GetUserDefaultUILanguage).
SendToLanguage UserLanguage();

// Shows a message box, or where RENSTAMP_SENDTO_MESSAGES names a file, appends the text
// to it instead (UTF-8, each message ended by a form feed and a line end), so that a test
// never waits for a click.
void ShowMessage(const wchar_t* text, bool warning);
// The same for a message of the companion's own words alone (UTF-8), shown also when the
// heap holds no more.
void ShowMessage(const char* words, bool warning);
// Asks a Yes/No question; Yes is true. With the test setting the answer is
// RENSTAMP_SENDTO_ANSWER: yes or, also when unset, no.
bool AskYesNo(const wchar_t* text);

// How much text a message box holds on this screen without running off it: lines, and
// the characters of a line before it wraps, the widest ones as many as the rest.
// Reckoned from the work area and the message font, with room for the title and button.
struct MessageRoom {
  unsigned Lines;
  unsigned Columns;
};
MessageRoom RoomOfAMessage();
