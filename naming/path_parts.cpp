#include "naming/path_parts.h"

namespace {

bool IsDirSeparator(char c) { return c == '\\' || c == '/'; }
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// True when one of the sixteen bytes at p is a dot, slash, colon or backslash: all sixteen
// compared at once on machines with vector registers (SSE2, NEON), where the build asks for
// speed over size (RENSTAMP_VECTOR_SCAN). Elsewhere the byte loop below reads them.
#if RENSTAMP_VECTOR_SCAN && (defined(__SSE2__) || defined(__ARM_NEON))
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef unsigned long long Words2 __attribute__((vector_size(16)));

bool AnyMeaningful(const char* p) {
  Bytes16 v;
  __builtin_memcpy(&v, p, 16);
  // A dot (0x2E) or slash (0x2F) is 0x2F with its low bit set.
  Bytes16 hits = ((v | 1) == '/') | (v == ':') | (v == '\\');
  Words2 words = reinterpret_cast<Words2>(hits);
  return (words[0] | words[1]) != 0;
}
#else
bool AnyMeaningful(const char*) { return true; }
#endif

// The parts of p[0, end) where its file name ends at `end`: what follows the last
// separator or colon, its extension from the last dot on.
PathParts PartsUpTo(const char* p, unsigned end) {
  PathParts m;
  m.NameEnd = end;
  m.ExtStart = end;
  unsigned i = end;
  while (i > 0) {
    unsigned stop = i > 16 ? i - 16 : 0;
    if (i >= 16 && !AnyMeaningful(p + stop)) {  // sixteen bytes at a time of plain name
      i = stop;
      continue;
    }
    for (; i > stop && !IsSeparator(p[i - 1]); --i)
      if (p[i - 1] == '.' && m.ExtStart == end) m.ExtStart = i - 1;
    if (i > stop) break;  // at a separator
  }
  m.NameStart = i;
  return m;
}

// Where every byte stands alone, the parts are found from the end: only the file name
// and the separators after it are read, however deep the path. Builds for size do without.
[[maybe_unused]] PathParts ScanFromEnd(const char* p, unsigned len, bool backslashInNames) {
  unsigned end = len;
  while (end > 0 && (p[end - 1] == '/' || (!backslashInNames && p[end - 1] == '\\'))) --end;
  // Those separators end the path right after a name, where the system drops them. Where
  // a backslash is a byte of a name, a backslash or colon before them ends that name.
  bool afterName = end > 0 && (backslashInNames || p[end - 1] != ':');
  return PartsUpTo(p, afterName ? end : len);
}

// With a double-byte code page the bytes are read from the start, as only then is it
// known which are second bytes of a character (0x5C there is no separator).
PathParts ScanFromStart(const char* p, unsigned len, const LeadByteSet& lead,
                        bool backslashInNames) {
  PathParts m = {0, 0, 0};
  bool extSeen = false;  // a dot since the last separator: ExtStart holds
  // The parts as they stood when the run of separators now ending the path began right
  // after a name: the path's parts if nothing but separators follows.
  PathParts beforeRun = m;
  bool extSeenBeforeRun = false;
  bool inRunAfterName = false;
  // The character before belongs to a name, as the system sees names: where a backslash
  // is a byte of a name, so is a colon, and a slash after either still ends the path.
  bool prevName = false;
  unsigned i = 0;
  while (i < len) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    unsigned width = IsLeadByte(lead, c) && i + 1 < len ? 2 : 1;
    // A double-byte character: its second byte may be 0x5C, yet it is no separator.
    bool dirSep = width == 1 && IsDirSeparator(static_cast<char>(c));
    bool sep = dirSep || (width == 1 && c == ':');
    // A separator the system itself drops when it ends a path.
    bool trailing = dirSep && !(backslashInNames && c == '\\');
    if (trailing && prevName) {
      m.NameEnd = i;
      beforeRun = m;
      extSeenBeforeRun = extSeen;
      inRunAfterName = true;
    } else if (!trailing) {
      inRunAfterName = false;
    }
    if (sep) {
      m.NameStart = i + 1;
      extSeen = false;
    } else if (width == 1 && c == '.') {
      m.ExtStart = i;
      extSeen = true;
    }
    prevName = !sep || (backslashInNames && !trailing);
    i += width;
  }
  if (inRunAfterName) {
    m = beforeRun;
    extSeen = extSeenBeforeRun;
  } else {
    m.NameEnd = len;
  }
  if (!extSeen) m.ExtStart = m.NameEnd;
  return m;
}

PathParts Scan(const char* p, unsigned len, const LeadByteSet& lead, bool backslashInNames) {
  // From the end where the build asks for speed (the POSIX builds); the Windows exes, built
  // for size, read every path from its start, which takes no code of its own.
#if RENSTAMP_VECTOR_SCAN
  if (!HasLeadBytes(lead)) return ScanFromEnd(p, len, backslashInNames);
#endif
  return ScanFromStart(p, len, lead, backslashInNames);
}

}  // namespace

PathParts SplitPath(const BoundedText& path, const LeadByteSet& lead, bool backslashInNames) {
  return Scan(path.Bytes, path.Len, lead, backslashInNames);
}

unsigned VerbatimPrefixLength(const BoundedText& path, const CharacterRule& rule) {
  const char* p = path.Bytes;  // NUL after the last byte: no read past it
  bool verbatim = rule.VerbatimPrefixes && p[0] == '\\' && (p[1] == '\\' || p[1] == '?') &&
                  p[2] == '?' && p[3] == '\\';
  return verbatim ? 4 : 0;
}

PathParts NameAsTheSystemTakesIt(const BoundedText& path, PathParts parts,
                                 const CharacterRule& rule) {
  if (!rule.TrailingDotsAndSpacesDropped || VerbatimPrefixLength(path, rule) > 0) return parts;
  // Where the name's last character other than a dot or a space ends, and the last dot
  // before it; read as Scan reads, so a lead byte's partner is never taken for either.
  unsigned kept = parts.NameStart, dot = parts.NameEnd, dotBeforeKept = parts.NameEnd;
  for (unsigned i = parts.NameStart; i < parts.NameEnd;) {
    char c = path.Bytes[i];
    bool lead = IsLeadByte(rule.Lead, static_cast<unsigned char>(c));
    unsigned width = lead && i + 1 < parts.NameEnd ? 2 : 1;
    if (width == 1 && c == '.') {
      dot = i;
    } else if (width == 2 || c != ' ') {
      kept = i + width;
      dotBeforeKept = dot;
    }
    i += width;
  }
  if (kept == parts.NameStart) return parts;
  parts.NameEnd = kept;
  parts.ExtStart = dotBeforeKept < kept ? dotBeforeKept : kept;
  return parts;
}

BoundedText PartOfPath(const BoundedText& path, unsigned from, unsigned to) {
  BoundedText t;
  AssignBytes(t, path.Bytes + from, to - from);
  return t;
}

bool ExtractLongPathFileName(const char* p, unsigned len, const LeadByteSet& lead,
                             BoundedText& name) {
  PathParts parts = Scan(p, len, lead, false);
  return AssignBytes(name, p + parts.NameStart, parts.NameEnd - parts.NameStart);
}
