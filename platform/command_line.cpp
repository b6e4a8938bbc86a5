#include "platform/command_line.h"

namespace {

bool IsBlank(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

}  // namespace

bool CommandLineArgument(const char* line, unsigned index, BoundedText& out) {
  out = EmptyText();
  const char* p = line;
  for (unsigned n = 0;; ++n) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) return true;
    bool fits = true;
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
      if (n == index) fits = AppendBytes(out, p, 1) && fits;
      ++p;
    }
    if (n == index) return fits;
  }
}
