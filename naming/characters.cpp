/*
 * Keeps lead bytes as a bitmap, one bit for each byte value, and walks text forward by whole
 * characters to find where it may be cut. CharacterSafeCut asks the bitmap first and, failing
 * that, takes the size from Utf8Length when the rule is UTF-8.
 */
#include "naming/characters.h"

LeadByteSet NoLeadBytes() {
  LeadByteSet set = {};
  return set;
}

void AddLeadBytes(LeadByteSet& set, unsigned char first, unsigned char last) {
  // b is wider than a byte so that the loop ends even when last is 0xFF. Byte 0x81 sets bit 1 of
  // Bits[16].
  for (unsigned b = first; b <= last; ++b)
    set.Bits[b >> 3] = static_cast<unsigned char>(set.Bits[b >> 3] | (1u << (b & 7)));
}

LeadByteSet CodePage932LeadBytes() {
  LeadByteSet set = NoLeadBytes();
  AddLeadBytes(set, 0x81, 0x9F);
  AddLeadBytes(set, 0xE0, 0xFC);
  return set;
}

bool IsLeadByte(const LeadByteSet& set, unsigned char byte) {
  return (set.Bits[byte >> 3] >> (byte & 7)) & 1u;
}

bool HasLeadBytes(const LeadByteSet& set) {
  unsigned long long words[sizeof set.Bits / 8];
  __builtin_memcpy(words, set.Bits, sizeof words);
  return (words[0] | words[1] | words[2] | words[3]) != 0;
}

namespace {

bool InRange(const char* p, unsigned i, unsigned len, unsigned char low, unsigned char high) {
  if (i >= len) return false;
  unsigned char b = static_cast<unsigned char>(p[i]);
  return b >= low && b <= high;
}

// The length of the well-formed UTF-8 sequence at p[0] (the table of well-formed byte
// sequences in the Unicode standard: no overlong forms, no surrogates, nothing past
// U+10FFFF); 1 when the byte does not start one.
unsigned Utf8Length(const char* p, unsigned len) {
  unsigned char b = static_cast<unsigned char>(p[0]);
  unsigned n;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
    // surrogate.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  if (!InRange(p, 1, len, low, high)) return 1;
  for (unsigned i = 2; i < n; ++i)
    if (!InRange(p, i, len, 0x80, 0xBF)) return 1;
  return n;
}

}  // namespace

unsigned CharacterSafeCut(const char* p, unsigned len, unsigned limit, const CharacterRule& rule) {
  if (len <= limit) return len;
  unsigned i = 0;
  for (;;) {
    unsigned n = 1;
    if (IsLeadByte(rule.Lead, static_cast<unsigned char>(p[i])) && i + 1 < len)
      n = 2;
    else if (rule.Utf8)
      n = Utf8Length(p + i, len - i);
    // i never passes limit, which is below len here, so p[i] stays inside the text and the loop
    // ends. With limit 2, one plain byte and then a three-byte character give 1 + 3 > 2, so the
    // cut is 1.
    if (i + n > limit) return i;
    i += n;
  }
}
