#include "naming/path_scan.h"

namespace {

bool IsDirSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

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
