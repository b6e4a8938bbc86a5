#include "platform/time_zone.h"

namespace {

const char kDefaultZoneDir[] = "/usr/share/zoneinfo";
const unsigned kPathMax = 4096;  // the kernel's bound on a path, its terminating zero included

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The entry being written, and its length so far.
struct EntryWriter {
  TimeZoneEntry& Entry;
  unsigned Len;

  // Appends text and a terminating zero; false when they would pass `limit` bytes of the
  // entry.
  bool Append(const char* text, unsigned limit) {
    char* out = Entry.Bytes + Len;
    char* end = Entry.Bytes + limit - 1;
    while (*text != 0) {
      if (out == end) return false;
      *out++ = *text++;
    }
    *out = 0;
    Len = static_cast<unsigned>(out - Entry.Bytes);
    return true;
  }
};

// Past a zone's name as glibc reads one: three or more letters, or three or more letters,
// digits, '+' and '-' between '<' and '>'. Null where there is none.
const char* SkipZoneName(const char* p) {
  const char* q = p;
  while (IsAlpha(*q)) ++q;
  if (q - p >= 3) return q;
  if (*p != '<') return nullptr;
  q = ++p;
  while (IsAlpha(*q) || IsDigit(*q) || *q == '+' || *q == '-') ++q;
  if (*q != '>' || q - p < 3) return nullptr;
  return q + 1;
}

// Past [+-]hh[:mm[:ss]], an offset or a time of day. Null where no digit comes first.
const char* SkipTime(const char* p) {
  if (*p == '+' || *p == '-') ++p;
  if (!IsDigit(*p)) return nullptr;
  while (IsDigit(*p)) ++p;
  for (int field = 0; field < 2 && p[0] == ':' && IsDigit(p[1]); ++field) {
    ++p;
    while (IsDigit(*p)) ++p;
  }
  return p;
}

// Past a rule: its day (Jn, n or Mm.w.d) and an optional /time. Null where malformed.
const char* SkipRule(const char* p) {
  if (*p == 'J') {
    ++p;
  } else if (*p == 'M') {
    ++p;
    for (int field = 0; field < 2; ++field) {
      if (!IsDigit(*p)) return nullptr;
      while (IsDigit(*p)) ++p;
      if (*p++ != '.') return nullptr;
    }
  }
  if (!IsDigit(*p)) return nullptr;
  while (IsDigit(*p)) ++p;
  return *p == '/' ? SkipTime(p + 1) : p;
}

// The rules that glibc gives the POSIX string s where it has a summer time without them,
// as text to append: the US rules, in full or the second alone. "" where nothing is
// missing, or where s goes wrong after its standard time (what glibc then reads is an
// accident of its parser); null where glibc reads no standard time in s, which is UTC.
const char* MissingRules(const char* s) {
  const char* p = SkipZoneName(s);
  if (p == nullptr || (*p != '+' && *p != '-' && !IsDigit(*p))) return nullptr;
  p = SkipTime(p);
  if (p == nullptr) return nullptr;
  if (*p == 0) return "";  // no summer time
  p = SkipZoneName(p);
  if (p == nullptr) return "";
  if (*p == '+' || *p == '-' || IsDigit(*p)) p = SkipTime(p);  // else an hour ahead
  if (p == nullptr) return "";
  if (*p == 0) return ",M3.2.0,M11.1.0";
  if (p[0] == ',' && p[1] == 0) return "M3.2.0,M11.1.0";
  p = SkipRule(p + (*p == ','));
  if (p == nullptr) return "";
  if (*p == 0) return ",M11.1.0";
  if (p[0] == ',' && p[1] == 0) return "M11.1.0";
  return "";
}

}  // namespace

bool ResolveTimeZone(const char* tz, const char* tzdir, ZoneFileProbe probe, void* context,
                     TimeZoneEntry& entry) {
  if (tz == nullptr || *tz == 0) return false;
  const char* name = tz + (*tz == ':');
  if (*name == 0 || *name == '/') return false;

  EntryWriter out = {entry, 0};
  out.Append("TZ=", sizeof entry.Bytes);
  if (tzdir == nullptr || *tzdir == 0) tzdir = kDefaultZoneDir;
  // glibc takes a relative TZDIR from the working directory; musl reads a value as a path
  // only when it starts with a slash or a dot.
  const unsigned pathLimit = 3 + kPathMax;
  bool path = (*tzdir == '/' || out.Append("./", pathLimit)) && out.Append(tzdir, pathLimit) &&
              out.Append("/", pathLimit) && out.Append(name, pathLimit);
  if (path && probe(entry.Bytes + 3, context)) return true;

  out.Len = 3;
  const char* missing = MissingRules(name);
  if (missing == nullptr) return out.Append("UTC0", sizeof entry.Bytes);
  // A leading colon would make musl look for a file.
  if (name == tz && *missing == 0) return false;
  return out.Append(name, sizeof entry.Bytes) && out.Append(missing, sizeof entry.Bytes);
}
