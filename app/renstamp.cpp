// The road of one run: the help test, then at most one rename of the entry named by the
// file argument to a name stamped with the local date and time, inside its own directory.
#include "app/renstamp.h"

#include "app/exit_status.h"
#include "app/help.h"
#include "app/report.h"
#include "naming/path_parts.h"
#include "naming/stamp.h"
#include "platform/platform.h"

namespace {

// Writes the usage text; one that cannot be written out whole is a failure, reported.
int PrintUsage() {
  BoundedText ProgramName = ReadProgramName();
  TextPiece usage[kUsagePieces];
  ComposeUsage(ProgramName, usage);
  unsigned error = WriteStdoutText(usage, kUsagePieces);
  if (error == 0) return ExitDone;
  Message what = StartMessage();
  AddWords(what, "write usage text");
  ReportFailure(what, DescribeError(error));
  return ExitSystemFailed;
}

void Append(BoundedText& text, const char* words) {
  BoundedText more;
  AssignCString(more, words);
  AppendText(text, more);
}

// The reason a rename failed: the system's words for its error, or the clash with another
// program that stopped it; then what the file system lacks, where that is why, and what
// each name a rename in several steps touched holds now, as looked at after the failure.
BoundedText DescribeRenameFailure(const RenameResult& result) {
  static const char* const kClash[] = {
      "",
      "another program linked the entry under the name the old name was to be moved to",
      "another program changed the names meanwhile",
      "another program changed the entry made under the new name",
      "every private name tried was taken",
  };
  static const char* const kHolds[] = {
      "nothing",
      "the entry",
      "another program's entry",
      "an empty file of this program's",
      "an empty directory of this program's",
      "the directory this program made, which another program filled",
  };
  static const char* const kRole[] = {"the old name", "the new name", ""};
  if (!RenamesInSteps()) return DescribeError(result.Error);
  BoundedText reason;
  if (result.Error != 0)
    reason = DescribeError(result.Error);
  else
    AssignCString(reason, kClash[result.Clash]);
  if (result.NoHardLinks) Append(reason, "; the file system makes no second name for a file");
  for (unsigned i = 0; i < result.LeftCount; ++i) {
    const NameLeft& left = result.Left[i];
    Append(reason, i == 0 ? "; now " : i + 1 == result.LeftCount ? ", and " : ", ");
    Append(reason, left.Role == PrivateName ? left.Private : kRole[left.Role]);
    Append(reason, " holds ");
    Append(reason, kHolds[left.Holds]);
  }
  return reason;
}

// Renames the file argument in place; reports and gives the status. The new name goes
// right after the file argument's own directory prefix, so the entry keeps its directory
// whatever the working directory is. Neither the new name nor the path is ever cut: the
// system judges whether it can take them.
int RenameInPlace(const BoundedText& fileArgument, StampLayout layout, const ClockSnapshot& clock,
                  const CharacterRule& chars) {
  PathParts F = SplitPath(fileArgument, chars.Lead, chars.BackslashInNames);
  F = NameAsTheSystemTakesIt(fileArgument, F, chars);
  BoundedText BaseFile = PartOfPath(fileArgument, F.NameStart, F.ExtStart);
  BoundedText FExt = PartOfPath(fileArgument, F.ExtStart, F.NameEnd);
  BoundedText NewName = ComposeNewName(BaseFile, layout, clock, FExt);
  BoundedText target;
  if (F.NameStart > 0) {  // else the new name is the target as it is
    AssignBytes(target, fileArgument.Bytes, F.NameStart);
    AppendText(target, NewName);
  }
  const BoundedText& to = F.NameStart > 0 ? target : NewName;

  // The source goes as given, separators that end it included: the system then refuses
  // a file or a symbolic link named as a directory, as it should.
  RenameResult result = RenameNoReplace(fileArgument.Bytes, to.Bytes);
  if (result.Error == 0 && result.Clash == NoClash) return ExitDone;
  Message what = StartMessage();
  AddWords(what, "rename ");
  AddName(what, fileArgument);
  AddWords(what, " to ");
  AddName(what, to);
  ReportFailure(what, DescribeRenameFailure(result));
  return ExitSystemFailed;
}

// Where the entry's argument stands: 2 when the first argument spells a layout and the
// second is present and spells none (a shortcut with a layout as its argument puts the
// file it is sent after that), else 1: `-d` alone, and `-d -ymd`, name an entry -d.
unsigned EntryPosition(const BoundedText& first) {
  StampLayout layout;
  if (!LookupStampLayout(first, layout)) return 1;
  BoundedText second;
  ReadArgument(2, second);
  return second.Len > 0 && !LookupStampLayout(second, layout) ? 2 : 1;
}

// Refuses the request with `reason`, naming the argument as read (status); gives the
// exit status.
int RefuseArgument(const BoundedText& argument, ArgumentStatus status, const char* words,
                   const char* reason) {
  Message what = StartMessage();
  what.NamesInUtf8 = status == ArgumentOutsideCodePage;
  if (words != nullptr) AddWords(what, words);
  AddName(what, argument);
  ReportFailure(what, reason);
  return ExitBadRequest;
}

// True when the text holds * or ? after `from`, which a shell that expands patterns never
// leaves.
bool HoldsPattern(const BoundedText& t, unsigned from) {
  for (unsigned i = from; i < t.Len; ++i)
    if (t.Bytes[i] == '*' || t.Bytes[i] == '?') return true;
  return false;
}

}  // namespace

