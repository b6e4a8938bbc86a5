/*
 * Grows a WideText on the process heap. The appending functions all reach Extend, which reserves
 * room, counts the units in and terminates them before the caller writes them.
 */
#include "sendto/wide_text_win32.h"

namespace {

// Makes room for len more units at the text's end and counts them in: where they go, or
// NULL once the text is Lost.
wchar_t* Extend(WideText& t, unsigned len) {
  if (t.Lost) return NULL;
  if (t.Len + len + 1 > t.Room) {
    // Doubling spares later reallocations: 3 units into an empty text make room for 8, NUL
    // included.
    unsigned room = (t.Len + len + 1) * 2;
    void* grown = t.Units == NULL
                      ? HeapAlloc(GetProcessHeap(), 0, room * sizeof(wchar_t))
                      : HeapReAlloc(GetProcessHeap(), 0, t.Units, room * sizeof(wchar_t));
    // A failed HeapReAlloc leaves the old block valid, so Units stays for FreeText to release.
    if (grown == NULL) {
      t.Lost = true;
      return NULL;
    }
    t.Units = static_cast<wchar_t*>(grown);
    t.Room = room;
  }
  wchar_t* at = t.Units + t.Len;
  t.Len += len;
  t.Units[t.Len] = 0;
  return at;
}

}  // namespace

void AppendUnits(WideText& t, const wchar_t* units, unsigned len) {
  wchar_t* at = Extend(t, len);
  if (at != NULL)
    for (unsigned i = 0; i < len; ++i) at[i] = units[i];
}

void Append(WideText& t, const wchar_t* s) {
  AppendUnits(t, s, static_cast<unsigned>(lstrlenW(s)));
}

void Append(WideText& t, const char* utf8) {
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);  // with its NUL
  // The count includes the NUL, so 1 (empty) and 0 (failure) append nothing.
  wchar_t* at = units > 1 ? Extend(t, static_cast<unsigned>(units - 1)) : NULL;
  if (at != NULL) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, at, units);
}

void AppendText(WideText& t, const WideText& more) {
  if (more.Lost) t.Lost = true;
  AppendUnits(t, more.Units, more.Len);
}

void AppendNumber(WideText& t, unsigned long n) {
  // Ten digits hold 4294967295; they are stored lowest first and appended backwards.
  wchar_t digits[10];
  unsigned d = 0;
  do {
    digits[d++] = static_cast<wchar_t>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (d > 0) AppendUnits(t, &digits[--d], 1);
}

void FreeText(WideText& t) {
  if (t.Units != NULL) HeapFree(GetProcessHeap(), 0, t.Units);
  // Resetting makes a second FreeText harmless and clears Lost.
  t = WideText();
}

const wchar_t* TextOf(const WideText& t) { return t.Units != NULL ? t.Units : L""; }
