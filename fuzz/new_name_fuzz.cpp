// The new name: exactly base, stamp and extension cut at 255 bytes, never holding a
// separator, so joined to the entry's directory prefix it names an entry of that directory.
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
  BoundedText path = ToText(in.Rest());

  BoundedText base = GetBaseFileName(path, lead);
  BoundedText ext = ExtractFileExt(path, lead);
  std::string name = ToString(ComposeNewName(base, layout, clock, ext));

  std::string whole = ToString(base) + ExpectedStamp(layout, clock) + ToString(ext);
  FUZZ_CHECK(name == whole.substr(0, 255));
  FUZZ_CHECK(HasNoSeparator(name, lead));
  bool byteRules = !IsLeadByte(lead, 0x81);
  if (byteRules) FUZZ_CHECK(name.find_first_of("\\/:") == std::string::npos);

  // Joined to the directory prefix, the new name keeps that prefix.
  std::string prefix = ToString(ExtractFilePath(path, lead));
  if (prefix.size() + name.size() <= 255) {
    BoundedText target = ToText(prefix + name);
    FUZZ_CHECK(ToString(ExtractFilePath(target, lead)) == prefix);
  }
  return 0;
}
