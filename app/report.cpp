#include "app/report.h"

#include "platform/platform.h"

namespace {

void AddBytes(MessageLine& line, const char* p, unsigned len) {
  for (unsigned i = 0; i < len && line.Len < sizeof line.Bytes; ++i) line.Bytes[line.Len++] = p[i];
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
