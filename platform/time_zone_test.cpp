#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A zone directory as the probe sees it: one path that can be read, and the paths asked.
struct ScriptedFiles {
  const char* Readable;
  std::vector<std::string> Asked;
};

bool ScriptedProbe(const char* path, void* context) {
  ScriptedFiles* files = static_cast<ScriptedFiles*>(context);
  files->Asked.push_back(path);
  return files->Readable != nullptr && files->Asked.back() == files->Readable;
}

const char kTokyo[] = "/usr/share/zoneinfo/Asia/Tokyo";

TEST(TimeZone, ResolvedAsGlibcReadsTz) {
  const struct {
    const char* Tz;
    const char* TzDir;
    const char* Readable;  // the one file there is
    const char* Asked;     // the path the probe is asked about; null: none
    const char* Entry;     // null: TZ stays as it is
  } rows[] = {
      // Read alike by both libraries: /etc/localtime, UTC, a path as given.
      {nullptr, nullptr, kTokyo, nullptr, nullptr},
      {"", nullptr, kTokyo, nullptr, nullptr},
      {":", nullptr, kTokyo, nullptr, nullptr},
      {"/usr/share/zoneinfo/Asia/Tokyo", nullptr, kTokyo, nullptr, nullptr},
      {":/etc/localtime", nullptr, kTokyo, nullptr, nullptr},
      // A name is a file under the zone directory, never under the working directory.
      {"Asia/Tokyo", nullptr, kTokyo, kTokyo, "TZ=/usr/share/zoneinfo/Asia/Tokyo"},
      {":Asia/Tokyo", nullptr, kTokyo, kTokyo, "TZ=/usr/share/zoneinfo/Asia/Tokyo"},
      {"Asia/Tokyo", "", kTokyo, kTokyo, "TZ=/usr/share/zoneinfo/Asia/Tokyo"},
      {"./Asia/Tokyo", nullptr, "/usr/share/zoneinfo/./Asia/Tokyo",
       "/usr/share/zoneinfo/./Asia/Tokyo", "TZ=/usr/share/zoneinfo/./Asia/Tokyo"},
      {"../zoneinfo/Asia/Tokyo", nullptr, "/usr/share/zoneinfo/../zoneinfo/Asia/Tokyo",
       "/usr/share/zoneinfo/../zoneinfo/Asia/Tokyo",
       "TZ=/usr/share/zoneinfo/../zoneinfo/Asia/Tokyo"},
      {"Home/Zone", "/opt/zones", "/opt/zones/Home/Zone", "/opt/zones/Home/Zone",
       "TZ=/opt/zones/Home/Zone"},
      {"Home/Zone", "/opt/zones/", "/opt/zones//Home/Zone", "/opt/zones//Home/Zone",
       "TZ=/opt/zones//Home/Zone"},
      // A relative TZDIR is glibc's from the working directory; musl reads ./ as a path.
      {"Home/Zone", "zones", "./zones/Home/Zone", "./zones/Home/Zone", "TZ=./zones/Home/Zone"},
      // A file of the name comes before the POSIX string it also is.
      {"EST5EDT", nullptr, "/usr/share/zoneinfo/EST5EDT", "/usr/share/zoneinfo/EST5EDT",
       "TZ=/usr/share/zoneinfo/EST5EDT"},
      // No file: a name that is no POSIX string is UTC, as is one with too short a name.
      {"Asia/Tokyo", "/opt/zones", kTokyo, "/opt/zones/Asia/Tokyo", "TZ=UTC0"},
      {"Nowhere", nullptr, nullptr, "/usr/share/zoneinfo/Nowhere", "TZ=UTC0"},
      {"EST", nullptr, nullptr, "/usr/share/zoneinfo/EST", "TZ=UTC0"},
      {"AB5", nullptr, nullptr, "/usr/share/zoneinfo/AB5", "TZ=UTC0"},
      {"<AB>5", nullptr, nullptr, "/usr/share/zoneinfo/<AB>5", "TZ=UTC0"},
      {"EST+x", nullptr, nullptr, "/usr/share/zoneinfo/EST+x", "TZ=UTC0"},
      // A POSIX string that both read alike stays; a colon before it goes.
      {"JST-9", nullptr, nullptr, "/usr/share/zoneinfo/JST-9", nullptr},
      {":JST-9", nullptr, nullptr, "/usr/share/zoneinfo/JST-9", "TZ=JST-9"},
      {"<+0330>-3:30", nullptr, nullptr, "/usr/share/zoneinfo/<+0330>-3:30", nullptr},
      {"CET-1CEST,M3.5.0,M10.5.0/3", nullptr, nullptr,
       "/usr/share/zoneinfo/CET-1CEST,M3.5.0,M10.5.0/3", nullptr},
      {"EST5EDT,J60,J300", nullptr, nullptr, "/usr/share/zoneinfo/EST5EDT,J60,J300", nullptr},
      // A summer time without rules takes the US rules, or the second one alone.
      {"EST5EDT", "/opt/zones", nullptr, "/opt/zones/EST5EDT", "TZ=EST5EDT,M3.2.0,M11.1.0"},
      {":EST5EDT", "/opt/zones", nullptr, "/opt/zones/EST5EDT", "TZ=EST5EDT,M3.2.0,M11.1.0"},
      {"CET-1CEST", nullptr, nullptr, "/usr/share/zoneinfo/CET-1CEST",
       "TZ=CET-1CEST,M3.2.0,M11.1.0"},
      {"ABC5DEF4", nullptr, nullptr, "/usr/share/zoneinfo/ABC5DEF4", "TZ=ABC5DEF4,M3.2.0,M11.1.0"},
      {"<-03>3<-02>", nullptr, nullptr, "/usr/share/zoneinfo/<-03>3<-02>",
       "TZ=<-03>3<-02>,M3.2.0,M11.1.0"},
      {"ABC5DEF,", nullptr, nullptr, "/usr/share/zoneinfo/ABC5DEF,", "TZ=ABC5DEF,M3.2.0,M11.1.0"},
      {"ABC5DEF,M4.1.0", nullptr, nullptr, "/usr/share/zoneinfo/ABC5DEF,M4.1.0",
       "TZ=ABC5DEF,M4.1.0,M11.1.0"},
      {"ABC5DEF,J90/2:30,", nullptr, nullptr, "/usr/share/zoneinfo/ABC5DEF,J90/2:30,",
       "TZ=ABC5DEF,J90/2:30,M11.1.0"},
      // Wrong after its standard time: glibc's reading is its parser's own, left alone.
      {"EST5!x", nullptr, nullptr, "/usr/share/zoneinfo/EST5!x", nullptr},
      {"EST5EDT,garbage", nullptr, nullptr, "/usr/share/zoneinfo/EST5EDT,garbage", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Tz ? row.Tz : "(unset)");
    ScriptedFiles files = {row.Readable, {}};
    TimeZoneEntry entry;
    bool changed = ResolveTimeZone(row.Tz, row.TzDir, ScriptedProbe, &files, entry);
    EXPECT_EQ(changed, row.Entry != nullptr);
    if (changed && row.Entry) {
      EXPECT_STREQ(entry.Bytes, row.Entry);
    }
    std::vector<std::string> asked;
    if (row.Asked) asked.push_back(row.Asked);
    EXPECT_EQ(files.Asked, asked);
  }
}

