#include "platform/posix_time_zone.h"

#include <unistd.h>

#include "platform/time_zone.h"

extern char** environ;

namespace {

// The environment keeps the entry itself, so it lives as long as the process.
TimeZoneEntry gEntry;

bool Readable(const char* path, void*) { return access(path, R_OK) == 0; }

}  // namespace

void SettleTimeZone() {
  // The first TZ and TZDIR entries, as getenv finds them, in one pass.
  char** tz = nullptr;
  const char* tzdir = nullptr;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* s = *e;
    if (s[0] != 'T' || s[1] != 'Z') continue;
    if (s[2] == '=' && tz == nullptr) {
      tz = e;
    } else if (s[2] == 'D' && s[3] == 'I' && s[4] == 'R' && s[5] == '=' && tzdir == nullptr) {
      tzdir = s + 6;
    }
  }
  // Only a TZ that is set is ever changed: its entry is replaced in place, as putenv would
  // (whose code for adding a variable is not needed here).
  if (tz != nullptr && ResolveTimeZone(*tz + 3, tzdir, Readable, nullptr, gEntry))
    *tz = gEntry.Bytes;
}
