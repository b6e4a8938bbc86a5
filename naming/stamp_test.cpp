#include "naming/stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "naming/test_text.h"

namespace {

TEST(Stamp, L0PadsOnlyBelowTen) {
  const struct {
    Word16 Value;
    const char* Text;
  } rows[] = {{0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {59, "59"},
              {2024, "2024"}, {999, "999"}, {65535, "65535"}};
  for (const auto& row : rows) EXPECT_EQ(S(L0(row.Value)), row.Text) << row.Value;
}

TEST(Stamp, OptionTableIsExactAndCaseSensitive) {
  const struct {
    const char* Option;
    bool Known;
    StampLayout Layout;
  } rows[] = {
      {"", true, Mdhm},          {"-mdhm", true, Mdhm},      {"-MDHM", true, Mdhm},
      {"-ymdhm", true, Ymdhm},   {"-YMDHM", true, Ymdhm},    {"-ymd", true, Ymd},
      {"-YMD", true, Ymd},       {"-d", true, DashedDate},   {"-D", true, DashedDate},
      {"-Mdhm", false, Mdhm},    {"-ymdHM", false, Mdhm},    {"-y", false, Mdhm},
      {"--mdhm", false, Mdhm},   {"-x", false, Mdhm},        {"-Ymd", false, Mdhm},
      {"-mdHM", false, Mdhm},    {"--d", false, Mdhm},       {"-d ", false, Mdhm},
      {"mdhm", false, Mdhm},     {"-ymdhmx", false, Mdhm},
  };
  for (const auto& row : rows) {
    StampLayout layout = Ymd;  // anything but the expected, to see it written
    if (row.Known) layout = row.Layout == Ymd ? Mdhm : Ymd;
    EXPECT_EQ(LookupStampLayout(T(row.Option), layout), row.Known) << row.Option;
    if (row.Known) EXPECT_EQ(layout, row.Layout) << row.Option;
  }
}

const ClockSnapshot k0905 = {2024, 3, 5, 9, 7};
const CharacterRule kBytes = {NoLeadBytes(), false};

TEST(Stamp, ComposeNewNameInEachLayout) {
  const struct {
    const char* Base;
    StampLayout Layout;
    ClockSnapshot Clock;
    const char* Ext;
    const char* NewName;
  } rows[] = {
      {"report", Mdhm, k0905, ".txt", "report_03050907.txt"},
      {"report", Ymdhm, k0905, ".txt", "report_202403050907.txt"},
      {"report", Ymd, k0905, ".txt", "report_20240305.txt"},
      {"report", DashedDate, k0905, ".txt", "report_2024-03-05.txt"},
      {"", Mdhm, k0905, ".profile", "_03050907.profile"},
      {"README", Mdhm, k0905, "", "README_03050907"},
      {"late", Ymdhm, {1999, 12, 31, 23, 59}, ".log", "late_199912312359.log"},
      {"y", DashedDate, {7, 1, 1, 0, 0}, "", "y_07-01-01"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(S(ComposeNewName(T(row.Base), row.Layout, row.Clock, T(row.Ext), kBytes)),
              row.NewName);
}

TEST(Stamp, ComposeNewNameCutsAt255Bytes) {
  const std::string b250(250, 'b');
  const struct {
    std::string Base;
    StampLayout Layout;
    const char* Ext;
    std::string NewName;
  } rows[] = {
      // The stamp is cut after four digits and the extension is lost.
      {b250, Mdhm, ".txt", b250 + "_0305"},
      {std::string(245, 'b'), Mdhm, ".txt", std::string(245, 'b') + "_03050907."},
      {std::string(242, 'b'), Mdhm, ".txt", std::string(242, 'b') + "_03050907.txt"},
      {std::string(255, 'b'), Ymd, ".txt", std::string(255, 'b')},
      {b250, DashedDate, "", b250 + "_2024"},
  };
  for (const auto& row : rows) {
    BoundedText name = ComposeNewName(T(row.Base), row.Layout, k0905, T(row.Ext), kBytes);
    EXPECT_EQ(S(name), row.NewName);
    EXPECT_LE(name.Len, 255u);
    EXPECT_EQ(name.Bytes[name.Len], 0);
  }
}

CharacterRule Sjis() {
  CharacterRule rule = {NoLeadBytes(), false};
  AddLeadBytes(rule.Lead, 0x81, 0x9F);
  AddLeadBytes(rule.Lead, 0xE0, 0xFC);
  return rule;
}

TEST(Stamp, ComposeNewNameNeverCutsInsideACharacter) {
  const CharacterRule utf8 = {NoLeadBytes(), true};
  const std::string a240(240, 'a');
  const std::string hyo = "\xE8\xA1\xA8";  // 表 in UTF-8
  const struct {
    CharacterRule Chars;
    std::string Base;
    const char* Ext;
    std::string NewName;
  } rows[] = {
      // 240 + 9 bytes of stamp + ".表表表": the cut at 255 falls in the second 表.
      {utf8, a240, ".\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8", a240 + "_03050907." + hyo},
      {kBytes, a240, ".\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8",
       a240 + "_03050907." + hyo + "\xE8\xA1"},
      // Bytes of no well-formed sequence are cut as before.
      {utf8, a240, ".\xA1\xA1\xA1\xA1\xA1\xA1", a240 + "_03050907.\xA1\xA1\xA1\xA1\xA1"},
      // In Shift-JIS the cut keeps a lead byte and its second byte together.
      {Sjis(), std::string(244, 'a'), ".\x95\x5C", std::string(244, 'a') + "_03050907."},
      {Sjis(), std::string(243, 'a'), ".\x95\x5C", std::string(243, 'a') + "_03050907.\x95\x5C"},
      {kBytes, std::string(244, 'a'), ".\x95\x5C", std::string(244, 'a') + "_03050907.\x95"},
      // A name without multi-byte characters is cut at 255 bytes under every rule.
      {utf8, std::string(250, 'b'), ".txt", std::string(250, 'b') + "_0305"},
      {Sjis(), std::string(250, 'b'), ".txt", std::string(250, 'b') + "_0305"},
  };
  for (const auto& row : rows) {
    BoundedText name = ComposeNewName(T(row.Base), Mdhm, k0905, T(row.Ext), row.Chars);
    EXPECT_EQ(S(name), row.NewName) << row.Base.size() << row.Ext;
  }
}

// When not one byte of the stamp fits, the new name is the base name or less: the road
// refuses the request rather than ask for a rename of the entry to its own name.
TEST(Stamp, ComposeNewNameWithoutRoomForTheStamp) {
  const CharacterRule utf8 = {NoLeadBytes(), true};
  const struct {
    CharacterRule Chars;
    std::string Base;
    unsigned Kept;
  } rows[] = {
      {kBytes, std::string(255, 'a'), 255},
      {utf8, std::string(255, 'a'), 255},
      {utf8, std::string(252, 'a') + "\xE8\xA1\xA8", 255},
      {Sjis(), std::string(253, 'a') + "\x95\x5C", 255},
      {kBytes, std::string(254, 'a'), 255},  // room for the underscore: one stamp byte
      // A lead byte ending the base pairs with the underscore, which is then cut too.
      {Sjis(), std::string(254, 'a') + "\x95", 254},
  };
  for (const auto& row : rows) {
    BoundedText name = ComposeNewName(T(row.Base), Mdhm, k0905, T(".txt"), row.Chars);
    EXPECT_EQ(name.Len, row.Kept);
    EXPECT_EQ(name.Len > row.Base.size(), row.Base.size() < 255) << row.Base.size();
  }
}

}  // namespace
