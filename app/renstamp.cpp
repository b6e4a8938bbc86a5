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
  MessageLine what = StartMessage();
  Add(what, "write usage text");
  ReportFailure(what, DescribeError(error));
  return ExitWriteFailed;
}

// The new name goes right after the file argument's own directory prefix, so the entry
// keeps its directory whatever the working directory is. The rename target may be longer
// than 255 bytes; the OS judges whether it can take it.
struct TargetPath {
  char Bytes[2 * BoundedText::Capacity + 1];
};

TargetPath JoinTarget(const BoundedText& path, unsigned prefixLen, const BoundedText& NewName) {
  TargetPath target;
  unsigned n = 0;
  for (unsigned i = 0; i < prefixLen; ++i) target.Bytes[n++] = path.Bytes[i];
  for (unsigned i = 0; i < NewName.Len; ++i) target.Bytes[n++] = NewName.Bytes[i];
  target.Bytes[n] = 0;
  return target;
}

// Renames the file argument in place; reports and gives the status.
int RenameInPlace(const BoundedText& fileArgument, StampLayout layout, const ClockSnapshot& clock) {
  CharacterRule chars = ActiveCharacterRule();
  PathParts F = SplitPath(fileArgument, chars.Lead, chars.BackslashInNames);
  BoundedText BaseFile = PartOfPath(fileArgument, F.NameStart, F.ExtStart);
  BoundedText FExt = PartOfPath(fileArgument, F.ExtStart, F.NameEnd);
  BoundedText NewName = ComposeNewName(BaseFile, layout, clock, FExt, chars);
  // Without a byte of the stamp the new name would be the name the entry has.
  if (NewName.Len <= BaseFile.Len) {
    MessageLine what = StartMessage();
    Add(what, fileArgument);
    ReportFailure(what, "name leaves no room for the stamp within 255 bytes");
    return ExitBadRequest;
  }
  TargetPath target = JoinTarget(fileArgument, F.NameStart, NewName);

  // The source goes as given, separators that end it included: the system then refuses
  // a file or a symbolic link named as a directory, as it should.
  RenameResult result = RenameNoReplace(fileArgument.Bytes, target.Bytes);
  if (result.Error == 0) return ExitDone;
  MessageLine what = StartMessage();
  Add(what, "rename ");
  Add(what, fileArgument);
  Add(what, " to ");
  Add(what, target.Bytes);
  BoundedText reason = DescribeError(result.Error);
  if (result.BothNames) {
    BoundedText note;
    AssignCString(note, "; the entry now has both names");
    AppendText(reason, note);
  }
  ReportFailure(what, reason);
  return ExitRenameRefused;
}

// The file argument, cut to its first 255 bytes, names a path when those bytes already
// hold a directory part, else a name.
const char* WhatIsTooLong(const BoundedText& cutFileArgument) {
  CharacterRule chars = ActiveCharacterRule();
  PathParts parts = SplitPath(cutFileArgument, chars.Lead, chars.BackslashInNames);
  if (parts.NameStart == 0 && parts.NameEnd == cutFileArgument.Len)
    return "file name longer than 255 bytes";
  return "path longer than 255 bytes";
}

}  // namespace

int RenstampMain() {
  BoundedText fileArgument;
  bool wholeFileArgument = ReadArgument(1, fileArgument);
  if (IsHelpRequest(fileArgument)) return PrintUsage();

  ClockSnapshot clock = TakeClockSnapshot(ReadLocalClock, 0, OneInstant);

  // A cut path could name another entry that exists: refuse rather than act on it.
  if (!wholeFileArgument) {
    MessageLine what = StartMessage();
    Add(what, fileArgument);
    Add(what, "...");
    ReportFailure(what, WhatIsTooLong(fileArgument));
    return ExitBadRequest;
  }

  BoundedText option;
  ReadArgument(2, option);
  StampLayout layout;
  if (!LookupStampLayout(option, layout)) {
    MessageLine what = StartMessage();
    Add(what, "option ");
    Add(what, option);
    ReportFailure(what, "not one of -mdhm -ymdhm -ymd -d -MDHM -YMDHM -YMD -D");
    return ExitBadRequest;
  }

  return RenameInPlace(fileArgument, layout, clock);
}
