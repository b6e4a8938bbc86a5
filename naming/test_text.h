#pragma once
// Conversions between BoundedText and std::string for the unit tests.
#include <string>

#include "naming/bounded_text.h"

inline BoundedText T(const std::string& s) {
  BoundedText t;
  AssignBytes(t, s.data(), static_cast<unsigned>(s.size()));
  return t;
}

inline std::string S(const BoundedText& t) { return std::string(t.Bytes, t.Len); }
