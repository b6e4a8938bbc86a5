/*
 * Checks that just one exact mark is cut from the end of a link's text, and only when something
 * stands before it.
 */
#include "platform/exe_link.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExeLink, DeletedMarkIsNoPartOfThePath) {
  const struct {
    const char* Link;
    const char* Path;
  } rows[] = {
      {"/usr/bin/renstamp", "/usr/bin/renstamp"},
      {"/tmp/renstamp (deleted)", "/tmp/renstamp"},
      {"/tmp/a b/renstamp (deleted)", "/tmp/a b/renstamp"},
      {"/tmp/renstamp (deleted) (deleted)", "/tmp/renstamp (deleted)"},  // the mark comes once
      {"/tmp/renstamp(deleted)", "/tmp/renstamp(deleted)"},
      {"/tmp/renstamp (Deleted)", "/tmp/renstamp (Deleted)"},
      {" (deleted)", " (deleted)"},  // nothing before it: no path to take it from
      {"", ""},
  };
  for (const auto& row : rows) {
    std::string link = row.Link;
    // The function gives a length, so the prefix of that length is compared: "/tmp/renstamp
    // (deleted)" has 23 bytes and must give 13.
    unsigned len = ExePathLength(link.data(), static_cast<unsigned>(link.size()));
    EXPECT_EQ(link.substr(0, len), row.Path) << row.Link;
  }
}

}  // namespace
