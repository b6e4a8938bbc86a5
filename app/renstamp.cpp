// The road of one run: the help test, then at most one rename of the entry named by the
// file argument to a name stamped with the local date and time, inside its own directory.
#include "app/renstamp.h"

#include "app/exit_status.h"
#include "app/help.h"
#include "app/report.h"
#include "app/request.h"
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

// Refuses the request, naming the argument as read; gives the exit status. A cut argument
// holds more than a message line does, so the message always shows it shortened, ending
// in "...".
int Refuse(const Request& request, const ArgumentRead& argument) {
  static_assert(kLongestPath > kMessageCapacity, "a cut argument must show shortened");
  Message what = StartMessage();
  if (argument.Status == ArgumentOutsideCodePage) what.Form = NamesInUtf8;
  if (request.Words != nullptr) AddWords(what, request.Words);
  AddName(what, argument.Text);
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
  if (!TakeClockSnapshot(clock, clockError)) {
    Message what = StartMessage();
    AddWords(what, "read the local clock");
    ReportFailure(what, DescribeError(clockError));
    return ExitSystemFailed;
  }

  const ArgumentRead& named = args[request.Argument - 1];
  if (request.Kind == RequestRefusal) return Refuse(request, named);
  // From the rename's first step until its message is out, an interrupt waits: it then
  // finds the names renamed, as they were, or as the message tells.
  unsigned long long held = HoldInterrupts();
  int status = RenameInPlace(named.Text, request.Layout, clock, chars);
  LetInterruptsIn(held);
  return status;
}
