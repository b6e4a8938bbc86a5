#include "platform/terminal_text.h"

#include "naming/bounded_text.h"
#include "naming/characters.h"

namespace {

// The double-byte characters of the usage text, by Shift-JIS code (code page 932): the
// text needs no more, so the table stays this small. A unit test checks that it covers
// the text.
const struct {
  unsigned short ShiftJis, Unicode;
} kUsageCharacters[] = {
    {0x8140, 0x3000}, {0x8141, 0x3001}, {0x8142, 0x3002}, {0x8145, 0x30FB},  // 　 、 。 ・
    {0x82B3, 0x3055}, {0x82B5, 0x3057}, {0x82B6, 0x3058}, {0x82B7, 0x3059},  // さ し じ す
    {0x82C6, 0x3068}, {0x82C8, 0x306A}, {0x82C9, 0x306B}, {0x82CC, 0x306E},  // と な に の
    {0x82DC, 0x307E}, {0x82E9, 0x308B}, {0x82EA, 0x308C}, {0x82F0, 0x3092},  // ま る れ を
    {0x8340, 0x30A1}, {0x8343, 0x30A4}, {0x8374, 0x30D5}, {0x838B, 0x30EB},  // ァ イ フ ル
    {0x89C1, 0x52A0}, {0x8C60, 0x5F62}, {0x8CE3, 0x5F8C}, {0x8D73, 0x884C},  // 加 形 後 行
    {0x8D87, 0x5408}, {0x8D8F, 0x523B}, {0x8E67, 0x4F7F}, {0x8E9A, 0x5B57},  // 合 刻 使 字
    {0x8E9E, 0x6642}, {0x8EAE, 0x5F0F}, {0x8EC0, 0x5B9F}, {0x8FEA, 0x5834},  // 時 式 実 場
    {0x935F, 0x70B9}, {0x93AF, 0x540C}, {0x93FA, 0x65E5}, {0x9574, 0x4ED8},  // 点 同 日 付
    {0x95B6, 0x6587}, {0x95FB, 0x65B9}, {0x9640, 0x6CD5}, {0x96BC, 0x540D},  // 文 方 法 名
    {0x9770, 0x7528}, {0x97F1, 0x5217},  // 用 列
};

const unsigned kReplacement = 0xFFFD;

bool IsTrailByte(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

unsigned UnicodeOf(unsigned pair) {
  for (const auto& row : kUsageCharacters)
    if (row.ShiftJis == pair) return row.Unicode;
  return kReplacement;
}

// The UTF-8 of a code point from U+0800 to U+FFFF, the range of every character of the
// table and of U+FFFD: three bytes, and their number.
unsigned PutUtf8(unsigned code, char* out) {
  out[0] = static_cast<char>(0xE0 | code >> 12);
  out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

}  // namespace

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* locale = lcAll;
  if (locale == nullptr || *locale == 0) locale = lcCtype;
  if (locale == nullptr || *locale == 0) locale = lang;
  if (locale == nullptr) return false;
  while (*locale != 0 && *locale != '.') ++locale;
  if (*locale == 0) return false;
  const char* codeset = locale + 1;
  const char* end = codeset;
  while (*end != 0 && *end != '@') ++end;
  unsigned len = static_cast<unsigned>(end - codeset);
  return SameAsLower(codeset, len, "utf-8") || SameAsLower(codeset, len, "utf8");
}

unsigned ShiftJisToUtf8(const char* bytes, unsigned len, char* out) {
  const LeadByteSet lead = CodePage932LeadBytes();
  unsigned n = 0;
  for (unsigned i = 0; i < len;) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out[n++] = bytes[i++];
      continue;
    }
    unsigned code = kReplacement;
    unsigned trail = i + 1 < len ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (IsLeadByte(lead, static_cast<unsigned char>(b)) && IsTrailByte(trail)) {
      code = UnicodeOf(b << 8 | trail);
      i += 2;
    } else {
      ++i;  // a byte that starts no character of the table: the next one may
    }
    n += PutUtf8(code, out + n);
  }
  return n;
}
