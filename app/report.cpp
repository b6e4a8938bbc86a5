#include "app/report.h"

#include "platform/platform.h"

namespace {

// A name may hold a line feed or an escape sequence, which would break the one line or
// reach a terminal as a command: control bytes are shown escaped (\n, \t, \x1b), every
// other byte as it is. Each byte goes in whole or, past the room, not at all.
void AddBytes(MessageLine& line, const char* p, unsigned len) {
  static const char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    char shown[4] = {static_cast<char>(c)};
    unsigned n = 1;
    if (c == '\n' || c == '\t') {
      shown[0] = '\\';
      shown[1] = c == '\n' ? 'n' : 't';
      n = 2;
    } else if (c < 0x20 || c == 0x7F) {
      shown[0] = '\\';
      shown[1] = 'x';
      shown[2] = kHex[c >> 4];
      shown[3] = kHex[c & 15];
      n = 4;
    }
    if (line.Len + n > sizeof line.Bytes) return;
    for (unsigned k = 0; k < n; ++k) line.Bytes[line.Len++] = shown[k];
  }
}

}  // namespace

MessageLine StartMessage() {
  MessageLine line;
  line.Len = 0;
  Add(line, "renstamp: ");
  return line;
}

void Add(MessageLine& line, const char* s) {
  unsigned n = 0;
  while (s[n] != 0) ++n;
  AddBytes(line, s, n);
}

void Add(MessageLine& line, const BoundedText& t) { AddBytes(line, t.Bytes, t.Len); }

void ReportFailure(const MessageLine& what, const BoundedText& reason) {
  MessageLine line = what;
  Add(line, ": ");
  Add(line, reason);
  WriteErrorLine(line.Bytes, line.Len);
}

void ReportFailure(const MessageLine& what, const char* reason) {
  BoundedText t;
  AssignCString(t, reason);
  ReportFailure(what, t);
}
