/*
 * Checks the stamp functions against tables of expected text, from single numbers and option words
 * up to whole names and paths. Most rows share one fixed clock reading, and a second reading with
 * every field at 65535 makes the longest stamp, which tries the room of both name builders at its
 * limit.
 */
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
    // Room for 65535, the longest value. The returned count sets the string's length, so no NUL is
    // expected after the digits.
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
    // The start value differs from the row's: a Ymd row starts at Mdhm, the others at Ymd. A
    // lookup that gave true without writing the layout would fail below.
    if (row.Known) layout = row.Layout == Ymd ? Mdhm : Ymd;
    EXPECT_EQ(LookupStampLayout(T(row.Option), layout), row.Known) << row.Option;
    // A refused option's layout is not compared, so the Mdhm in those rows is filler.
    if (row.Known) {
      EXPECT_EQ(layout, row.Layout) << row.Option;
    }
  }
}

// Month, day, hour and minute are all below ten, so a lost 0 shows in each: 3, 5, 9, 7 must read
// 03050907.
const ClockSnapshot k0905 = {2024, 3, 5, 9, 7};

// The year is padded to two digits, not four: year 7 gives 07-01-01. An empty base still gets its
// underscore.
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
  // The base alone fills kLongestPath, so the 13 bytes of "_202403050907" must fit beyond it.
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
  // Base and extension together make kLongestPath bytes; the underscore and five fields of five
  // digits add 26 more.
  BoundedText name = ComposeNewName(T(std::string(kLongestPath - 4, 'd')), Ymdhm, widest, T(".txt"));
  EXPECT_EQ(S(name), std::string(kLongestPath - 4, 'd') + "_6553565535655356553565535.txt");
}

// A rename's target, stamped in the path where its name stands: the directory prefix
// kept, what follows the name as the system takes it left out.
TEST(Stamp, StampPathInPlaceGivesTheTarget) {
  const CharacterRule posix = {NoLeadBytes(), true, true};
  const CharacterRule windows = {NoLeadBytes(), false, false, true, true, true};
  const struct {
    const char* Path;
    const CharacterRule* Rule;
    StampLayout Layout;
    const char* Target;
  } rows[] = {
      {"report.txt", &posix, Mdhm, "report_03050907.txt"},
      {"dir/sub/report.tar.gz", &posix, Ymd, "dir/sub/report.tar_20240305.gz"},
      {"../a/README", &posix, DashedDate, "../a/README_2024-03-05"},
      {".profile", &posix, Ymdhm, "_202403050907.profile"},
      {"d1/", &posix, Mdhm, "d1_03050907"},         // the separators that end it go
      {"dir.d/file", &posix, Mdhm, "dir.d/file_03050907"},  // a directory's dot is no extension
      {"C:\\x\\trail.txt. .", &windows, Mdhm, "C:\\x\\trail_03050907.txt"},
      {"\\\\?\\C:\\trail.txt.", &windows, Mdhm, "\\\\?\\C:\\trail.txt_03050907."},
  };
  for (const auto& row : rows) {
    BoundedText path = T(row.Path);
    PathParts parts = SplitPath(path, row.Rule->Lead, row.Rule->BackslashInNames);
    // The parts from the split are narrowed to the name the system would use before anything is
    // stamped; this is how "d1/" loses its separator and "trail.txt. ." its tail.
    parts = NameAsTheSystemTakesIt(path, parts, *row.Rule);
    EXPECT_TRUE(StampPathInPlace(path, parts, row.Layout, k0905)) << row.Path;
    EXPECT_EQ(S(path), row.Target) << row.Path;
    EXPECT_EQ(path.Bytes[path.Len], 0) << row.Path;
  }

  // The longest path takes the longest stamp; a text already past that room is left as
  // it is, and the caller told.
  const ClockSnapshot widest = {65535, 65535, 65535, 65535, 65535};
  const std::string deepest = std::string(kLongestPath - 4, 'd') + ".txt";
  BoundedText path = T(deepest);
  PathParts parts = SplitPath(path, NoLeadBytes(), true);
  EXPECT_TRUE(StampPathInPlace(path, parts, Ymdhm, widest));
  EXPECT_EQ(S(path), deepest.substr(0, kLongestPath - 4) + "_6553565535655356553565535.txt");
  // This text is exactly Capacity bytes long, which leaves no room for the nine bytes of
  // "_03050907".
  const std::string full = std::string(BoundedText::Capacity - 4, 'e') + ".txt";
  path = T(full);
  // The parts describe one particular text, so the new path is split again before use.
  parts = SplitPath(path, NoLeadBytes(), true);
  EXPECT_FALSE(StampPathInPlace(path, parts, Mdhm, k0905));
  EXPECT_EQ(S(path), full);
}

}  // namespace
