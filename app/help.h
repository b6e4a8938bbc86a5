#pragma once
// The help switches and the Japanese usage text.
#include "naming/bounded_text.h"
#include "platform/platform.h"

// True for an empty file argument and for /h /help -h -help in any case of letters, and
// for -? /? and ?.
bool IsHelpRequest(const char* fileArgument, unsigned len);
inline bool IsHelpRequest(const BoundedText& fileArgument) {
  return IsHelpRequest(fileArgument.Bytes, fileArgument.Len);
}

// The usage text as pieces for WriteStdoutText: twelve lines of Shift-JIS with CR LF line
// ends, and ProgramName, kept as its own bytes, in line 2. The name piece points into
// ProgramName.
const unsigned kUsagePieces = 3;
void ComposeUsage(const BoundedText& ProgramName, TextPiece (&usage)[kUsagePieces]);
