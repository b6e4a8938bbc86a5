#include "naming/stamp.h"

BoundedText L0(Word16 v) {
  char digits[5];
  unsigned n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v = static_cast<Word16>(v / 10);
  } while (v != 0);
  if (n == 1) digits[n++] = '0';
  BoundedText t = EmptyText();
  while (n > 0) AppendBytes(t, &digits[--n], 1);
  return t;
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

}  // namespace

bool LookupStampLayout(const BoundedText& option, StampLayout& layout) {
  for (const OptionRow& row : kOptions) {
    if (SameAsCString(option, row.Spelling)) {
      layout = row.Layout;
      return true;
    }
  }
  return false;
}

namespace {

// "_" and the fields of the layout; at most kLongestStamp bytes.
BoundedText Stamp(StampLayout layout, const ClockSnapshot& clock) {
  BoundedText s;
  AssignBytes(s, "_", 1);
  if (layout != Mdhm) AppendText(s, L0(clock.Year));
  if (layout == DashedDate) AppendBytes(s, "-", 1);
  AppendText(s, L0(clock.Month));
  if (layout == DashedDate) AppendBytes(s, "-", 1);
  AppendText(s, L0(clock.Day));
  if (layout == Mdhm || layout == Ymdhm) {
    AppendText(s, L0(clock.Hour));
    AppendText(s, L0(clock.Min));
  }
  return s;
}

}  // namespace

BoundedText ComposeNewName(const BoundedText& BaseFile, StampLayout layout,
                           const ClockSnapshot& clock, const BoundedText& FExt) {
  BoundedText name;
  AssignBytes(name, BaseFile.Bytes, BaseFile.Len);  // only the bytes in use are copied
  AppendText(name, Stamp(layout, clock));
  AppendText(name, FExt);
  return name;
}
