#pragma once
// The one text type of renstamp: 0 to 255 bytes held by value, always followed by a
// NUL so it can be handed to the OS as a C string. Every store says whether it had to
// cut; the caller decides whether cutting is the rule or an error.

struct BoundedText {
  static const unsigned Capacity = 255;
  unsigned Len;
  char Bytes[Capacity + 1];
};

// The empty text.
BoundedText EmptyText();

// Stores len bytes at p into t; keeps the first 255 and returns false when they do not fit.
bool AssignBytes(BoundedText& t, const char* p, unsigned len);

// Stores the NUL-terminated s into t, reading no more than 256 bytes of it; false when cut.
bool AssignCString(BoundedText& t, const char* s);

// Appends len bytes at p to t, up to the 255-byte limit; false when cut.
bool AppendBytes(BoundedText& t, const char* p, unsigned len);
bool AppendText(BoundedText& t, const BoundedText& tail);

// Makes t its first n bytes (n no more than its length).
void KeepHead(BoundedText& t, unsigned n);

// Same length and same bytes.
bool SameText(const BoundedText& a, const BoundedText& b);
bool SameAsCString(const BoundedText& a, const char* s);

// Same as s when the bytes A to Z of a are read as a to z; s must be lower case.
bool SameAsLowerCString(const BoundedText& a, const char* s);
