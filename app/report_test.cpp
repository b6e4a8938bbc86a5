#include "app/report.h"

#include <gtest/gtest.h>

#include <string>

#include "naming/test_text.h"

// The platform as this test sees it: a command name in either form, the rule of its names
// (UTF-8 unless a test says otherwise), and the last line written to standard error, and
// the form it was written in.
static std::string gWritten;
static NameForm gWrittenIn;
static CharacterRule gActiveRule = {NoLeadBytes(), true, true};
void WriteErrorLine(const char* bytes, unsigned len, NameForm form) {
  gWritten.assign(bytes, len);
  gWrittenIn = form;
}
// The forms told apart by the name's case.
BoundedText ReadCommandName(NameForm form) { return T(form == NamesInUtf8 ? "RS" : "rs"); }
CharacterRule ActiveCharacterRule() { return gActiveRule; }

namespace {

const CharacterRule kUtf8 = {NoLeadBytes(), true, true};

// The rule of names goes back to UTF-8 after each test, whatever its outcome: a failed
// ASSERT ends a test early, and no later test may run on a rule it did not set.
class Report : public ::testing::Test {
 protected:
  void TearDown() override { gActiveRule = kUtf8; }
};

std::string Compose(const std::string& command, const Message& what, const std::string& reason,
                    const CharacterRule& chars = kUtf8) {
  MessageLine line = ComposeMessage(T(command), what, T(reason), chars);
  EXPECT_LE(line.Len, kMessageCapacity);
  return std::string(line.Bytes, line.Len);
}

TEST_F(Report, ControlBytesAreShownEscaped) {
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
      {"C:\\Data\\x", "C:\\Data\\x"},                          // a backslash stays as it is
      {"\x95\x5C \xE8\xA1\xA8 ~", "\x95\x5C \xE8\xA1\xA8 ~"},  // bytes from 0x80 too
  };
  for (const auto& row : rows) {
    BoundedText name = T(row.Name);
    Message what = StartMessage();
    AddWords(what, "rename ");
    AddName(what, name);
    ReportFailure(what, "No such file or directory");
    EXPECT_EQ(gWritten, std::string("rs: rename ") + row.Shown + ": No such file or directory");
  }
}

// However long or strange the names, the line fits and ends with the whole reason; a
// shortened name ends in "..." and never in part of a character or of an escape.
TEST_F(Report, LongNamesAreShortenedAndTheReasonStays) {
  const std::string reason = "File name too long";
  const std::string controls(150, '\x01');      // 600 bytes shown
  const std::string long1(4000, 'a'), long2(3000, 'b');
  const std::string kanji = "\xE8\xA1\xA8";     // 表, three bytes in UTF-8
  std::string kanjis;
  for (int i = 0; i < 1000; ++i) kanjis += kanji;

  // A name of 150 control bytes fits whole beside a short one.
  BoundedText c = T(controls), shortName = T("x_03050907");
  Message what = StartMessage();
  AddWords(what, "rename ");
  AddName(what, c);
  AddWords(what, " to ");
  AddName(what, shortName);
  std::string line = Compose("renstamp", what, reason);
  std::string shown;
  for (int i = 0; i < 150; ++i) shown += "\\x01";
  EXPECT_EQ(line, "renstamp: rename " + shown + " to x_03050907: " + reason);

  // Two long names share the room equally, each cut with "..."; the short ones stay.
  BoundedText a = T(long1), b = T(long2);
  what = StartMessage();
  AddWords(what, "rename ");
  AddName(what, a);
  AddWords(what, " to ");
  AddName(what, b);
  line = Compose("renstamp", what, reason);
  // Two equal shares leave at most one byte of the line unused.
  EXPECT_GE(line.size() + 1, kMessageCapacity);
  EXPECT_LE(line.size(), kMessageCapacity);
  const std::string tail = ": " + reason;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  size_t to = line.find("... to ");
  ASSERT_NE(to, std::string::npos);
  size_t headA = to - std::string("renstamp: rename ").size();
  size_t headB = line.size() - tail.size() - 3 - (to + 7);
  EXPECT_EQ(line.substr(17, headA), std::string(headA, 'a'));
  EXPECT_EQ(line.substr(to + 7, headB), std::string(headB, 'b'));
  EXPECT_EQ(headA, headB);

  // Escapes and characters are kept whole where the cut falls.
  const struct {
    std::string Name;
    CharacterRule Chars;
    std::string Unit;  // what the shown head is made of, whole
  } rows[] = {
      {controls + controls + controls, kUtf8, "\\x01"},
      {kanjis, kUtf8, kanji},
      {std::string(2000, '\x95') + "", {NoLeadBytes(), false, false}, "\x95"},
  };
  for (const auto& row : rows) {
    BoundedText name = T(row.Name);
    what = StartMessage();
    AddName(what, name);
    line = Compose("renstamp", what, reason, row.Chars);
    ASSERT_EQ(line.substr(line.size() - tail.size() - 3), "..." + tail);
    std::string head = line.substr(10, line.size() - tail.size() - 3 - 10);
    EXPECT_EQ(head.size() % row.Unit.size(), 0u) << head.size();
    for (size_t i = 0; i < head.size(); i += row.Unit.size())
      ASSERT_EQ(head.substr(i, row.Unit.size()), row.Unit) << i;
    EXPECT_GT(line.size() + row.Unit.size(), kMessageCapacity);  // no more room was left
  }
}

