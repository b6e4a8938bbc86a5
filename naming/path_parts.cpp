#include "naming/path_parts.h"

namespace {

bool IsDirSeparator(char c) { return c == '\\' || c == '/'; }

PathParts Scan(const char* p, unsigned len, const LeadByteSet& lead, bool backslashInNames) {
  PathParts m = {0, 0, 0, 0};
  bool extSeen = false;  // a dot since the last separator: ExtStart holds
  // The parts as they stood when the run of separators now ending the path began right
  // after a name: the path's parts if nothing but separators follows.
  PathParts beforeRun = m;
  bool extSeenBeforeRun = false;
  bool inRunAfterName = false;
  bool prevSep = false;  // the character before is a separator or colon
  bool prevName = false;  // the character before belongs to a name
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
      m.DirEnd = dirSep && i > 0 && !prevSep ? i : i + 1;
      extSeen = false;
    } else if (width == 1 && c == '.') {
      m.ExtStart = i;
      extSeen = true;
    }
    prevSep = sep;
    prevName = !sep;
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

}  // namespace

PathParts SplitPath(const BoundedText& path, const LeadByteSet& lead, bool backslashInNames) {
  return Scan(path.Bytes, path.Len, lead, backslashInNames);
}

PathParts NameAsTheSystemTakesIt(const BoundedText& path, PathParts parts,
                                 const CharacterRule& rule) {
  if (!rule.TrailingDotsAndSpacesDropped) return parts;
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

BoundedText ExtractFileDir(const BoundedText& path, const LeadByteSet& lead) {
  return PartOfPath(path, 0, SplitPath(path, lead).DirEnd);
}

BoundedText ExtractFilePath(const BoundedText& path, const LeadByteSet& lead) {
  return PartOfPath(path, 0, SplitPath(path, lead).NameStart);
}

BoundedText ExtractFileName(const BoundedText& path, const LeadByteSet& lead) {
  PathParts parts = SplitPath(path, lead);
  return PartOfPath(path, parts.NameStart, parts.NameEnd);
}

BoundedText ExtractFileExt(const BoundedText& path, const LeadByteSet& lead) {
  PathParts parts = SplitPath(path, lead);
  return PartOfPath(path, parts.ExtStart, parts.NameEnd);
}

BoundedText GetBaseFileName(const BoundedText& path, const LeadByteSet& lead) {
  PathParts parts = SplitPath(path, lead);
  return PartOfPath(path, parts.NameStart, parts.ExtStart);
}

bool ExtractLongPathFileName(const char* p, unsigned len, const LeadByteSet& lead,
                             BoundedText& name) {
  PathParts parts = Scan(p, len, lead, false);
  return AssignBytes(name, p + parts.NameStart, parts.NameEnd - parts.NameStart);
}
