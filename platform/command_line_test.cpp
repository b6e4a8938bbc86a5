#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments of line, argument 0 (the program as typed) first, read until one past
// count.
std::vector<std::wstring> Split(const std::wstring& line, unsigned count) {
  std::vector<std::wstring> args;
  for (unsigned i = 0; i <= count; ++i) {
    wchar_t out[64];
    unsigned len = CommandLineArgument(line.c_str(), i, out, 64);
    EXPECT_LE(len, 64u);
    args.emplace_back(out, len);
  }
  return args;
}

// Each byte as the UTF-16 unit of the same value.
std::wstring Widened(const std::string& bytes) {
  std::wstring wide;
  for (char c : bytes) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

TEST(CommandLine, Splitting) {
  const struct {
    std::string Line;
    std::vector<std::string> Args;
  } rows[] = {
      {"renstamp.exe report.txt -ymd", {"renstamp.exe", "report.txt", "-ymd", ""}},
      {"  renstamp   a\tb  ", {"renstamp", "a", "b", ""}},
      {"\"C:\\Program Files\\renstamp.exe\" x", {"C:\\Program Files\\renstamp.exe", "x", ""}},
      {"r \"my report.txt\" -d", {"r", "my report.txt", "-d", ""}},
      {"r my\" \"report.txt", {"r", "my report.txt", ""}},  // quotes inside a word
      {"r a\"\"b", {"r", "ab", ""}},                      // a pair is dropped whole
      {"r \"a\"\"b c\"", {"r", "ab c", ""}},             // a pair inside quotes keeps them
      {"r \"\" -d", {"r", "", "-d", ""}},                  // an explicitly empty argument
      {"r \"unterminated arg", {"r", "unterminated arg", ""}},
      {"r \"\"\"x y\"", {"r", "x y", ""}},               // pair, then an opening quote
      {"r a\x01" "b\x1F" "c", {"r", "a", "b", "c", ""}}, // every unit 1 to 32 separates
      {"r \x81\x5C\x81\x40", {"r", "\x81\x5C\x81\x40", ""}},  // units above 32 are kept
      // No backslash escapes a quote: a folder as %~dp0 gives it stays one path.
      {"r \"C:\\My Folder\\\" -d", {"r", "C:\\My Folder\\", "-d", ""}},
      {"r a\\\"b c\"", {"r", "a\\b c", ""}},
      {"", {"", ""}},
      {"r", {"r", ""}},
      {"r \"\"", {"r", "", ""}},            // an empty argument last still counts
      {"r \"\" \"\"  ", {"r", "", "", ""}},  // as each one does, blanks after them not
  };
  for (const auto& row : rows) {
    unsigned count = static_cast<unsigned>(row.Args.size()) - 1;
    std::vector<std::wstring> wide;
    for (const std::string& arg : row.Args) wide.push_back(Widened(arg));
    EXPECT_EQ(Split(Widened(row.Line), count), wide) << row.Line;
    // An empty line holds no argument, not even the program.
    EXPECT_EQ(CommandLineArgumentCount(Widened(row.Line).c_str()), row.Line.empty() ? 0 : count)
        << row.Line;
  }
}

TEST(CommandLine, UnitsAboveAByteAreNeverBlanksOrQuotes) {
  // Their low bytes are a blank (U+3020, U+0120), a quote (U+4E22) and a tab (U+0109).
  const std::wstring line = L"r \u3020a\u4E22 b\u0120\u0109";
  EXPECT_EQ(Split(line, 3),
            (std::vector<std::wstring>{L"r", L"\u3020a\u4E22", L"b\u0120\u0109", L""}));
}

TEST(CommandLine, ArgumentLongerThanTheRoomGivesItsLength) {
  const std::wstring line = L"r " + std::wstring(100, L'x') + L" " + std::wstring(8, L'y');
  wchar_t out[8];
  EXPECT_EQ(CommandLineArgument(line.c_str(), 1, out, 8), 100u);
  EXPECT_EQ(std::wstring(out, 8), std::wstring(8, L'x'));
  EXPECT_EQ(CommandLineArgument(line.c_str(), 2, out, 8), 8u);
  EXPECT_EQ(std::wstring(out, 8), std::wstring(8, L'y'));
}

}  // namespace
