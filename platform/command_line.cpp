/*
 * Walks the line from its start on each call and keeps no state between calls. Both functions
 * apply the same blank and quote rules, so a change to one must be made in the other.
 */
#include "platform/command_line.h"

namespace {

// Leaving out 0 makes the blank skipping stop at the line's end.
bool IsBlank(wchar_t c) { return c >= 1 && c <= 32; }

}  // namespace

unsigned CommandLineArgument(const wchar_t* line, unsigned index, wchar_t* out, unsigned room) {
  const wchar_t* p = line;
  for (unsigned n = 0;; ++n) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) return 0;
    unsigned len = 0;
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
      if (*p == '"') {
        if (p[1] == '"') {
          // The quoting state stays as it was: "a""b c" reads as ab c.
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

unsigned CommandLineArgumentCount(const wchar_t* line) {
  const wchar_t* p = line;
  for (unsigned n = 0;; ++n) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) return n;
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
      if (*p == '"' && p[1] == '"') {
        p += 2;
        continue;
      }
      if (*p == '"') quoted = !quoted;
      ++p;
    }
  }
}
