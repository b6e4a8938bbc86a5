#pragma once
// The one shape of every failure message: "<command>: <what was asked>: <reason>", one
// line whatever the names in it hold, always ending with the reason.
#include "naming/bounded_text.h"
#include "naming/characters.h"
#include "platform/platform.h"

// What was asked, as words of the program's own and names from outside (arguments,
// paths), which may hold any byte and be of any length.
struct Message {
  struct Piece {
    const char* Bytes;
    unsigned Len;
    bool Name;
  };
  static const unsigned MostPieces = 4;
  Piece Pieces[MostPieces];
  unsigned Count;
  NameForm Form;  // that of its names, as read: the whole line goes out in it
};

Message StartMessage();
void AddWords(Message& m, const char* words);
void AddName(Message& m, const char* bytes, unsigned len);
inline void AddName(Message& m, const BoundedText& name) { AddName(m, name.Bytes, name.Len); }

// The line as it goes out, at most kMessageCapacity bytes: command, the pieces, reason.
// Control bytes of names and of the command are shown escaped (\n, \t, \x1b). Where the
// whole would not fit, the command and the names are shortened, each to its first
// characters (read with chars) and "...", so that the reason is always there in full
// (one too long for any line is cut at the line's end).
struct MessageLine {
  char Bytes[kMessageCapacity];
  unsigned Len;
};
MessageLine ComposeMessage(const BoundedText& command, const Message& what,
                           const BoundedText& reason, const CharacterRule& chars);

// Composes the message with this program's command name and writes it to standard error.
void ReportFailure(const Message& what, const BoundedText& reason);
void ReportFailure(const Message& what, const char* reason);
