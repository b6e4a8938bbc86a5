// The new name: base, stamp and extension cut to 255 bytes between two characters, never
// holding a separator, so joined to the entry's directory prefix it names an entry of that
// directory.
#include <algorithm>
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

// The length of the well-formed UTF-8 sequence at s[i], decoded rather than looked up:
// 0 where none starts.
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || b >= 0xF8 || i + n > s.size()) return 0;
  unsigned long cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (shortest != n || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Whether cutting whole after `cut` bytes splits a character of it.
bool SplitsACharacter(const std::string& whole, size_t cut, const CharacterRule& rule) {
  if (cut == whole.size()) return false;
  size_t i = 0;
  while (i < cut) {
    size_t n = 1;
    if (IsLeadByte(rule.Lead, static_cast<unsigned char>(whole[i])) && i + 1 < whole.size())
      n = 2;
    else if (rule.Utf8 && Utf8SequenceAt(whole, i) > 1)
      n = Utf8SequenceAt(whole, i);
    i += n;
  }
  return i != cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  uint8_t choice = in.Byte();
  LeadByteSet lead = ChooseLeadBytes(choice);
  CharacterRule chars = {lead, (choice & 2) != 0 && !IsLeadByte(lead, 0x81)};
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
  std::string name = ToString(ComposeNewName(base, layout, clock, ext, chars));

  std::string whole = ToString(base) + ExpectedStamp(layout, clock) + ToString(ext);
  if (whole.size() <= 255) FUZZ_CHECK(name == whole);
  // Cut where 255 bytes end, or as little before as keeps every character whole.
  FUZZ_CHECK(whole.compare(0, name.size(), name) == 0);
  FUZZ_CHECK(!SplitsACharacter(whole, name.size(), chars));
  size_t longest = chars.Utf8 ? 4 : IsLeadByte(lead, 0x81) ? 2 : 1;
  FUZZ_CHECK(name.size() + longest > std::min<size_t>(whole.size(), 255));
  for (size_t longer = name.size() + 1; longer <= std::min<size_t>(whole.size(), 255); ++longer)
    FUZZ_CHECK(SplitsACharacter(whole, longer, chars));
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
