#include "platform/command_line.h"

namespace {

unsigned UnitValue(char c) { return static_cast<unsigned char>(c); }
unsigned UnitValue(char16_t c) { return c; }
unsigned UnitValue(wchar_t c) { return static_cast<unsigned>(c); }

template <typename Unit>
bool IsBlank(Unit c) {
  unsigned u = UnitValue(c);
  return u >= 1 && u <= 32;
}

template <typename Unit>
unsigned Split(const Unit* line, unsigned index, Unit* out, unsigned room) {
  const Unit* p = line;
  for (unsigned n = 0;; ++n) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) return 0;
    unsigned len = 0;
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
      if (*p == '"') {
        if (p[1] == '"') {
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      if (n == index) {
        if (len < room) out[len] = *p;
        ++len;
      }
      ++p;
    }
    if (n == index) return len;
  }
}

}  // namespace

unsigned CommandLineArgument(const char* line, unsigned index, char* out, unsigned room) {
  return Split(line, index, out, room);
}

unsigned CommandLineArgument(const char16_t* line, unsigned index, char16_t* out, unsigned room) {
  return Split(line, index, out, room);
}

unsigned CommandLineArgument(const wchar_t* line, unsigned index, wchar_t* out, unsigned room) {
  return Split(line, index, out, room);
}
