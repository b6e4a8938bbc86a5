#pragma once
// The one shape of every failure message: "renstamp: <what was asked>: <reason>", one
// line whatever the names in it hold.
#include "naming/bounded_text.h"

// A message line being put together; control bytes go in escaped, and pieces past its
// room are dropped.
struct MessageLine {
  char Bytes[1024];
  unsigned Len;
};

MessageLine StartMessage();
void Add(MessageLine& line, const char* s);
void Add(MessageLine& line, const BoundedText& t);

// Writes "renstamp: ", what, ": ", reason as one line to standard error.
void ReportFailure(const MessageLine& what, const BoundedText& reason);
void ReportFailure(const MessageLine& what, const char* reason);
