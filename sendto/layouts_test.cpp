#include "sendto/layouts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(SendToLayouts, LanguageFromTheWindowsLanguageId) {
  const struct {
    unsigned short Id;
    SendToLanguage Language;
  } rows[] = {
      {0x0411, Japanese},  // Japanese (Japan)
      {0x0011, Japanese},  // Japanese, no region
      {0x0409, English},   // English (United States)
      {0x0809, English},   // English (United Kingdom)
      {0x0407, English},   // German: English is the fallback
      {0x0811, Japanese},  // another sublanguage: the primary language decides
      {0x0804, English},   // Chinese (PRC)
      {0x0111, English},   // the primary language is all ten low bits, not the last eight
      {0x0000, English},
  };
  for (const auto& row : rows) EXPECT_EQ(LanguageOf(row.Id), row.Language) << row.Id;
}

TEST(SendToLayouts, ArgumentsThatAreLayouts) {
  const struct {
    std::wstring Arg;
    bool Layout;
  } rows[] = {
      {L"-mdhm", true}, {L"-MDHM", true}, {L"-ymdhm", true}, {L"-YMDHM", true},
      {L"-ymd", true},  {L"-YMD", true},  {L"-d", true},     {L"-D", true},
      {L"", false},          // renstamp's empty option is no argument of a shortcut
      {L"-Ymd", false},      // renstamp matches case exactly
      {L"-x", false},        {L"C:\\a.txt", false}, {L"-ymdhmx", false},
      {L"-\u0964", false},   // not ASCII
      {std::wstring(L"-d\0", 3), false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(IsLayoutArgument(row.Arg.c_str(), static_cast<unsigned>(row.Arg.size())), row.Layout)
        << std::string(row.Arg.begin(), row.Arg.end());
}

TEST(SendToLayouts, EveryShortcutIsALayoutWithANameOfItsOwn) {
  for (unsigned language = 0; language < kSendToLanguages; ++language) {
    std::set<std::string> names;
    for (const SendToShortcut& s : kSendToShortcutTable) {
      std::wstring option = s.Option;
      EXPECT_TRUE(IsLayoutArgument(option.c_str(), static_cast<unsigned>(option.size())));
      std::string name = s.Name[language];
      // A file name Windows takes: none of its reserved characters, no dot or blank at the end.
      EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos);
      EXPECT_NE(name.back(), '.');
      EXPECT_NE(name.back(), ' ');
      names.insert(name);
    }
    EXPECT_EQ(names.size(), kSendToShortcuts);
  }
}

}  // namespace