int RenstampMain() {
  BoundedText fileArgument;
  ArgumentStatus fileStatus = ReadArgument(1, fileArgument);
  if (fileStatus == ArgumentWhole && IsHelpRequest(fileArgument)) return PrintUsage();

  ClockSnapshot clock;
  unsigned clockError = 0;
  if (!TakeClockSnapshot(clock, clockError)) {
    Message what = StartMessage();
    AddWords(what, "read the local clock");
    ReportFailure(what, DescribeError(clockError));
    return ExitSystemFailed;
  }

  // The entry's argument, and the layout's: the other of the first two.
  unsigned entryAt = EntryPosition(fileArgument);
  if (entryAt == 2) fileStatus = ReadArgument(2, fileArgument);

  // A cut path, or one turned into the code page's look-alikes, could name another entry
  // that exists, and where the shell leaves patterns to the program, a pattern names
  // none: refuse rather than act on them. A cut argument holds more than a message line
  // does, so the message always shows it shortened, ending in "...".
  static_assert(kLongestPath == 4095, "the message below names the bound");
  static_assert(kLongestPath > kMessageCapacity, "a cut argument must show shortened");
  CharacterRule chars = ActiveCharacterRule();
  const char* refusal = nullptr;
  if (fileStatus == ArgumentTooLong)
    refusal = "path longer than 4095 bytes";
  else if (fileStatus == ArgumentOutsideCodePage)
    refusal = "name has characters outside the ANSI code page";
  else if (chars.PatternsUnexpanded &&
           HoldsPattern(fileArgument, VerbatimPrefixLength(fileArgument, chars)))
    refusal = "patterns are not expanded; name one entry per run";
  if (refusal != nullptr) return RefuseArgument(fileArgument, fileStatus, nullptr, refusal);

  // A cut option, no option of the table either, is shown shortened like a cut path.
  BoundedText option;
  ArgumentStatus optionStatus = ReadArgument(entryAt == 1 ? 2 : 1, option);
  StampLayout layout;
  if (!LookupStampLayout(option, layout)) {
    // A second file dropped on the program, sent along with the first or matched by a
    // pattern arrives where the option goes.
    if (option.Bytes[0] != '-')
      return RefuseArgument(option, optionStatus, nullptr,
                            "not an option; one entry is renamed per run");
    return RefuseArgument(option, optionStatus, "option ",
                          "not one of -mdhm -ymdhm -ymd -d -MDHM -YMDHM -YMD -D");
  }
  // After a layout and the entry, a third argument is another file sent to the shortcut.
  if (entryAt == 2) {
    BoundedText third;
    ArgumentStatus thirdStatus = ReadArgument(3, third);
    if (third.Len > 0)
      return RefuseArgument(third, thirdStatus, nullptr, "one entry is renamed per run");
  }

  return RenameInPlace(fileArgument, layout, clock, chars);
}
