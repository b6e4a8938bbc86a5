#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/help.h"
#include "naming/test_text.h"

namespace {

TEST(TerminalText, LocaleIsUtf8) {
  const struct {
    const char* LcAll;
    const char* LcCtype;
    const char* Lang;
    bool Utf8;
  } rows[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "ja_JP.utf-8", true},
      {nullptr, nullptr, "de_DE.Utf8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, "C.UTF-8", nullptr, true},
      {"C.UTF-8", nullptr, nullptr, true},
      // The first non-empty one decides, whatever the others say.
      {"C", nullptr, "C.UTF-8", false},
      {"POSIX", "C.UTF-8", "C.UTF-8", false},
      {nullptr, "ja_JP.eucJP", "C.UTF-8", false},
      {"", "", "C.UTF-8", true},
      {"", "en_US.UTF-8", "C", true},
      {"C.UTF-8", "C", "C", true},
      // Other codesets, and names that only look like UTF-8.
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "", false},
      {nullptr, nullptr, "ja_JP.SJIS", false},
      {nullptr, nullptr, "ja_JP.eucJP", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "UTF-8", false},  // no dot: a language, not a codeset
      {nullptr, nullptr, "en_US.UTF-16", false},
      {nullptr, nullptr, "en_US.UTF-8x", false},
      {nullptr, nullptr, "en_US.UTF", false},
      {nullptr, nullptr, "en_US.utf_8", false},
      {nullptr, nullptr, "en_US@UTF-8", false},
      {nullptr, nullptr, "en_US.", false},
  };
  for (const auto& row : rows) {
    auto shown = [](const char* s) { return s ? "\"" + std::string(s) + "\"" : std::string("unset"); };
    EXPECT_EQ(LocaleIsUtf8(row.LcAll, row.LcCtype, row.Lang), row.Utf8)
        << "LC_ALL " << shown(row.LcAll) << ", LC_CTYPE " << shown(row.LcCtype) << ", LANG "
        << shown(row.Lang);
  }
}

std::string ToUtf8(const std::string& shiftJis) {
  // Exactly the text's bytes: the sanitizers see any read past them.
  std::vector<char> bytes(shiftJis.begin(), shiftJis.end());
  std::string out(3 * bytes.size(), '\0');
  out.resize(ShiftJisToUtf8(bytes.data(), static_cast<unsigned>(bytes.size()), &out[0]));
  return out;
}

TEST(TerminalText, ShiftJisToUtf8) {
  const struct {
    const char* ShiftJis;
    const char* Utf8;
  } rows[] = {
      {"", ""},
      {"OldFileName  [-Option]\r\n", "OldFileName  [-Option]\r\n"},
      {"\x8E\x67\x97\x70", "使用"},
      {"\x81\x40\x81\x45(\\~)", "　・(\\~)"},  // ASCII stays ASCII, backslash and tilde too
      // Outside the table, broken pairs and stray bytes: U+FFFD, the next byte read anew.
      {"\x88\xA0", "\xEF\xBF\xBD"},                  // 亜, not in the usage text
      {"\xB1" "a", "\xEF\xBF\xBD" "a"},              // a half-width katakana
      {"\x8E\r\n", "\xEF\xBF\xBD\r\n"},              // a lead byte before a line end
      {"a\x97", "a\xEF\xBF\xBD"},                    // a lead byte at the end
      {"\x80\xFF\xA0", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // The edges of code page 932's pairs: leads 0x81-0x9F and 0xE0-0xFC, second bytes
      // 0x40-0xFC but 0x7F, which stays ASCII.
      {"\x9F\x40", "\xEF\xBF\xBD"},
      {"\xFC\xFC", "\xEF\xBF\xBD"},
      {"\x81\x7F", "\xEF\xBF\xBD\x7F"},
      {"\x81\x3F", "\xEF\xBF\xBD?"},
  };
  for (const auto& row : rows) EXPECT_EQ(ToUtf8(row.ShiftJis), row.Utf8) << row.Utf8;
}

// The usage text as a UTF-8 terminal shows it: the same twelve lines, character for
// character, the program name in its own bytes.
TEST(TerminalText, UsageTextReadsTheSameInUtf8) {
  const std::string name = "r\xE8\xA1\xA8\xFF";  // UTF-8 表 and a byte that is no UTF-8
  const std::string expected = std::string("\r\n") +
      "使用方法: " + name + " OldFileName  [-Option]\r\n"
      "\r\n"
      "・実行時点の日付(MMDD)と時刻(hhmm)をOldFileNameの後方に付加し、\r\n"
      "　OldFileName_MMDDhhmm 形式のファイル名にします。\r\n"
      "\r\n"
      "[Option] と 付加される文字列\r\n"
      " -mdhm ,  -MDHM :  _MMDDhhmm (Optionなしの場合と同じ)\r\n"
      " -d    ,  -D    :  _YYYY-MM-DD\r\n"
      " -ymd  ,  -YMD  :  _YYYYMMDD\r\n"
      " -ymdhm,  -YMDHM:  _YYYYMMDDhhmm\r\n"
      "\r\n";
  BoundedText ProgramName = T(name);
  TextPiece usage[kUsagePieces];
  ComposeUsage(ProgramName, usage);
  std::string shown;
  for (const TextPiece& piece : usage) {
    std::string bytes(piece.Bytes, piece.Len);
    shown += piece.ShiftJis ? ToUtf8(bytes) : bytes;
  }
  EXPECT_EQ(shown, expected);
}

}  // namespace
