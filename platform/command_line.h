#pragma once
// Splitting a Windows command line, as GetCommandLineW gives it, into arguments.

// Stores argument `index` of `line` into out, at most room units: 0 is the program as
// typed, then the arguments in order; past the last, empty. Units 1 to 32 separate
// arguments outside double quotes and belong to them inside; a lone double quote toggles
// quoting and is dropped, a pair of them is dropped whole. No backslash escapes a quote.
// Gives the argument's length in units, which is more than room when it does not fit
// (out then holds its first room).
unsigned CommandLineArgument(const wchar_t* line, unsigned index, wchar_t* out, unsigned room);

// How many arguments `line` holds, the program included: an argument that reads as empty
// ("") counts, the blanks after the last do not.
unsigned CommandLineArgumentCount(const wchar_t* line);
