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

BoundedText PartOfPath(const BoundedText& path, unsigned from, unsigned to) {
  BoundedText t;
  AssignBytes(t, path.Bytes + from, to - from);
  return t;
}

BoundedText ExtractFileName(const BoundedText& path, const LeadByteSet& lead) {
  PathParts parts = SplitPath(path, lead);
  return PartOfPath(path, parts.NameStart, parts.NameEnd);
}

bool ExtractLongPathFileName(const char* p, unsigned len, const LeadByteSet& lead,
                             BoundedText& name) {
  PathParts parts = Scan(p, len, lead, false);
  return AssignBytes(name, p + parts.NameStart, parts.NameEnd - parts.NameStart);
}
