#pragma once
// Text for a terminal that reads UTF-8: which locales say so, and the usage text's
// Shift-JIS turned into UTF-8.

// The locale is the first non-empty of LC_ALL, LC_CTYPE and LANG (null when unset). True
// when its codeset, after the dot and before any '@', is UTF-8 or utf8 in any case.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// Writes the Shift-JIS bytes as UTF-8 into out, which has room for 3 * len bytes; gives
// the number of bytes. ASCII stays as it is; the double-byte characters of the usage text
// become their own characters, any other byte or pair U+FFFD.
unsigned ShiftJisToUtf8(const char* bytes, unsigned len, char* out);
