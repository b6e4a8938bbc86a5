#pragma once
// The Send To shortcuts the companion makes, one per stamp layout, and the words it shows,
// in the user's language.

enum SendToLanguage { English, Japanese, kSendToLanguages };

// The language of the shortcuts' names and of the messages for a Windows language id
// (GetUserDefaultUILanguage): Japanese for any Japanese, else English.
SendToLanguage LanguageOf(unsigned short languageId);

// One shortcut: the option it gives renstamp first, and its name (without .lnk, UTF-8) in
// each language; each name shows the stamp it adds.
struct SendToShortcut {
  const wchar_t* Option;
  const char* Name[kSendToLanguages];
};
const unsigned kSendToShortcuts = 4;
extern const SendToShortcut kSendToShortcutTable[kSendToShortcuts];

// Whether the len units at arg are one of renstamp's layout options (-ymd, -YMD, ...), by
// renstamp's own table; the empty text is not one.
bool IsLayoutArgument(const wchar_t* arg, unsigned len);

// The companion's messages in one language, in UTF-8: a third the size of UTF-16 for the
// English ones, widened as a message is put together. A message is made of these parts
// and the names, paths and reasons they introduce.
enum class Word {
  Title,          // the message boxes' title
  Made,           // before the Send To folder and the names made
  HowToUse,
  HowToRemove,
  WhenMoved,      // what moving the folder does, and how to mend it
  AskRemove,      // before the names
  RemoveQuestion,
  Removed,
  NotMade,        // before the reason the shortcuts could not be made
  NotRenamed,     // before the list of files and reasons
  CannotStart,    // a reason: before the path of renstamp.exe
  QuoteInName,    // a reason: a name with a double quote cannot be passed on
  ExitStatus,     // a reason: renstamp failed without a line; before its status
  NoFiles,        // the companion was given a layout and nothing to rename
  Kept,           // before the names held by shortcuts of the user's own
  Replaced,       // before the names of another copy's shortcuts replaced
  Started,        // between such a name and the exe it started
  TooDeep,        // a reason: before the companion's path
  NotReadBack,    // a reason: before the name of a shortcut that read back cut
  NotRemoved,     // before the names that could not be removed, and why
  EmptyName,      // a reason: an empty argument
  AndMore,        // before the count of failures not listed
  More,           // after that count
  kCount
};
// A language's words are kept as one text, one after another, each ended by a NUL, in the
// order above, with no table of their addresses in the exe (each would also need a
// relocation): WordsIn finds where each starts.
struct SendToWords {
  const char* Of[static_cast<int>(Word::kCount)];
  const char* operator[](Word word) const { return Of[static_cast<int>(word)]; }
};
SendToWords WordsIn(SendToLanguage language);
