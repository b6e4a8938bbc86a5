#include "sendto/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

// The command line renstamp.exe gets for these arguments: its path, then each quoted.
std::wstring LineOf(const std::vector<std::wstring>& args) {
  std::wstring line = L"\"C:\\Program Files\\renstamp\\renstamp.exe\"";
  for (const std::wstring& arg : args) {
    unsigned need = QuoteArgument(arg.c_str(), static_cast<unsigned>(arg.size()), nullptr, 0);
    EXPECT_NE(need, kCannotQuote);
    std::wstring quoted(need, L'?');
    EXPECT_EQ(QuoteArgument(arg.c_str(), static_cast<unsigned>(arg.size()), &quoted[0], need),
              need);
    line += L" " + quoted;
  }
  return line;
}

// Arguments 1 to count of line, as renstamp reads them.
std::vector<std::wstring> ReadBack(const std::wstring& line, unsigned count) {
  std::vector<std::wstring> args;
  for (unsigned i = 1; i <= count; ++i) {
    std::wstring arg(line.size(), L'\0');
    unsigned len = CommandLineArgument(line.c_str(), i, &arg[0], static_cast<unsigned>(arg.size()));
    arg.resize(len);
    args.push_back(arg);
  }
  return args;
}

TEST(QuoteArgument, RenstampReadsEachArgumentBackExactly) {
  const std::vector<std::wstring> rows[] = {
      {L"-ymd", L"C:\\Users\\Ann\\report.txt"},
      {L"-d", L"C:\\My Documents\\my report.txt"},
      {L"-d", L"C:\\My Folder\\"},  // a folder as Explorer gives it: no escape before the quote
      {L"-d", L"D:\\"},
      {L"-d", L"\\\\server\\share\\a b\\\\"},  // backslashes stay as many as they were
      {L"-mdhm", L"C:\\表 計算\\見積書.xlsx"},  // outside any ANSI code page but one
      {L"-mdhm", L"C:\\caf\u00e9 \u3020\u4e22.txt"},  // low bytes of a blank and of a quote
      {L"-d", L"C:\\tab\there"},
      {L"-d", L""},  // the empty argument stays an argument
      {L"", L"C:\\a.txt", L"C:\\b c\\"},
      {L"-ymd", L"C:\\a.txt", L"C:\\b c\\", L"C:\\d.txt"},  // several files one after another
  };
  for (const auto& args : rows) {
    std::wstring line = LineOf(args);
    EXPECT_EQ(ReadBack(line, static_cast<unsigned>(args.size())), args)
        << std::string(line.begin(), line.end());
    // Nothing after the last: the next argument reads as absent.
    wchar_t out[4];
    unsigned past = static_cast<unsigned>(args.size()) + 1;
    EXPECT_EQ(CommandLineArgument(line.c_str(), past, out, 4), 0u);
  }
}

TEST(QuoteArgument, RefusesWhatTheRuleCannotCarry) {
  const std::wstring rows[] = {L"a\"b", L"\"", L"\"\"", L"C:\\x\\\""};
  for (const std::wstring& text : rows) {
    wchar_t out[16];
    EXPECT_EQ(QuoteArgument(text.c_str(), static_cast<unsigned>(text.size()), out, 16),
              kCannotQuote);
  }
}

TEST(QuoteArgument, GivesTheLengthItNeedsWhenTheRoomIsShort) {
  const std::wstring text = L"C:\\a b.txt";
  wchar_t out[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(QuoteArgument(text.c_str(), static_cast<unsigned>(text.size()), out, 3), 12u);
  EXPECT_EQ(std::wstring(out, 4), L"\"C:x");  // the first 3 written, nothing past them
}

}  // namespace