// A name held in UTF-8 (an argument outside the ANSI code page) has the whole line in
// UTF-8: the command name and the writer for it, and the name cut between UTF-8
// characters, not by the rule of the code page's names (here code page 932, whose lead
// bytes would pair the bytes of 表 otherwise).
TEST_F(Report, NamesHeldInUtf8MakeTheLineUtf8) {
  std::string kanjis = "a";  // then 表 in UTF-8, E8 A1 A8: 932 would read E8 A1 as one
  for (int i = 0; i < 1000; ++i) kanjis += "\xE8\xA1\xA8";
  const std::string reason = "name has characters outside the ANSI code page";
  gActiveRule = {CodePage932LeadBytes(), false, false};
  for (bool utf8 : {false, true}) {
    BoundedText name = T(kanjis);
    Message what = StartMessage();
    what.Form = utf8 ? NamesInUtf8 : NamesInSystemForm;
    AddName(what, name);
    ReportFailure(what, reason.c_str());
    EXPECT_EQ(gWrittenIn, what.Form);
    const std::string command = utf8 ? "RS: " : "rs: ";
    ASSERT_EQ(gWritten.substr(0, command.size()), command);
    ASSERT_EQ(gWritten.substr(gWritten.size() - reason.size() - 5), "...: " + reason);
    std::string head = gWritten.substr(command.size(), gWritten.size() - command.size() -
                                                           reason.size() - 5);
    EXPECT_EQ(head, kanjis.substr(0, head.size()));
    EXPECT_EQ((head.size() - 1) % 3 == 0, utf8) << head.size();  // 932 cuts within one
  }
}

// A name alone shows whole up to the room the words leave it; one byte more and it is
// shortened to its first characters and "...".
TEST_F(Report, NameAloneShowsWholeUpToTheRoomLeft) {
  const std::string reason = "path longer than 4095 bytes";
  const unsigned room = kMessageCapacity - 10 - 2 - static_cast<unsigned>(reason.size());
  const std::string head = std::string(room - 3, 'p') + "...";
  const struct {
    unsigned Len;
    std::string Shown;
  } rows[] = {
      {room - 1, std::string(room - 1, 'p')},
      {room, std::string(room, 'p')},
      {room + 1, head},
      {4095, head},
  };
  for (const auto& row : rows) {
    BoundedText name = T(std::string(row.Len, 'p'));
    Message what = StartMessage();
    AddName(what, name);
    EXPECT_EQ(Compose("renstamp", what, reason), "renstamp: " + row.Shown + ": " + reason)
        << row.Len;
  }
}

// A reason too long for any line (no system gives one) is cut at the line's end, the
// names before it shortened to "...": the line never holds more than its capacity.
TEST_F(Report, ReasonLongerThanTheLineIsCutAtItsEnd) {
  const std::string reason(2 * kMessageCapacity, 'r');
  BoundedText a = T("a"), b = T("b");
  Message what = StartMessage();
  AddWords(what, "rename ");
  AddName(what, a);
  AddWords(what, " to ");
  AddName(what, b);
  const std::string start = "...: rename ... to ...: ";
  EXPECT_EQ(Compose("renstamp", what, reason),
            start + std::string(kMessageCapacity - start.size(), 'r'));
}

// The command is a name like the others: its control bytes are escaped, and a long one
// is shortened before the reason is.
TEST_F(Report, CommandNameIsShownAsAName) {
  Message what = StartMessage();
  AddWords(what, "write usage text");
  EXPECT_EQ(Compose("r\ns", what, "Broken pipe"), "r\\ns: write usage text: Broken pipe");
  std::string line = Compose(std::string(2000, 'r'), what, "Broken pipe");
  EXPECT_EQ(line.size(), kMessageCapacity);
  EXPECT_EQ(line.substr(line.size() - 34), "...: write usage text: Broken pipe");
}

}  // namespace
