#pragma once
// Reading a fuzzer's bytes as plain values, and the checks every target shares.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "naming/bounded_text.h"
#include "naming/path_parts.h"

// Stops the run with a message when a promised property does not hold.
#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) {                                                         \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

struct FuzzInput {
  const uint8_t* Data;
  size_t Size;

  uint8_t Byte() {
    if (Size == 0) return 0;
    --Size;
    return *Data++;
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(Data), Size);
    Size = 0;
    return s;
  }
};

inline BoundedText ToText(const std::string& s) {
  BoundedText t;
  AssignBytes(t, s.data(), static_cast<unsigned>(s.size()));
  return t;
}

inline std::string ToString(const BoundedText& t) {
  FUZZ_CHECK(t.Len <= BoundedText::Capacity);
  FUZZ_CHECK(t.Bytes[t.Len] == 0);
  return std::string(t.Bytes, t.Len);
}

// Byte rules, or the lead bytes of code page 932, chosen by one input byte.
inline LeadByteSet ChooseLeadBytes(uint8_t choice) {
  return choice & 1 ? CodePage932LeadBytes() : NoLeadBytes();
}

// True when no character of s (read with the lead bytes) is a separator or colon.
inline bool HasNoSeparator(const std::string& s, const LeadByteSet& lead) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(lead, c) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}
