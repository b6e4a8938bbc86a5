#pragma once
// The one text type of renstamp: bytes held by value, always followed by a NUL so it can
// be handed to the OS as a C string. Every store says whether it had to cut; the caller
// decides whether cutting is the rule or an error.

// The longest path renstamp takes as its file argument: Linux's PATH_MAX less its NUL.
// Whether a path of that length names anything is for the system to judge.
const unsigned kLongestPath = 4095;

// The longest stamp: "_" and five fields of up to five digits each.
const unsigned kLongestStamp = 26;

struct BoundedText {
  // Room for the longest path with a stamp put into its name, so a new name or a rename
  // target made from a path that was taken whole is never cut.
  static const unsigned Capacity = kLongestPath + kLongestStamp;
  unsigned Len;
  char Bytes[Capacity + 1];
};

// Stores len bytes at p into t; keeps the first Capacity and returns false when they do
// not fit.
bool AssignBytes(BoundedText& t, const char* p, unsigned len);

// Stores the NUL-terminated s into t, reading no more than Capacity + 1 bytes of it;
// false when cut.
bool AssignCString(BoundedText& t, const char* s);

// Appends len bytes at p to t, up to Capacity; false when cut.
bool AppendBytes(BoundedText& t, const char* p, unsigned len);
bool AppendText(BoundedText& t, const BoundedText& tail);

// Same length and same bytes as the NUL-terminated s.
bool SameAsCString(const BoundedText& a, const char* s);

// True when the len bytes at p are the NUL-terminated s, with the bytes A to Z of p read
// as a to z (every other byte as it is); s must be lower case.
bool SameAsLower(const char* p, unsigned len, const char* s);
