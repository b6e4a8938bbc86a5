#pragma once
// Writing one argument of a command line that renstamp.exe splits back exactly
// (CommandLineArgument in platform/command_line.h).

// What QuoteArgument gives for a text that no command line can carry to renstamp.
const unsigned kCannotQuote = ~0u;

// Writes the len units of text, in double quotes, to out (at most room units): inside the
// quotes every unit but a double quote belongs to the argument and a backslash is only a
// backslash, so "C:\My Folder\" reads back as C:\My Folder\ and "" as the empty argument.
// Gives the units the quoted text takes (more than room when it does not fit), or
// kCannotQuote when the text holds a double quote, which that rule drops whatever its
// escape; Windows names never hold one.
unsigned QuoteArgument(const wchar_t* text, unsigned len, wchar_t* out, unsigned room);
