#pragma once
// Splitting a Windows command line (as GetCommandLineA gives it) into arguments.
#include "naming/bounded_text.h"

// Stores argument `index` of `line` into out: 0 is the program as typed, then the
// arguments in order; past the last, empty. Bytes 1 to 32 separate arguments outside
// double quotes and belong to them inside; a lone double quote toggles quoting and is
// dropped, a pair of them is dropped whole. False when the argument is longer than 255
// bytes (out then holds its first 255).
bool CommandLineArgument(const char* line, unsigned index, BoundedText& out);
