// The road of one run: the help test, then at most one rename of the entry named by the
// file argument to a name stamped with the local date and time, inside its own directory.
//
// A plain run holds one path's room on its stack, the new name's, and nothing else of
// size: the arguments stay where the system holds them, and every failure path (a
// message, the usage text) is a function of its own, never inlined, so its room is taken
// only when it runs. A stack frame larger than a page is touched page by page on entry
// (stack-clash protection), and each page first touched costs the run a page fault.
#include "app/renstamp.h"

#include "app/exit_status.h"
#include "app/help.h"
#include "app/report.h"
#include "app/request.h"
#include "naming/path_parts.h"
#include "naming/stamp.h"
#include "platform/platform.h"

// Off the plain road: called only where a run fails or asks for the usage text. The build
// says what that takes (RENSTAMP_OFF_THE_ROAD): the Linux binary, whose large frames are
// probed page by page, never inlines such a function, so its room is taken only when it
// runs; the Windows exe, built for size, leaves that to the compiler.
#define OFF_THE_ROAD RENSTAMP_OFF_THE_ROAD

namespace {

// Writes the usage text; one that cannot be written out whole is a failure, reported.
OFF_THE_ROAD int PrintUsage() {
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

OFF_THE_ROAD int ReportClockFailure(unsigned error) {
  Message what = StartMessage();
  AddWords(what, "read the local clock");
  ReportFailure(what, DescribeError(error));
  return ExitSystemFailed;
}

void Append(BoundedText& text, const char* words) {
  BoundedText more;
  AssignCString(more, words);
  AppendText(text, more);
}

// The reason a rename failed: the system's words for its error, or the clash with another
// program that stopped it; then, where the failure left the names otherwise than the run
// found them, what each holds now.
BoundedText DescribeRenameFailure(const RenameResult& result) {
  static const char* const kContent[] = {
      "nothing",
      "the entry",
      "another program's entry",
      "an empty file of this program's",
      "an empty directory of this program's",
      "the directory this program made, which another program filled",
      "the empty entry this program made, which it could not look at",
      "an entry it could not look at",
  };
  BoundedText reason;
  if (result.Clash == NewNameChanged)
    AssignCString(reason, "another program changed the entry made under the new name");
  else
    reason = DescribeError(result.Error);
  if (result.NamesChanged) {
    Append(reason, "; now the old name holds ");
    Append(reason, kContent[result.Old]);
    Append(reason, ", and the new name holds ");
    Append(reason, kContent[result.New]);
  }
  return reason;
}

// Reports a rename that failed, naming the path as given and the target; gives the status.
OFF_THE_ROAD int ReportRenameFailure(const ArgumentText& from, const BoundedText& to,
                                     const RenameResult& result) {
  Message what = StartMessage();
  AddWords(what, "rename ");
  AddName(what, from.Bytes, from.Len);
  AddWords(what, " to ");
  AddName(what, to);
  ReportFailure(what, DescribeRenameFailure(result));
  return ExitSystemFailed;
}

// Renames the file argument in place; reports and gives the status. The new name goes
// right after the file argument's own directory prefix, so the entry keeps its directory
// whatever the working directory is: the path is copied whole, once, and its name is
// stamped where it stands. Neither the new name nor the path is ever cut: the system
// judges whether it can take them.
int RenameInPlace(const ArgumentText& fileArgument, StampLayout layout,
                  const ClockSnapshot& clock, const CharacterRule& chars) {
  BoundedText target;
  AssignBytes(target, fileArgument.Bytes, fileArgument.Len);
  PathParts F = SplitPath(target, chars.Lead, chars.BackslashInNames);
  F = NameAsTheSystemTakesIt(target, F, chars);
  StampPathInPlace(target, F, layout, clock);

  // The source goes as given, separators that end it included: the system then refuses
  // a file or a symbolic link named as a directory, as it should.
  RenameResult result = RenameNoReplace(fileArgument.Bytes, target.Bytes);
  if (result.Error == 0 && result.Clash == NoClash) return ExitDone;
  return ReportRenameFailure(fileArgument, target, result);
}

// Refuses the request, naming the argument as read; gives the exit status. A cut argument
// holds more than a message line does, so the message always shows it shortened, ending
// in "...".
OFF_THE_ROAD int Refuse(const Request& request, const ArgumentRead& argument) {
  static_assert(kLongestPath > kMessageCapacity, "a cut argument must show shortened");
  Message what = StartMessage();
  if (argument.Status == ArgumentOutsideCodePage) what.Form = NamesInUtf8;
  if (request.Words != nullptr) AddWords(what, request.Words);
  AddName(what, argument.Text.Bytes, argument.Text.Len);
  ReportFailure(what, request.Reason);
  return ExitBadRequest;
}

}  // namespace

int RenstampMain() {
  ArgumentRead args[kArgumentsRead];
  for (unsigned i = 0; i < kArgumentsRead; ++i) args[i].Status = ReadArgument(i + 1, args[i].Text);
  CharacterRule chars = ActiveCharacterRule();
  Request request = ReadRequest(args, chars);
  if (request.Kind == RequestUsage) return PrintUsage();

  // Every run but the usage text reads the clock first, a refused one too.
  ClockSnapshot clock;
  unsigned clockError = 0;
  if (!TakeClockSnapshot(clock, clockError)) return ReportClockFailure(clockError);

  const ArgumentRead& named = args[request.Argument - 1];
  if (request.Kind == RequestRefusal) return Refuse(request, named);
  // From the rename's first step until its message is out, an interrupt waits: it then
  // finds the names renamed, as they were, or as the message tells.
  unsigned long long held = HoldInterrupts();
  int status = RenameInPlace(named.Text, request.Layout, clock, chars);
  LetInterruptsIn(held);
  return status;
}
