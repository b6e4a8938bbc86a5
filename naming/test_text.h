#pragma once
// Conversions between BoundedText and std::string, and code page 932's lead bytes, for
// the unit tests.
#include <string>

#include "naming/bounded_text.h"
#include "naming/characters.h"

inline BoundedText T(const std::string& s) {
  BoundedText t;
  AssignBytes(t, s.data(), static_cast<unsigned>(s.size()));
  return t;
}

inline std::string S(const BoundedText& t) { return std::string(t.Bytes, t.Len); }

inline LeadByteSet CodePage932() {
  LeadByteSet lead = NoLeadBytes();
  AddLeadBytes(lead, 0x81, 0x9F);
  AddLeadBytes(lead, 0xE0, 0xFC);
  return lead;
}
