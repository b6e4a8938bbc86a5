/*
 * Every store ends in AppendBytes, which does the copying and the cutting; the assigning functions
 * first empty the text and then append to it.
 */
#include "naming/bounded_text.h"

bool AssignBytes(BoundedText& t, const char* p, unsigned len) {
  t.Len = 0;
  t.Bytes[0] = 0;
  return AppendBytes(t, p, len);
}

bool AssignCString(BoundedText& t, const char* s) {
  // Counting stops at Capacity + 1, one more than fits, so a longer s still makes AppendBytes
  // report the cut.
  unsigned n = 0;
  while (n <= BoundedText::Capacity && s[n] != 0) ++n;
  return AssignBytes(t, s, n);
}

bool AppendBytes(BoundedText& t, const char* p, unsigned len) {
  // Needs t.Len no greater than Capacity, or the unsigned subtraction wraps to a huge room.
  unsigned room = BoundedText::Capacity - t.Len;
  unsigned take = len < room ? len : room;
  __builtin_memcpy(t.Bytes + t.Len, p, take);  // builds without a C library supply memcpy
  t.Len += take;
  t.Bytes[t.Len] = 0;
  return take == len;
}

bool AppendText(BoundedText& t, const BoundedText& tail) {
  return AppendBytes(t, tail.Bytes, tail.Len);
}

bool SameAsCString(const BoundedText& a, const char* s) {
  unsigned i = 0;
  for (; i < a.Len; ++i)
    if (s[i] == 0 || a.Bytes[i] != s[i]) return false;
  return s[i] == 0;
}

bool SameAsLower(const char* p, unsigned len, const char* s) {
  unsigned i = 0;
  for (; i < len; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s[i] == 0 || c != s[i]) return false;
  }
  return s[i] == 0;
}
