#pragma once
// The Send To shortcuts the companion makes, one per stamp layout, and the words it shows,
// in the user's language.

enum SendToLanguage { English, Japanese, kSendToLanguages };

// The language of the shortcuts' names and of the messages for a Windows language id
// (GetUserDefaultUILanguage): Japanese for any Japanese, else English.
SendToLanguage LanguageOf(unsigned short languageId);

// One shortcut: the option it gives renstamp first, and its name (without .lnk) in each
// language; each name shows the stamp it adds.
struct SendToShortcut {
  const wchar_t* Option;
  const wchar_t* Name[kSendToLanguages];
};
const unsigned kSendToShortcuts = 4;
extern const SendToShortcut kSendToShortcutTable[kSendToShortcuts];

// Whether the len units at arg are one of renstamp's layout options (-ymd, -YMD, ...), by
// renstamp's own table; the empty text is not one.
bool IsLayoutArgument(const wchar_t* arg, unsigned len);

// The companion's messages in one language. A message is made of these parts and the
// names, paths and reasons they introduce.
struct SendToWords {
  const wchar_t* Title;       // the message boxes' title
  const wchar_t* Made;        // before the Send To folder and the names made
  const wchar_t* HowToUse;
  const wchar_t* HowToRemove;
  const wchar_t* WhenMoved;   // what moving the folder does, and how to mend it
  const wchar_t* AskRemove;   // before the names
  const wchar_t* RemoveQuestion;
  const wchar_t* Removed;
  const wchar_t* NotMade;     // before the reason the shortcuts could not be made
  const wchar_t* NotRenamed;  // before the list of files and reasons
  const wchar_t* CannotStart; // a reason: before the path of renstamp.exe
  const wchar_t* QuoteInName; // a reason: a name with a double quote cannot be passed on
  const wchar_t* ExitStatus;  // a reason: renstamp failed without a line; before its status
  const wchar_t* NoFiles;     // the companion was given a layout and nothing to rename
  const wchar_t* Kept;        // before the names held by shortcuts of the user's own
  const wchar_t* Replaced;    // before the names of another copy's shortcuts replaced
  const wchar_t* Started;     // between such a name and the exe it started
  const wchar_t* TooDeep;     // a reason: before the companion's path
  const wchar_t* NotReadBack; // a reason: before the name of a shortcut that read back cut
  const wchar_t* NotRemoved;  // before the names that could not be removed, and why
  const wchar_t* EmptyName;   // a reason: an empty argument
  const wchar_t* AndMore;     // before the count of failures not listed
  const wchar_t* More;        // after that count
};
const SendToWords& WordsIn(SendToLanguage language);
