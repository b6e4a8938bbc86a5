#include "naming/path_scan.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef unsigned long long Words2 __attribute__((vector_size(16)));

// True when one of the sixteen bytes at p is a dot, slash, colon or backslash, all sixteen
// compared at once: the compiler makes this the machine's vector instructions (SSE2, NEON),
// or plain word operations where it has none.
bool AnyMeaningful(const char* p) {
  Bytes16 v;
  __builtin_memcpy(&v, p, 16);
  // A dot (0x2E) or slash (0x2F) is 0x2F with its low bit set.
  Bytes16 hits = ((v | 1) == '/') | (v == ':') | (v == '\\');
  Words2 words = reinterpret_cast<Words2>(hits);
  return (words[0] | words[1]) != 0;
}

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

}  // namespace

PathParts ScanFromEnd(const char* p, unsigned len, const LeadByteSet& lead,
                      bool backslashInNames) {
  if (HasLeadBytes(lead)) return ScanFromStart(p, len, lead, backslashInNames);
  unsigned end = len;
  while (end > 0 && (p[end - 1] == '/' || (!backslashInNames && p[end - 1] == '\\'))) --end;
  // Those separators end the path right after a name, where the system drops them. Where
  // a backslash is a byte of a name, a backslash or colon before them ends that name.
  bool afterName = end > 0 && (backslashInNames || p[end - 1] != ':');
  return PartsUpTo(p, afterName ? end : len);
}
