#pragma once
// Everything renstamp asks of the operating system. One file per OS implements it
// (posix.cpp, win32.cpp) and also holds the process entry, which calls RenstampMain.
#include "naming/bounded_text.h"
#include "naming/clock.h"
#include "naming/characters.h"

enum ArgumentStatus {
  ArgumentWhole,
  ArgumentTooLong,          // longer than kLongestPath bytes: out holds its first bytes
  ArgumentOutsideCodePage,  // characters the ANSI code page cannot hold exactly (Windows):
                            // out holds it in UTF-8, for a message in UTF-8 (see below)
};

// Argument `index` of this run, 0 being the program as started; past the last, empty.
ArgumentStatus ReadArgument(unsigned index, BoundedText& out);

// The local date and time of this instant, from one reading of the clock. False, with the
// OS's error code, when the system cannot give it.
bool TakeClockSnapshot(ClockSnapshot& clock, unsigned& error);

// How the bytes of names form characters: the lead bytes of the active ANSI code page on
// Windows, UTF-8 on POSIX.
CharacterRule ActiveCharacterRule();

// The file name of this program's executable, for the usage line: the last component of
// its path however long that is.
BoundedText ReadProgramName();

// The form of a name's bytes as ReadArgument gives them: the system's own (a POSIX name's
// bytes, the ANSI code page on Windows), or UTF-8 for an argument that the code page cannot
// hold exactly (ArgumentOutsideCodePage). A message line naming it is in the same form.
enum NameForm { NamesInSystemForm, NamesInUtf8 };

// The name failure messages begin with, in that form: the executable's file name, without
// the .exe that Windows users do not type.
BoundedText ReadCommandName(NameForm form);

// What a name that a rename in several steps touched holds once the rename is over, as
// looked at after a failure.
enum NameHolds {
  HoldsNothing,
  HoldsEntry,           // the entry asked to be renamed
  HoldsOtherEntry,      // an entry another program put there
  HoldsOurEmptyFile,    // an empty file the rename made for its own steps
  HoldsOurEmptyFolder,  // an empty directory the rename made for its own steps
  HoldsOurFilledFolder, // that directory, which another program filled meanwhile
};

// Which name: the two the rename was asked about, or one of its own beside them.
enum NameRole { TheOldName, TheNewName, PrivateName };

struct NameLeft {
  NameRole Role;
  NameHolds Holds;
  char Private[32];  // the private name itself, for PrivateName
};

// Where another program's work on the same names, rather than an error code, made the
// rename fail.
enum RenameClash {
  NoClash,
  MoveAsideDidNothing,  // the old name could not be taken away: what it was moved over
                        // turned out to be the entry itself
  NewNameLost,          // the new name no longer held the entry when the old name was to go
  PlaceholderChanged,   // the entry made under the new name was changed before the rename
  NoPrivateName,        // every private name tried was taken
};

struct RenameResult {
  unsigned Error;      // the OS's error code of the step that failed, else 0
  RenameClash Clash;   // else the clash that stopped it; renamed as asked when both are 0
  bool NoHardLinks;    // the file system refused a second name for the file
  unsigned LeftCount;  // after a failure that left the names otherwise than it found them:
                       // each name touched, what it holds
  NameLeft Left[3];
};

// Gives the entry `from` the name `to`, never replacing an entry that already has it.
RenameResult RenameNoReplace(const char* from, const char* to);

// Whether a rename here may be made in steps, and so meet a clash or leave names to tell
// of; where it is always one call, its failure is an error code alone.
bool RenamesInSteps();

// The system's own words for an error code given here, without a line end.
BoundedText DescribeError(unsigned error);

// A piece of text for standard output: the program's own Shift-JIS, or bytes as the
// system gave them (a file name).
struct TextPiece {
  const char* Bytes;
  unsigned Len;
  bool ShiftJis;
};
const unsigned kStdoutTextCapacity = BoundedText::Capacity + 512;

// Writes the pieces, at most kStdoutTextCapacity bytes in all, to standard output: a file
// or pipe gets the program's Shift-JIS unchanged and a name as given, or on Windows in
// Shift-JIS too; a terminal or console gets their characters in the encoding it shows,
// where the OS knows it. Partial writes are retried. 0 when all is out, else the OS's
// error code.
unsigned WriteStdoutText(const TextPiece* pieces, unsigned count);

// The longest line of a failure message, its line end not counted.
const unsigned kMessageCapacity = 1024;

// Writes the bytes of a line in `form`, at most kMessageCapacity, and the OS's line end to
// standard error as one write. On a Windows console they show as the characters they stand
// for, so a name shows as typed; a file or pipe there gets them in the ANSI code page, with
// ? for what that lacks.
void WriteErrorLine(const char* bytes, unsigned len, NameForm form);
