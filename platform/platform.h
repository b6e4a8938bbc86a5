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

// An argument's bytes where the system holds them for the whole run, followed by a NUL
// when it is whole. Nothing is copied: a run keeps no room of its own for arguments.
struct ArgumentText {
  const char* Bytes;
  unsigned Len;
};

// Argument `index` of this run, 0 being the program as started; past the last, empty.
ArgumentStatus ReadArgument(unsigned index, ArgumentText& out);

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

// What the old or the new name holds after a rename that failed and left the names
// otherwise than it found them, as looked at then.
enum NameContent {
  ContentNothing,
  ContentEntry,              // the entry asked to be renamed
  ContentOtherEntry,         // an entry another program put there
  ContentOurEmptyFile,       // an empty file this program made under the new name
  ContentOurEmptyDirectory,  // an empty directory this program made under the new name
  ContentOurFilledDirectory, // that directory, which another program filled
  ContentOurUnseenEntry,     // the empty entry this program made there, which no look
                             // could see (a read error)
  ContentUnseenEntry,        // an entry that no look could see
};

// Where another program's work on the same names, rather than an error code, stopped the
// rename.
enum RenameClash {
  NoClash,
  NewNameChanged,  // the new name, taken for this rename, was changed by another program
};

struct RenameResult {
  unsigned Error;     // the OS's error code of the step that failed, else 0
  RenameClash Clash;  // else the clash that stopped it; renamed as asked when both are 0
  bool NamesChanged;  // a failure that left the names otherwise than the run found
                      // them: Old and New say what each holds now
  NameContent Old, New;
};

// Gives the entry `from` the name `to`, never replacing an entry that already has it.
RenameResult RenameNoReplace(const char* from, const char* to);

// Holds back every signal the system lets a process hold (on POSIX all but SIGKILL and
// SIGSTOP), so that none stops the run between the steps of a rename or before its line is
// out, until LetInterruptsIn is given what this returned: the signals it held that were
// not held before. One that comes meanwhile then takes effect. Windows holds nothing: its
// rename is one call.
unsigned long long HoldInterrupts();
void LetInterruptsIn(unsigned long long held);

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
