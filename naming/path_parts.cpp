#include "naming/path_parts.h"

#include "naming/path_scan.h"

PathParts SplitPath(const BoundedText& path, const LeadByteSet& lead, bool backslashInNames) {
  // The reading CMake picks for the build: ScanFromEnd where it builds for speed,
  // ScanFromStart where it builds for size.
  return RENSTAMP_PATH_SCAN(path.Bytes, path.Len, lead, backslashInNames);
}

unsigned VerbatimPrefixLength(const char* p, const CharacterRule& rule) {
  // NUL after the last byte: no read past it
  bool verbatim = rule.VerbatimPrefixes && p[0] == '\\' && (p[1] == '\\' || p[1] == '?') &&
                  p[2] == '?' && p[3] == '\\';
  return verbatim ? 4 : 0;
}

PathParts NameAsTheSystemTakesIt(const BoundedText& path, PathParts parts,
                                 const CharacterRule& rule) {
  if (!rule.TrailingDotsAndSpacesDropped || VerbatimPrefixLength(path, rule) > 0) return parts;
  // Where the name's last character other than a dot or a space ends, and the last dot
  // before it; read as SplitPath reads, so a lead byte's partner is never taken for either.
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
  PathParts parts = RENSTAMP_PATH_SCAN(p, len, lead, false);
  return AssignBytes(name, p + parts.NameStart, parts.NameEnd - parts.NameStart);
}
