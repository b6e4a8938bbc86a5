#pragma once
// A text of UTF-16 units on the process heap, grown as it is appended to.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Always NUL-terminated once anything is in it. When the heap refuses to grow it, it is
// Lost: it keeps nothing more from then on, and whoever built it must not act on it.
struct WideText {
  wchar_t* Units;
  unsigned Len;
  unsigned Room;
  bool Lost;
};
void AppendUnits(WideText& t, const wchar_t* units, unsigned len);
void Append(WideText& t, const wchar_t* s);
// Appends UTF-8 text, widened: the companion keeps its own words in UTF-8, half the size.
void Append(WideText& t, const char* utf8);
void AppendText(WideText& t, const WideText& more);
void AppendNumber(WideText& t, unsigned long n);
void FreeText(WideText& t);
// The text, or "" while it is empty.
const wchar_t* TextOf(const WideText& t);
