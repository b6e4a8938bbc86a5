#include "naming/stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "naming/test_text.h"

namespace {

TEST(Stamp, L0PadsOnlyBelowTen) {
  const struct {
    Word16 Value;
    const char* Text;
  } rows[] = {{0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {59, "59"}, {99, "99"},
              {100, "100"}, {2024, "2024"}, {999, "999"}, {65535, "65535"}};
  for (const auto& row : rows) {
    char digits[5];
    EXPECT_EQ(std::string(digits, L0(row.Value, digits)), row.Text) << row.Value;
  }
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
    if (row.Known) {
      EXPECT_EQ(layout, row.Layout) << row.Option;
    }
  }
}

const ClockSnapshot k0905 = {2024, 3, 5, 9, 7};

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
    EXPECT_EQ(S(ComposeNewName(T(row.Base), row.Layout, row.Clock, T(row.Ext))), row.NewName);
}

// A name is never cut, however long: the system says whether it can take it.
TEST(Stamp, ComposeNewNameKeepsLongNamesWhole) {
  const std::string longest(kLongestPath, 'b');
  const struct {
    std::string Base;
    StampLayout Layout;
    const char* Ext;
    std::string NewName;
  } rows[] = {
      {std::string(250, 'b'), Mdhm, ".txt", std::string(250, 'b') + "_03050907.txt"},
      {std::string(254, 'c'), Ymd, "", std::string(254, 'c') + "_20240305"},
      {longest, Ymdhm, "", longest + "_202403050907"},
  };
  for (const auto& row : rows) {
    BoundedText name = ComposeNewName(T(row.Base), row.Layout, k0905, T(row.Ext));
    EXPECT_EQ(S(name), row.NewName);
    EXPECT_EQ(name.Bytes[name.Len], 0);
  }
  // The longest stamp of the longest path still fits.
  const ClockSnapshot widest = {65535, 65535, 65535, 65535, 65535};
  BoundedText name = ComposeNewName(T(std::string(kLongestPath - 4, 'd')), Ymdhm, widest, T(".txt"));
  EXPECT_EQ(S(name), std::string(kLongestPath - 4, 'd') + "_6553565535655356553565535.txt");
}

}  // namespace