// A path the kernel would refuse as too long is no file; a POSIX string too long to hold
// with its rules stays as it is.
TEST(TimeZone, LongValues) {
  const std::string longDir = "/" + std::string(4090, 'd');
  const std::string longPosix = std::string(4200, 'A') + "5DEF";
  const struct {
    std::string Tz;
    std::string TzDir;
    bool Asked;
    const char* Entry;
  } rows[] = {
      {"Asia/Tokyo", longDir, false, "TZ=UTC0"},
      {"EST5EDT", longDir, false, "TZ=EST5EDT,M3.2.0,M11.1.0"},
      {"Asia/Tokyo", "/" + std::string(4083, 'd'), true, "TZ=UTC0"},  // 4095 bytes: asked
      {"Asia/Tokyo", "/" + std::string(4084, 'd'), false, "TZ=UTC0"},
      {longPosix, "", false, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Tz.substr(0, 20) + " in " + row.TzDir.substr(0, 20));
    ScriptedFiles files = {nullptr, {}};
    TimeZoneEntry entry;
    bool changed = ResolveTimeZone(row.Tz.c_str(), row.TzDir.c_str(), ScriptedProbe, &files, entry);
    EXPECT_EQ(changed, row.Entry != nullptr);
    if (changed && row.Entry) {
      EXPECT_STREQ(entry.Bytes, row.Entry);
    }
    EXPECT_EQ(files.Asked.size(), row.Asked ? 1u : 0u);
  }
}

}  // namespace
