#pragma once
// The help switches and the Japanese usage text.
#include "naming/bounded_text.h"

// True for an empty file argument and for /h /help -h -help in any case of letters, and
// for -? /? and ?.
bool IsHelpRequest(const BoundedText& fileArgument);

// Room enough for the usage text with a program name of up to 255 bytes.
const unsigned kUsageCapacity = 1024;

// Writes the twelve lines of the usage text into out, Shift-JIS bytes with CR LF line
// ends, ProgramName standing in line 2; gives the number of bytes.
unsigned ComposeUsage(const BoundedText& ProgramName, char* out);
