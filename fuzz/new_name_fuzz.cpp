// The new name: base, stamp and extension whole, never holding a separator, so joined
// to the entry's directory prefix it names an entry of that directory.
#include <cstdio>

#include "fuzz/fuzz_input.h"
#include "naming/stamp.h"

namespace {

std::string Field(uint16_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02u", static_cast<unsigned>(v));
  return s;
}

std::string ExpectedStamp(StampLayout layout, const ClockSnapshot& c) {
  switch (layout) {
    case Mdhm: return "_" + Field(c.Month) + Field(c.Day) + Field(c.Hour) + Field(c.Min);
    case Ymdhm:
      return "_" + Field(c.Year) + Field(c.Month) + Field(c.Day) + Field(c.Hour) + Field(c.Min);
    case Ymd: return "_" + Field(c.Year) + Field(c.Month) + Field(c.Day);
    case DashedDate: return "_" + Field(c.Year) + "-" + Field(c.Month) + "-" + Field(c.Day);
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  LeadByteSet lead = ChooseLeadBytes(in.Byte());
  StampLayout layout = static_cast<StampLayout>(in.Byte() % 4);
  ClockSnapshot clock;
  clock.Year = in.Word();
  clock.Month = in.Word();
  clock.Day = in.Word();
  clock.Hour = in.Word();
  clock.Min = in.Word();
  std::string rest = in.Rest();
  if (rest.size() > kLongestPath) rest.resize(kLongestPath);  // the longest path taken
  BoundedText path = ToText(rest);

  PathParts parts = SplitPath(path, lead);
  BoundedText base = PartOfPath(path, parts.NameStart, parts.ExtStart);
  BoundedText ext = PartOfPath(path, parts.ExtStart, parts.NameEnd);
  std::string name = ToString(ComposeNewName(base, layout, clock, ext));
  FUZZ_CHECK(name == ToString(base) + ExpectedStamp(layout, clock) + ToString(ext));
  FUZZ_CHECK(HasNoSeparator(name, lead));
  if (!IsLeadByte(lead, 0x81)) FUZZ_CHECK(name.find_first_of("\\/:") == std::string::npos);

  // Joined to the directory prefix, the new name keeps that prefix, and the whole fits.
  BoundedText target = PartOfPath(path, 0, parts.NameStart);
  FUZZ_CHECK(AppendText(target, ComposeNewName(base, layout, clock, ext)));
  FUZZ_CHECK(SplitPath(target, lead).NameStart == parts.NameStart);
  return 0;
}
