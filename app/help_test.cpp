#include "app/help.h"

#include <gtest/gtest.h>

#include <string>

#include "naming/test_text.h"

namespace {

TEST(Help, Switches) {
  const struct {
    const char* Argument;
    bool Help;
  } rows[] = {
      {"", true},       {"/h", true},     {"/H", true},     {"/help", true},  {"/HELP", true},
      {"/HeLp", true},  {"-h", true},     {"-H", true},     {"-help", true},  {"-Help", true},
      {"-?", true},     {"/?", true},     {"?", true},
      {"--help", false}, {"-hh", false},  {"/h:", false},   {"h", false},     {"help", false},
      {"-d", false},    {"??", false},    {"/h ", false},   {"report.txt", false},
      {"/", false},     {"-", false},
      // Only A-Z fold: a byte 0xC8 is not an upper-case H.
      {"/\xC8", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsHelpRequest(T(row.Argument)), row.Help) << row.Argument;
}

// The usage text's bytes as they go to a file or pipe.
std::string UsageBytes(const BoundedText& ProgramName) {
  TextPiece usage[kUsagePieces];
  ComposeUsage(ProgramName, usage);
  std::string bytes;
  for (const TextPiece& piece : usage) bytes.append(piece.Bytes, piece.Len);
  return bytes;
}

TEST(Help, UsageCarriesTheProgramNameInLineTwo) {
  std::string usage = UsageBytes(T("renstamp.exe"));
  // Line 2: "使用方法: " in Shift-JIS, the name, then the argument synopsis.
  const std::string line2 =
      "\x8E\x67\x97\x70\x95\xFB\x96\x40: renstamp.exe OldFileName  [-Option]\r\n";
  EXPECT_EQ(usage.substr(0, 2 + line2.size()), "\r\n" + line2);
}

}  // namespace
