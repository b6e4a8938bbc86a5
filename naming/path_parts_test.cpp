#include "naming/path_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming/path_scan.h"
#include "naming/test_text.h"

namespace {

// The parts of a path as SplitPath gives them in this build, and as each reading it can
// be built on gives them: the Windows exes split with ScanFromStart alone, so every row
// runs through both readings here.
struct Split {
  const char* By;
  PathParts Parts;
};

std::vector<Split> SplitByEach(const std::string& path, const LeadByteSet& lead,
                               bool backslashInNames) {
  // Exactly the path's bytes: the sanitizers see any read past them.
  std::vector<char> bytes(path.begin(), path.end());
  unsigned len = static_cast<unsigned>(bytes.size());
  std::vector<Split> splits = {
      {"ScanFromStart", ScanFromStart(bytes.data(), len, lead, backslashInNames)},
      {"ScanFromEnd", ScanFromEnd(bytes.data(), len, lead, backslashInNames)}};
  if (len <= BoundedText::Capacity)
    splits.push_back({"SplitPath", SplitPath(T(path), lead, backslashInNames)});
  return splits;
}

// The bytes [from, to) of path, or a text no row expects when that is no part of it.
std::string Part(const std::string& path, unsigned from, unsigned to) {
  if (from > to || to > path.size()) return "<not a part: " + std::to_string(from) + ", " +
                                            std::to_string(to) + ">";
  return path.substr(from, to - from);
}

struct SplitRow {
  const char* Path;
  const char* Prefix;  // the directory with its final separator or colon
  const char* Name;
  const char* Ext;
  const char* Base;
};

void ExpectSplit(const SplitRow& row, const LeadByteSet& lead) {
  const std::string path = row.Path;
  for (const Split& split : SplitByEach(path, lead, false)) {
    SCOPED_TRACE(std::string(split.By) + ": " + path);
    const PathParts& parts = split.Parts;
    EXPECT_EQ(Part(path, 0, parts.NameStart), row.Prefix);
    EXPECT_EQ(Part(path, parts.NameStart, parts.NameEnd), row.Name);
    EXPECT_EQ(Part(path, parts.ExtStart, parts.NameEnd), row.Ext);
    EXPECT_EQ(Part(path, parts.NameStart, parts.ExtStart), row.Base);
  }
}

// Every byte stands alone (POSIX, single-byte code pages).
const SplitRow kByteRows[] = {
    {"report.txt", "", "report.txt", ".txt", "report"},
    {"C:\\Data\\report.txt", "C:\\Data\\", "report.txt", ".txt", "report"},
    {"C:\\report.txt", "C:\\", "report.txt", ".txt", "report"},
    {"\\report.txt", "\\", "report.txt", ".txt", "report"},
    {"C:report.txt", "C:", "report.txt", ".txt", "report"},
    {"sub/archive.tar.gz", "sub/", "archive.tar.gz", ".gz", "archive.tar"},
    {".profile", "", ".profile", ".profile", ""},
    {"notes.", "", "notes.", ".", "notes"},
    {"README", "", "README", "", "README"},
    {"v1.2\\README", "v1.2\\", "README", "", "README"},
    {"dir\\\\x.txt", "dir\\\\", "x.txt", ".txt", "x"},
    // Separators that end the path right after a name belong to no part.
    {"dir\\", "", "dir", "", "dir"},
    {"d1/", "", "d1", "", "d1"},
    {"build.old//", "", "build.old", ".old", "build"},
    {"sub\\build.old\\", "sub\\", "build.old", ".old", "build"},
    {"C:\\Data\\/", "C:\\", "Data", "", "Data"},
    {"a//b/", "a//", "b", "", "b"},
    {"C:dir\\", "C:", "dir", "", "dir"},
    {"./", "", ".", ".", ""},
    {"d1/../", "d1/", "..", ".", "."},
    // A lone separator, or one right after a colon, ends no name and stays.
    {"/", "/", "", "", ""},
    {"//", "//", "", "", ""},
    {"\\", "\\", "", "", ""},
    {"C:\\", "C:\\", "", "", ""},
    {"C:/\\", "C:/\\", "", "", ""},
    {"x:/", "x:/", "", "", ""},
    {"a/:", "a/:", "", "", ""},  // only separators are dropped, not a colon
    {"/abs/dir/f.c", "/abs/dir/", "f.c", ".c", "f"},
    {"/f", "/", "f", "", "f"},
    {"a/./b", "a/./", "b", "", "b"},
    // Sixteen bytes and more, which the reading from the end takes sixteen at a time: a
    // dot, separator or colon in either half of such a block, or before plain ones.
    {"0123456789abcdef.txt", "", "0123456789abcdef.txt", ".txt", "0123456789abcdef"},
    {"name.0123456789a", "", "name.0123456789a", ".0123456789a", "name"},
    {"archive.0123456789abcdef", "", "archive.0123456789abcdef", ".0123456789abcdef", "archive"},
    {"a.0123456789abcdef0123456789abcdef", "", "a.0123456789abcdef0123456789abcdef",
     ".0123456789abcdef0123456789abcdef", "a"},
    {"some/dir/0123456789abcdef.tar.gz", "some/dir/", "0123456789abcdef.tar.gz", ".gz",
     "0123456789abcdef.tar"},
    {"dir/0123456789abcdef0123456789abcdef", "dir/", "0123456789abcdef0123456789abcdef", "",
     "0123456789abcdef0123456789abcdef"},
    {"C:\\Users\\someone\\quarterly.report.xlsx", "C:\\Users\\someone\\", "quarterly.report.xlsx",
     ".xlsx", "quarterly.report"},
    {"0123456789abcdef:0123456789abcdef", "0123456789abcdef:", "0123456789abcdef", "",
     "0123456789abcdef"},
    {"0123456789abcdef.old/", "", "0123456789abcdef.old", ".old", "0123456789abcdef"},
    // ソフト.txt in Shift-JIS: the second byte of ソ is 0x5C and splits the name here.
    {"\x83\x5C\x83\x74\x83\x67.txt", "\x83\\", "\x83\x74\x83\x67.txt", ".txt", "\x83\x74\x83\x67"},
    {"", "", "", "", ""},
};

TEST(PathParts, ByteRules) {
  for (const SplitRow& row : kByteRows) ExpectSplit(row, NoLeadBytes());
}

// Where the system takes a backslash as a byte of a name (POSIX), only slashes that end a
// path are dropped after a name: a file named a\ keeps its last byte.
TEST(PathParts, BackslashInNamesEndsNoPath) {
  const struct {
    const char* Path;
    const char* Prefix;  // where the new name goes
    const char* Name;
  } rows[] = {
      {"a\\", "a\\", ""},            // the name is empty: the new name lands beside, as a\_...
      {"report.txt\\", "report.txt\\", ""},
      {"d1/", "", "d1"},               // a slash is still dropped
      {"sub\\d1/", "sub\\", "d1"},
      {"d1/\\", "d1/\\", ""},          // a backslash ends the run of dropped separators
      {"C:\\", "C:\\", ""},
      // A slash that ends the path is dropped after a backslash or colon too, bytes of the
      // name there: a directory named a\ or x: typed with a slash lands beside itself.
      {"a\\/", "a\\", ""},
      {"a\\//", "a\\", ""},
      {"x:/", "x:", ""},
      {"d/x://", "d/x:", ""},
      {"sub/a\\/", "sub/a\\", ""},
      {"\\/", "\\", ""},
      {"/", "/", ""},                // a lone slash still ends no name
  };
  for (const auto& row : rows) {
    const std::string path = row.Path;
    for (const Split& split : SplitByEach(path, NoLeadBytes(), true)) {
      SCOPED_TRACE(std::string(split.By) + ": " + path);
      EXPECT_EQ(Part(path, 0, split.Parts.NameStart), row.Prefix);
      EXPECT_EQ(Part(path, split.Parts.NameStart, split.Parts.NameEnd), row.Name);
    }
  }
}

// Code page 932: the byte after a lead byte is part of the character.
const SplitRow kDoubleByteRows[] = {
    {"\x83\x5C\x83\x74\x83\x67.txt", "", "\x83\x5C\x83\x74\x83\x67.txt", ".txt", "\x83\x5C\x83\x74\x83\x67"},
    // 表.txt: 0x95 0x5C
    {"\x95\x5C.txt", "", "\x95\x5C.txt", ".txt", "\x95\x5C"},
    {"C:\\\x95\x5C\\\x95\x5C.txt", "C:\\\x95\x5C\\", "\x95\x5C.txt", ".txt", "\x95\x5C"},
    // A separator right after a character ending in 0x5C is still the last one alone.
    {"\x95\x5C\\x", "\x95\x5C\\", "x", "", "x"},
    // Trail bytes that look like a dot or a colon: 0x81 0x2E is no character, but the
    // pair is still one, and 0x81 0x3A likewise.
    {"a\x81.b", "", "a\x81.b", "", "a\x81.b"},
    {"a\x81:b", "", "a\x81:b", "", "a\x81:b"},
    // 表\ : the last byte of 表 is no separator, the one after it ends the path.
    {"\x95\x5C\\", "", "\x95\x5C", "", "\x95\x5C"},
    {"d\\\x95\x5C.old\\", "d\\", "\x95\x5C.old", ".old", "\x95\x5C"},
    {"\x95\x5C\\\\", "", "\x95\x5C", "", "\x95\x5C"},
    // A lead byte at the very end stands alone.
    {"d\\x.\x81", "d\\", "x.\x81", ".\x81", "x"},
    {"half-width \xB1.txt", "", "half-width \xB1.txt", ".txt", "half-width \xB1"},
};

TEST(PathParts, DoubleByteRules) {
  for (const SplitRow& row : kDoubleByteRows) ExpectSplit(row, CodePage932LeadBytes());
}

// The path of the running program may be longer than a text holds; only its name is kept.
TEST(PathParts, FileNameOfALongPath) {
  const std::string dirs = std::string(4000, 'd') + "/" + std::string(200, 'e') + "/";
  const struct {
    std::string Path;
    bool Lead932;
    bool Whole;
    std::string Name;
  } rows[] = {
      {dirs + "renstamp", false, true, "renstamp"},
      {"/usr/bin/renstamp", false, true, "renstamp"},
      {"renstamp", false, true, "renstamp"},
      {"C:\\" + std::string(250, 'd') + "\\\x95\x5C.exe", true, true, "\x95\x5C.exe"},
      {"C:\\" + std::string(250, 'd') + "\\\x95\x5C.exe", false, true, ".exe"},
      {dirs + std::string(BoundedText::Capacity + 1, 'n'), false, false,
       std::string(BoundedText::Capacity, 'n')},
      {"", false, true, ""},
  };
  for (const auto& row : rows) {
    BoundedText name;
    LeadByteSet lead = NoLeadBytes();
    if (row.Lead932) lead = CodePage932LeadBytes();
    EXPECT_EQ(ExtractLongPathFileName(row.Path.data(), static_cast<unsigned>(row.Path.size()),
                                      lead, name),
              row.Whole)
        << row.Path;
    EXPECT_EQ(S(name), row.Name) << row.Path;
    for (const Split& split : SplitByEach(row.Path, lead, false)) {
      SCOPED_TRACE(split.By);
      EXPECT_EQ(Part(row.Path, split.Parts.NameStart, split.Parts.NameEnd)
                    .substr(0, BoundedText::Capacity),
                row.Name);
    }
  }
}

TEST(PathParts, NameAsTheSystemTakesIt) {
  const struct {
    const char* Path;
    bool Drops;  // the system drops the dots and spaces that end a name
    bool Lead932;
    const char* Name;
    const char* Ext;
  } rows[] = {
      {"trail.txt.", true, false, "trail.txt", ".txt"},
      {"trail.txt. . ", true, false, "trail.txt", ".txt"},
      {"sub\\trail.txt..\\", true, false, "trail.txt", ".txt"},
      {"trail.", true, false, "trail", ""},
      {"a b .", true, false, "a b", ""},
      {"v1.2 .", true, false, "v1.2", ".2"},
      {"report.txt", true, false, "report.txt", ".txt"},
      {".profile.", true, false, ".profile", ".profile"},
      {".", true, false, ".", "."},  // nothing but dots and spaces: as it is
      {"..", true, false, "..", "."},
      {"d\\. .", true, false, ". .", "."},
      {"trail.txt.", false, false, "trail.txt.", "."},  // a system that keeps them
      {"\x95\x5C.", true, true, "\x95\x5C", ""},  // 表: its second byte is no separator
      {"\x95. .", true, false, "\x95", ""},
      {"\x95. .", true, true, "\x95.", ""},  // a lead byte's partner is no dot
      // A lead byte that ends the name stands alone: nothing is read past it.
      {"x\x81", true, true, "x\x81", ""},
      {"d\\x.\x81", true, true, "x.\x81", ".\x81"},
      // A path taken as it is keeps them; a device path (\\.\) is not one.
      {"\\\\?\\C:\\d\\trail.txt.", true, false, "trail.txt.", "."},
      {"\\??\\C:\\a b ", true, false, "a b ", ""},
      {"\\\\.\\C:\\d\\trail.txt.", true, false, "trail.txt", ".txt"},
  };
  for (const auto& row : rows) {
    BoundedText path = T(row.Path);
    CharacterRule rule = {NoLeadBytes(), false, false};
    if (row.Lead932) rule.Lead = CodePage932LeadBytes();
    rule.TrailingDotsAndSpacesDropped = row.Drops;  // as Windows has both
    rule.VerbatimPrefixes = row.Drops;
    PathParts given = SplitPath(path, rule.Lead);
    PathParts taken = NameAsTheSystemTakesIt(path, given, rule);
    EXPECT_EQ(S(PartOfPath(path, taken.NameStart, taken.NameEnd)), row.Name) << row.Path;
    EXPECT_EQ(S(PartOfPath(path, taken.ExtStart, taken.NameEnd)), row.Ext) << row.Path;
    EXPECT_EQ(taken.NameStart, given.NameStart) << row.Path;
  }
}

TEST(PathParts, VerbatimPrefixLength) {
  const struct {
    const char* Path;
    bool Known;  // the rule knows such prefixes (Windows)
    unsigned Length;
  } rows[] = {
      {"\\\\?\\C:\\a.txt", true, 4},
      {"\\??\\C:\\a.txt", true, 4},
      {"\\\\?\\UNC\\server\\share\\f", true, 4},
      {"\\\\?\\", true, 4},
      {"\\\\?", true, 0},  // the path ends within the prefix
      {"\\\\.\\C:\\a.txt", true, 0},
      {"//?/C:/a.txt", true, 0},
      {"\\?\\a", true, 0},
      {"\\\\?\\C:\\a.txt", false, 0},
  };
  for (const auto& row : rows) {
    CharacterRule rule = {NoLeadBytes(), false, false};
    rule.VerbatimPrefixes = row.Known;
    EXPECT_EQ(VerbatimPrefixLength(T(row.Path), rule), row.Length) << row.Path;
  }
}

}  // namespace
