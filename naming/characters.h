#pragma once
// How the bytes of a name form characters. Splitting a path needs only the lead bytes
// (a separator byte inside a character is no separator); cutting a name needs the whole
// rule, so that no character loses its last bytes.

// The lead bytes of the active double-byte code page. The byte after a lead byte belongs
// to the same character and is never a separator, colon or dot. Empty on single-byte
// code pages and on POSIX, where every byte stands alone.
struct LeadByteSet {
  unsigned char Bits[32];
};

LeadByteSet NoLeadBytes();
void AddLeadBytes(LeadByteSet& set, unsigned char first, unsigned char last);
// The lead bytes of code page 932 (Shift-JIS), that of the usage text.
LeadByteSet CodePage932LeadBytes();
bool IsLeadByte(const LeadByteSet& set, unsigned char byte);
// True when the set holds any byte: some characters take two bytes.
bool HasLeadBytes(const LeadByteSet& set);

// A lead byte and the byte after it are one character (Windows double-byte code pages);
// with Utf8, each well-formed UTF-8 sequence is one character (POSIX names). Every other
// byte stands alone.
struct CharacterRule {
  LeadByteSet Lead;
  bool Utf8;
  // The system takes a backslash as a byte of a name (POSIX), not as a separator: a
  // backslash that ends a path is then part of the name there, never dropped.
  bool BackslashInNames;
  // The system drops the dots and spaces that end a path's last name (Windows), so
  // trail.txt. names trail.txt.
  bool TrailingDotsAndSpacesDropped = false;
  // Arguments arrive with * and ? as typed, since the shell expands no patterns, and no
  // name can hold either (Windows).
  bool PatternsUnexpanded = false;
  // A path that begins \\?\ or \??\ goes to the file system as it is: its last name
  // keeps the dots and spaces that end it, and the ? of the prefix is no pattern (Windows).
  bool VerbatimPrefixes = false;
};

// The length of the longest head of the len bytes at p that is no longer than limit and
// ends between two characters, reading the characters from p on.
unsigned CharacterSafeCut(const char* p, unsigned len, unsigned limit, const CharacterRule& rule);
