#include "app/report.h"

#include <gtest/gtest.h>

#include <string>

#include "naming/test_text.h"

// The platform's standard error, as this test sees it: the last line written.
static std::string gWritten;
void WriteErrorLine(const char* bytes, unsigned len) { gWritten.assign(bytes, len); }

namespace {

TEST(Report, ControlBytesOfANameAreShownEscaped) {
  const struct {
    const char* Name;
    const char* Shown;
  } rows[] = {
      {"report.txt", "report.txt"},
      {"two\nlines", "two\\nlines"},
      {"a\tb", "a\\tb"},
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
      {"cr\r", "cr\\x0d"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"C:\\Data\\x", "C:\\Data\\x"},          // a backslash stays as it is
      {"\x95\x5C \xE8\xA1\xA8 ~", "\x95\x5C \xE8\xA1\xA8 ~"},  // bytes from 0x80 too
  };
  for (const auto& row : rows) {
    MessageLine what = StartMessage();
    Add(what, "rename ");
    Add(what, T(row.Name));
    ReportFailure(what, "No such file or directory");
    EXPECT_EQ(gWritten, std::string("renstamp: rename ") + row.Shown + ": No such file or directory");
  }
}

TEST(Report, AnEscapeGoesInWholeOrNotAtAll) {
  MessageLine what = StartMessage();
  std::string filler(sizeof what.Bytes - what.Len - 3, 'f');
  Add(what, filler.c_str());
  Add(what, "\x1b");  // four bytes shown, three left
  EXPECT_EQ(std::string(what.Bytes, what.Len), "renstamp: " + filler);
}

}  // namespace
