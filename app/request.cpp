#include "app/request.h"

#include "app/help.h"
#include "naming/path_parts.h"

namespace {

Request Refusal(unsigned argument, const char* words, const char* reason) {
  return {RequestRefusal, argument, Mdhm, words, reason};
}

// True when the text holds * or ? after `from`, which a shell that expands patterns never
// leaves.
bool HoldsPattern(const ArgumentText& t, unsigned from) {
  for (unsigned i = from; i < t.Len; ++i)
    if (t.Bytes[i] == '*' || t.Bytes[i] == '?') return true;
  return false;
}

// True when the argument spells a layout, which it then gives.
bool Spells(const ArgumentRead& argument, StampLayout& layout) {
  return LookupStampLayout(argument.Text.Bytes, argument.Text.Len, layout);
}

}  // namespace

Request ReadRequest(const ArgumentRead (&args)[kArgumentsRead], const CharacterRule& chars) {
  const ArgumentRead &first = args[0], &second = args[1];
  if (first.Status == ArgumentWhole && IsHelpRequest(first.Text.Bytes, first.Text.Len))
    return {RequestUsage, 0, Mdhm, nullptr, nullptr};

  // The entry is argument 2 when the first spells a layout and the second spells none (a
  // shortcut with a layout as its argument puts the file it is sent after that), else
  // argument 1: `-d` alone, and `-d -ymd`, name an entry -d. An empty or absent second
  // argument spells the default layout.
  StampLayout layout;
  bool layoutFirst =
      Spells(first, layout) && !Spells(second, layout);
  unsigned entryAt = layoutFirst ? 2 : 1, optionAt = layoutFirst ? 1 : 2;
  const ArgumentRead &entry = args[entryAt - 1], &option = args[optionAt - 1];

  // A cut path, or one turned into the code page's look-alikes, could name another entry
  // that exists, and where the shell leaves patterns to the program, a pattern names
  // none: refuse rather than act on them.
  static_assert(kLongestPath == 4095, "the reason below names the bound");
  if (entry.Status == ArgumentTooLong)
    return Refusal(entryAt, nullptr, "path longer than 4095 bytes");
  if (entry.Status == ArgumentOutsideCodePage)
    return Refusal(entryAt, nullptr, "name has characters outside the ANSI code page");
  if (chars.PatternsUnexpanded && HoldsPattern(entry.Text, VerbatimPrefixLength(entry.Text.Bytes, chars)))
    return Refusal(entryAt, nullptr, "patterns are not expanded; name one entry per run");

  if (!Spells(option, layout)) {
    // A second file dropped on the program, sent along with the first or matched by a
    // pattern arrives where the option goes.
    if (option.Text.Bytes[0] != '-')
      return Refusal(optionAt, nullptr, "not an option; one entry is renamed per run");
    return Refusal(optionAt, "option ", "not one of -mdhm -ymdhm -ymd -d -MDHM -YMDHM -YMD -D");
  }
  // A third argument is another file, in either order: one sent to a shortcut with a
  // layout for its argument, or one more typed after the layout. An empty one names none.
  if (args[2].Text.Len > 0) return Refusal(3, nullptr, "one entry is renamed per run");
  return {RequestRename, entryAt, layout, nullptr, nullptr};
}
