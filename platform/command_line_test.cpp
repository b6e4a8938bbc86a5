#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming/test_text.h"

namespace {

// The arguments after the program, read until two empty ones in a row past the end.
std::vector<std::string> Split(const char* line, unsigned count) {
  std::vector<std::string> args;
  for (unsigned i = 0; i <= count; ++i) {
    BoundedText t;
    EXPECT_TRUE(CommandLineArgument(line, i, t));
    args.push_back(S(t));
  }
  return args;
}

TEST(CommandLine, Splitting) {
  const struct {
    const char* Line;
    std::vector<std::string> Args;  // argument 0 (the program as typed) first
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
      {"r a\x01" "b\x1F" "c", {"r", "a", "b", "c", ""}}, // every byte 1 to 32 separates
      {"r \x81\x5C\x81\x40", {"r", "\x81\x5C\x81\x40", ""}},  // bytes above 32 are kept
      {"", {"", ""}},
      {"r", {"r", ""}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Split(row.Line, static_cast<unsigned>(row.Args.size()) - 1), row.Args) << row.Line;
}

TEST(CommandLine, ArgumentLongerThanTheTextIsReportedCut) {
  const unsigned most = BoundedText::Capacity;
  const std::string longArg(most + 1, 'x');
  const std::string line = "r " + longArg + " " + std::string(most, 'y');
  BoundedText t;
  EXPECT_FALSE(CommandLineArgument(line.c_str(), 1, t));
  EXPECT_EQ(S(t), longArg.substr(0, most));
  EXPECT_TRUE(CommandLineArgument(line.c_str(), 2, t));
  EXPECT_EQ(S(t), std::string(most, 'y'));
}

}  // namespace
