#include "naming/characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming/test_text.h"

namespace {

// Code page 932 leads with 0x81 to 0x9F and 0xE0 to 0xFC; the single bytes between are
// half-width katakana. Each edge from both sides, and bytes well inside and outside.
TEST(Characters, CodePage932LeadBytesEndAtTheirEdges) {
  const struct {
    unsigned char Byte;
    bool Lead;
  } rows[] = {
      {0x00, false}, {0x2E, false}, {0x5C, false}, {0x7F, false},
      {0x80, false}, {0x81, true},  {0x95, true},  {0x9F, true},
      {0xA0, false}, {0xB1, false}, {0xDF, false},  // half-width katakana
      {0xE0, true},  {0xEA, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(IsLeadByte(CodePage932LeadBytes(), row.Byte), row.Lead) << int{row.Byte};
    EXPECT_FALSE(IsLeadByte(NoLeadBytes(), row.Byte)) << int{row.Byte};
  }
}

enum Rule { Bytes, Utf8, Sjis };

CharacterRule Make(Rule rule) {
  CharacterRule r = {NoLeadBytes(), rule == Utf8, false};
  if (rule == Sjis) r.Lead = CodePage932LeadBytes();
  return r;
}

TEST(Characters, CutNeverSplitsACharacter) {
  const struct {
    Rule With;
    std::string Text;
    unsigned Limit;
    unsigned Cut;
  } rows[] = {
      {Bytes, "abcdef", 4, 4},
      {Utf8, "abcdef", 4, 4},
      {Sjis, "abcdef", 4, 4},
      {Utf8, "abc", 4, 3},  // short enough: nothing is cut
      {Sjis, "ab\x95\x5C", 4, 4},
      // 表 in UTF-8 is E8 A1 A8: a cut after its first or second byte backs up before it.
      {Utf8, "a\xE8\xA1\xA8" "b", 2, 1},
      {Utf8, "a\xE8\xA1\xA8" "b", 3, 1},
      {Utf8, "a\xE8\xA1\xA8" "b", 4, 4},
      {Bytes, "a\xE8\xA1\xA8" "b", 3, 3},
      {Utf8, "\xC3\xA9\xC3\xA9", 3, 2},                 // é é
      {Utf8, "\xF0\x9F\x98\x80z", 3, 0},                // U+1F600, four bytes
      {Utf8, "\xF0\x9F\x98\x80z", 4, 4},
      // The first and last lead bytes and the edges of the second byte's ranges.
      {Utf8, "\xC2\x80\xDF\xBF", 3, 2},               // U+0080, U+07FF
      {Utf8, "\xE0\xA0\x80\xEF\xBF\xBF", 5, 3},       // U+0800, U+FFFF
      {Utf8, "a\xED\x9F\xBF", 2, 1},                   // U+D7FF, below the surrogates
      {Utf8, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 7, 4},  // U+10000, U+10FFFF
      // Bytes of no well-formed sequence stand alone and are cut like any byte.
      {Utf8, "a\xE8\xA1" "b", 2, 2},                    // a sequence missing its end
      {Utf8, "ab\xE8\xA1", 3, 3},                       // ... at the end of the text
      {Utf8, "a\xA1\xA8\xA8", 2, 2},                    // continuation bytes alone
      {Utf8, "a\xC0\xAF", 2, 2},                        // overlong form of /
      {Utf8, "a\xE0\x80\xAF", 2, 2},                    // overlong, three bytes
      {Utf8, "a\xF0\x8F\xBF\xBF", 2, 2},                // overlong, four bytes
      {Utf8, "a\xED\xA0\x80", 2, 2},                    // a surrogate
      {Utf8, "a\xF4\x90\x80\x80", 2, 2},                // past U+10FFFF
      {Utf8, "a\xF5\x80\x80\x80", 2, 2},
      {Utf8, "a\xE8\xE8\xA1\xA8", 3, 2},                // a lone E8, then 表
      // Shift-JIS: never between a lead byte and the byte after it.
      {Sjis, "a\x95\x5C" "b", 2, 1},
      {Sjis, "a\x95\x5C" "b", 3, 3},
      {Sjis, "\x95\x95\x95\x95", 3, 2},                 // lead bytes as second bytes
      {Sjis, "\x95\x5C\x95", 3, 3},                     // a last lead byte stands alone
      {Sjis, "ab\x81_", 3, 2},                          // a lead byte and what follows it
      {Bytes, "a\x95\x5C" "b", 2, 2},
  };
  for (const auto& row : rows) {
    // Exactly the text's bytes: the sanitizers see any read past them.
    std::vector<char> bytes(row.Text.begin(), row.Text.end());
    unsigned len = static_cast<unsigned>(bytes.size());
    EXPECT_EQ(CharacterSafeCut(bytes.data(), len, row.Limit, Make(row.With)), row.Cut)
        << "rule " << row.With << ", limit " << row.Limit << ": " << row.Text;
  }
}

}  // namespace
