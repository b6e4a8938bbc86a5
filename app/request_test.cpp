#include "app/request.h"

#include <gtest/gtest.h>

#include <string>

#include "naming/test_text.h"

namespace {

// The two systems' rules for names: bytes as given, and Windows, where the program sees
// the patterns no shell expanded.
const CharacterRule kPosix = {NoLeadBytes(), true, true};
const CharacterRule kWindows = {NoLeadBytes(), false, false, true, true, true};

const char kNotOne[] = "not one of -mdhm -ymdhm -ymd -d -MDHM -YMDHM -YMD -D";
const char kNotAnOption[] = "not an option; one entry is renamed per run";
const char kOnePerRun[] = "one entry is renamed per run";
const char kTooLong[] = "path longer than 4095 bytes";
const char kOutside[] = "name has characters outside the ANSI code page";
const char kPattern[] = "patterns are not expanded; name one entry per run";

struct Given {
  const char* Text;
  ArgumentStatus Status;
};
// An argument read whole; absent ones are empty.
Given W(const char* text) { return {text, ArgumentWhole}; }
const Given kCut = {"cut", ArgumentTooLong};
const Given kCutOption = {"-ymdhm-ymdhm", ArgumentTooLong};
const Given kCafe = {"caf\xC3\xA9.txt", ArgumentOutsideCodePage};

TEST(Request, EachFormOfTheCommandLine) {
  const CharacterRule *P = &kPosix, *Win = &kWindows;
  const RequestKind Usage = RequestUsage, Rename = RequestRename, Refuse = RequestRefusal;
  const struct {
    Given Args[kArgumentsRead];
    const CharacterRule* Chars;
    RequestKind Kind;
    unsigned Argument;  // the entry's, or the refused one
    StampLayout Layout;
    const char* Words;
    const char* Reason;
  } rows[] = {
      // Help: no argument, an empty first one, a switch; on argument 1 only.
      {{}, P, Usage, 0, Mdhm, nullptr, nullptr},
      {{W(""), W("-ymd")}, P, Usage, 0, Mdhm, nullptr, nullptr},
      {{W("-h")}, P, Usage, 0, Mdhm, nullptr, nullptr},
      {{W("/HELP"), W("-ymd"), W("b.txt")}, P, Usage, 0, Mdhm, nullptr, nullptr},
      {{W("/?")}, Win, Usage, 0, Mdhm, nullptr, nullptr},
      {{W("report.txt"), W("-h")}, P, Refuse, 2, Mdhm, "option ", kNotOne},
      {{W("--help")}, P, Rename, 1, Mdhm, nullptr, nullptr},
      // The entry, then a layout; a third argument is another entry, an empty one none.
      {{W("report.txt")}, P, Rename, 1, Mdhm, nullptr, nullptr},
      {{W("report.txt"), W("-ymd")}, P, Rename, 1, Ymd, nullptr, nullptr},
      {{W("report.txt"), W("-YMDHM")}, P, Rename, 1, Ymdhm, nullptr, nullptr},
      {{W("report.txt"), W("-D")}, P, Rename, 1, DashedDate, nullptr, nullptr},
      {{W("report.txt"), W("")}, P, Rename, 1, Mdhm, nullptr, nullptr},
      {{W("report.txt"), W("-ymd"), W("")}, P, Rename, 1, Ymd, nullptr, nullptr},
      {{W("report.txt"), W("-ymd"), W("b.txt")}, P, Refuse, 3, Mdhm, nullptr, kOnePerRun},
      {{W("report.txt"), W(""), W("b.txt")}, P, Refuse, 3, Mdhm, nullptr, kOnePerRun},
      {{W("C:\\Data\\a.txt"), W("-D"), W("C:\\Data\\b.txt")}, Win, Refuse, 3, Mdhm, nullptr,
       kOnePerRun},
      // The layout first, as a shortcut sends a file; a third argument is another file.
      {{W("-ymd"), W("report.txt")}, P, Rename, 2, Ymd, nullptr, nullptr},
      {{W("-d"), W("C:\\Data\\report.txt")}, Win, Rename, 2, DashedDate, nullptr, nullptr},
      {{W("-ymd"), W("report.txt"), W("")}, P, Rename, 2, Ymd, nullptr, nullptr},
      {{W("-ymd"), W("report.txt"), W("b.txt")}, P, Refuse, 3, Mdhm, nullptr, kOnePerRun},
      {{W("-ymd"), W("-h")}, P, Rename, 2, Ymd, nullptr, nullptr},
      // A layout alone, or two, names an entry; so does one before an empty argument. A
      // third argument after them is another entry all the same.
      {{W("-d")}, P, Rename, 1, Mdhm, nullptr, nullptr},
      {{W("-d"), W("-ymd")}, P, Rename, 1, Ymd, nullptr, nullptr},
      {{W("-ymd"), W("")}, P, Rename, 1, Mdhm, nullptr, nullptr},
      {{W("-d"), W("-ymd"), W("b.txt")}, P, Refuse, 3, Mdhm, nullptr, kOnePerRun},
      {{W("-ymd"), W(""), W("report.txt")}, P, Refuse, 3, Mdhm, nullptr, kOnePerRun},
      // No option of the table, or another name where the option goes.
      {{W("report.txt"), W("-Ymd")}, P, Refuse, 2, Mdhm, "option ", kNotOne},
      {{W("report.txt"), W("--d")}, P, Refuse, 2, Mdhm, "option ", kNotOne},
      {{W("report.txt"), W("-x"), W("b.txt")}, P, Refuse, 2, Mdhm, "option ", kNotOne},
      {{W("a.log"), W("b.log")}, P, Refuse, 2, Mdhm, nullptr, kNotAnOption},
      {{W("-x"), W("report.txt")}, P, Refuse, 2, Mdhm, nullptr, kNotAnOption},
      // A cut argument: the entry is refused, an option is only no option.
      {{kCut}, P, Refuse, 1, Mdhm, nullptr, kTooLong},
      {{kCut, W("-x")}, P, Refuse, 1, Mdhm, nullptr, kTooLong},
      {{W("-ymd"), kCut}, P, Refuse, 2, Mdhm, nullptr, kTooLong},
      {{W("report.txt"), kCutOption}, P, Refuse, 2, Mdhm, "option ", kNotOne},
      // An argument the ANSI code page cannot hold: never help, never an entry.
      {{kCafe}, Win, Refuse, 1, Mdhm, nullptr, kOutside},
      {{{"-h", ArgumentOutsideCodePage}}, Win, Refuse, 1, Mdhm, nullptr, kOutside},
      {{W("-d"), kCafe}, Win, Refuse, 2, Mdhm, nullptr, kOutside},
      {{W("report.txt"), kCafe}, Win, Refuse, 2, Mdhm, nullptr, kNotAnOption},
      // Patterns: left unexpanded only on Windows, where no name holds them; after a
      // verbatim prefix the ? of the prefix is none. Before the option is looked at.
      {{W("*.log")}, Win, Refuse, 1, Mdhm, nullptr, kPattern},
      {{W("*.log"), W("-x")}, Win, Refuse, 1, Mdhm, nullptr, kPattern},
      {{W("-ymd"), W("a?.txt")}, Win, Refuse, 2, Mdhm, nullptr, kPattern},
      {{W("\\\\?\\C:\\a.txt")}, Win, Rename, 1, Mdhm, nullptr, nullptr},
      {{W("\\\\?\\C:\\*.txt")}, Win, Refuse, 1, Mdhm, nullptr, kPattern},
      {{W("*.log")}, P, Rename, 1, Mdhm, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    ArgumentRead args[kArgumentsRead];
    std::string texts[kArgumentsRead];
    std::string shown;
    for (unsigned i = 0; i < kArgumentsRead; ++i) {
      const Given& given = row.Args[i];
      texts[i] = given.Text != nullptr ? given.Text : "";
      args[i].Text = {texts[i].c_str(), static_cast<unsigned>(texts[i].size())};
      args[i].Status = given.Text != nullptr ? given.Status : ArgumentWhole;
      shown += std::string(" [") + texts[i] + "]";
    }
    Request request = ReadRequest(args, *row.Chars);
    SCOPED_TRACE("renstamp" + shown);
    ASSERT_EQ(request.Kind, row.Kind);
    if (row.Kind == RequestUsage) continue;
    EXPECT_EQ(request.Argument, row.Argument);
    if (row.Kind == RequestRename) {
      EXPECT_EQ(request.Layout, row.Layout);
      continue;
    }
    EXPECT_EQ(std::string(request.Words != nullptr ? request.Words : "(none)"),
              std::string(row.Words != nullptr ? row.Words : "(none)"));
    EXPECT_EQ(std::string(request.Reason), row.Reason);
  }
}

}  // namespace
