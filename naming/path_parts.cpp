#include "naming/path_parts.h"

LeadByteSet NoLeadBytes() {
  LeadByteSet set = {};
  return set;
}

void AddLeadBytes(LeadByteSet& set, unsigned char first, unsigned char last) {
  for (unsigned b = first; b <= last; ++b)
    set.Bits[b >> 3] = static_cast<unsigned char>(set.Bits[b >> 3] | (1u << (b & 7)));
}

bool IsLeadByte(const LeadByteSet& set, unsigned char byte) {
  return (set.Bits[byte >> 3] >> (byte & 7)) & 1u;
}

namespace {

bool IsDirSeparator(char c) { return c == '\\' || c == '/'; }

// Where the meaningful bytes of a path stand, as 1-based positions (0 for none).
struct PathMarks {
  unsigned LastSep;        // last separator or colon
  bool SepAfterSep;        // the character before LastSep is a separator or colon too
  unsigned LastSepOrDot;   // last separator, colon or dot
};

PathMarks ScanPath(const BoundedText& path, const LeadByteSet& lead) {
  PathMarks m = {0, false, 0};
  bool prevSep = false;
  unsigned i = 0;
  while (i < path.Len) {
    unsigned char c = static_cast<unsigned char>(path.Bytes[i]);
    if (IsLeadByte(lead, c) && i + 1 < path.Len) {
      // A double-byte character: its second byte may be 0x5C, yet it is no separator.
      prevSep = false;
      i += 2;
      continue;
    }
    bool sep = IsDirSeparator(static_cast<char>(c)) || c == ':';
    if (sep) {
      m.LastSep = i + 1;
      m.SepAfterSep = prevSep;
    }
    if (sep || c == '.') m.LastSepOrDot = i + 1;
    prevSep = sep;
    ++i;
  }
  return m;
}

BoundedText Slice(const BoundedText& path, unsigned from, unsigned to) {
  BoundedText t;
  AssignBytes(t, path.Bytes + from, to - from);
  return t;
}

}  // namespace

BoundedText ExtractFileDir(const BoundedText& path, const LeadByteSet& lead) {
  PathMarks m = ScanPath(path, lead);
  unsigned p = m.LastSep;
  if (p > 1 && IsDirSeparator(path.Bytes[p - 1]) && !m.SepAfterSep) --p;
  return Slice(path, 0, p);
}

BoundedText ExtractFilePath(const BoundedText& path, const LeadByteSet& lead) {
  return Slice(path, 0, ScanPath(path, lead).LastSep);
}

BoundedText ExtractFileName(const BoundedText& path, const LeadByteSet& lead) {
  return Slice(path, ScanPath(path, lead).LastSep, path.Len);
}

BoundedText ExtractFileExt(const BoundedText& path, const LeadByteSet& lead) {
  unsigned q = ScanPath(path, lead).LastSepOrDot;
  if (q > 0 && path.Bytes[q - 1] == '.') return Slice(path, q - 1, path.Len);
  return EmptyText();
}

BoundedText GetBaseFileName(const BoundedText& path, const LeadByteSet& lead) {
  BoundedText name = ExtractFileName(path, lead);
  KeepHead(name, name.Len - ExtractFileExt(path, lead).Len);
  return name;
}
