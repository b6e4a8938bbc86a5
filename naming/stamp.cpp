#include "naming/stamp.h"

unsigned L0(Word16 v, char* out) {
  if (v < 100) {  // every field but a year: two digits
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return 2;
  }
  char digits[5];
  unsigned n = 0;
  for (; v != 0; v = static_cast<Word16>(v / 10)) digits[n++] = static_cast<char>('0' + v % 10);
  for (unsigned i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

namespace {

struct OptionRow {
  const char* Spelling;
  StampLayout Layout;
};

const OptionRow kOptions[] = {
    {"", Mdhm},       {"-mdhm", Mdhm}, {"-MDHM", Mdhm}, {"-ymdhm", Ymdhm}, {"-YMDHM", Ymdhm},
    {"-ymd", Ymd},    {"-YMD", Ymd},   {"-d", DashedDate}, {"-D", DashedDate},
};

// The len bytes at p are the NUL-terminated s.
bool SameBytes(const char* p, unsigned len, const char* s) {
  unsigned i = 0;
  for (; i < len; ++i)
    if (s[i] == 0 || p[i] != s[i]) return false;
  return s[i] == 0;
}

}  // namespace

bool LookupStampLayout(const char* option, unsigned len, StampLayout& layout) {
  for (const OptionRow& row : kOptions) {
    if (SameBytes(option, len, row.Spelling)) {
      layout = row.Layout;
      return true;
    }
  }
  return false;
}

namespace {

// Writes "_" and the fields of the layout, at most kLongestStamp bytes; gives their number.
unsigned PutStamp(char* out, StampLayout layout, const ClockSnapshot& clock) {
  unsigned n = 0;
  out[n++] = '_';
  if (layout != Mdhm) n += L0(clock.Year, out + n);
  if (layout == DashedDate) out[n++] = '-';
  n += L0(clock.Month, out + n);
  if (layout == DashedDate) out[n++] = '-';
  n += L0(clock.Day, out + n);
  if (layout == Mdhm || layout == Ymdhm) {
    n += L0(clock.Hour, out + n);
    n += L0(clock.Min, out + n);
  }
  return n;
}

}  // namespace

BoundedText ComposeNewName(const BoundedText& BaseFile, StampLayout layout,
                           const ClockSnapshot& clock, const BoundedText& FExt) {
  char stamp[kLongestStamp];
  BoundedText name;
  AssignBytes(name, BaseFile.Bytes, BaseFile.Len);  // only the bytes in use are copied
  AppendBytes(name, stamp, PutStamp(stamp, layout, clock));
  AppendText(name, FExt);
  return name;
}

bool StampPathInPlace(BoundedText& path, const PathParts& parts, StampLayout layout,
                      const ClockSnapshot& clock) {
  char stamp[kLongestStamp];
  unsigned n = PutStamp(stamp, layout, clock);
  if (n > BoundedText::Capacity - parts.NameEnd) return false;
  // The extension moves right, from its end, to open the stamp's room before it.
  char* ext = path.Bytes + parts.ExtStart;
  for (unsigned i = parts.NameEnd - parts.ExtStart; i > 0; --i) ext[n + i - 1] = ext[i - 1];
  for (unsigned i = 0; i < n; ++i) ext[i] = stamp[i];
  path.Len = parts.NameEnd + n;
  path.Bytes[path.Len] = 0;
  return true;
}
