#pragma once
// Splitting a path into directory, file name, extension and base name, byte by byte.
// Backslash and slash separate directories, a colon ends a drive, a dot starts an
// extension; no other byte means anything. Nothing here looks at the file system.
#include "naming/bounded_text.h"
#include "naming/characters.h"

// A path split in one pass, as the byte positions (from 0) where its parts begin and
// end. The file name is what follows the last separator or colon; separators that end
// the path right after a name are not part of it, so d1/ and sub\build.old\\ name d1 and
// build.old, as a rename takes them. A lone separator, or one right after a colon (/,
// C:\), ends no name and stays. Prefix, Name and those trailing separators give back the
// path; Base and Ext give back Name.
struct PathParts {
  unsigned NameStart;  // Prefix, the directory with its final separator or colon, is
                       // [0, NameStart)
  unsigned ExtStart;   // Base is [NameStart, ExtStart), Ext [ExtStart, NameEnd): from the
                       // last dot of the name, empty without one
  unsigned NameEnd;    // Name is [NameStart, NameEnd)
};

// With backslashInNames (POSIX), only slashes that end a path are dropped, after any byte
// but a slash: a backslash or colon there is the name's last byte, as the system sees it.
PathParts SplitPath(const BoundedText& path, const LeadByteSet& lead,
                    bool backslashInNames = false);

// The length of the prefix that has the system take the path as it is, where the rule
// knows one (\\?\ and \??\); else 0.
unsigned VerbatimPrefixLength(const char* path, const CharacterRule& rule);  // NUL-terminated
inline unsigned VerbatimPrefixLength(const BoundedText& path, const CharacterRule& rule) {
  return VerbatimPrefixLength(path.Bytes, rule);
}

// The parts of a path split by SplitPath as the system takes its name: where the rule
// says it drops the dots and spaces that end a name, they are not part of Name, and Ext
// is that of what is left (trail.txt. and trail.txt. . name trail.txt). A name made of
// nothing but dots and spaces (., ..), or of a path taken as it is, stays as it is.
PathParts NameAsTheSystemTakesIt(const BoundedText& path, PathParts parts,
                                 const CharacterRule& rule);

// The bytes [from, to) of path.
BoundedText PartOfPath(const BoundedText& path, unsigned from, unsigned to);

// The file name of a path of len bytes at p, which may be longer than a BoundedText
// holds (the path of the running program). False when the name itself does not fit a
// BoundedText: name then holds its first BoundedText::Capacity bytes.
bool ExtractLongPathFileName(const char* p, unsigned len, const LeadByteSet& lead,
                             BoundedText& name);
