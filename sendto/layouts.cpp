/*
 * Holds the Send To shortcuts and message texts in two languages, and decides whether a
 * command-line argument picks a stamp layout. A language id becomes a SendToLanguage, which picks
 * a name within a table row and, through WordsIn, one of two packed texts. Nothing here allocates
 * or keeps changing state, so calls may come in any order.
 */
#include "sendto/layouts.h"

#include "naming/bounded_text.h"
#include "naming/stamp.h"

SendToLanguage LanguageOf(unsigned short languageId) {
  const unsigned short kPrimaryJapanese = 0x11;  // LANG_JAPANESE, the low ten bits
  // The bits above the low ten tell regional variants apart and are masked off: 0x0411 & 0x3FF is
  // 0x11, Japanese, while 0x0409 gives 0x09, English.
  return (languageId & 0x3FF) == kPrimaryJapanese ? Japanese : English;
}

// Names stand in SendToLanguage order. The first row is also the default: Run takes its option
// when files come without a layout. Each option must pass IsLayoutArgument, or Run would take it
// for a file to rename.
const SendToShortcut kSendToShortcutTable[kSendToShortcuts] = {
    {L"-mdhm", {u8"Add date and time (_MMDDhhmm)", u8"日付と時刻を付ける (_MMDDhhmm)"}},
    {L"-ymdhm",
     {u8"Add date and time (_YYYYMMDDhhmm)", u8"日付と時刻を付ける (_YYYYMMDDhhmm)"}},
    {L"-ymd", {u8"Add date only (_YYYYMMDD)", u8"日付を付ける (_YYYYMMDD)"}},
    {L"-d", {u8"Add date with hyphens (_YYYY-MM-DD)", u8"日付を付ける・ハイフン区切り (_YYYY-MM-DD)"}},
};

bool IsLayoutArgument(const wchar_t* arg, unsigned len) {
  // Every option is a few ASCII letters after a dash.
  const unsigned kLongestOption = 8;
  // Checked before the copy, since bytes has room for just eight units.
  if (len == 0 || len > kLongestOption) return false;
  char bytes[kLongestOption];
  for (unsigned i = 0; i < len; ++i) {
    // Refused before the narrowing below, which could turn another character into ASCII: U+012D
    // would be cut to 0x2D, a dash.
    if (arg[i] <= 0 || arg[i] > 0x7E) return false;
    bytes[i] = static_cast<char>(arg[i]);
  }
  BoundedText option;
  AssignBytes(option, bytes, len);
  StampLayout layout;
  // Only whether the lookup succeeds matters here; the layout found is dropped.
  return LookupStampLayout(option, layout);
}

namespace {

// The entries must match Word in number and order, here and in the Japanese text: one left out
// shifts all later words. Lines without a closing \0 run on into the next.
const char kEnglishWords[] =
    u8"renstamp\0"
    u8"These shortcuts are now in your Send To menu\0"
    u8"Right-click files or folders, choose Send to and one of these: each is renamed with "
    u8"the stamp its name shows. (On Windows 11, Send to is under Show more options.)\0"
    u8"To remove them, run renstamp-sendto.exe again and answer Yes.\0"
    u8"They start renstamp-sendto.exe in the folder it is in now. If you move that folder, "
    u8"they stop working: run renstamp-sendto.exe again from its new place to mend them.\0"
    u8"These renstamp shortcuts are in your Send To menu:\0"
    u8"Remove them?\0"
    u8"The renstamp shortcuts were removed from your Send To menu.\0"
    u8"The Send To shortcuts could not be made:\0"
    u8"These were not renamed:\0"
    u8"cannot start \0"
    u8"a name cannot hold a double quote\0"
    u8"renstamp ended with status \0"
    u8"Nothing to rename: select files or folders in Explorer, right-click them and send "
    u8"them to this shortcut.\0"
    u8"These names are taken by shortcuts of your own, which were left as they are; "
    u8"renstamp has no shortcut under them:\0"
    u8"These renstamp shortcuts were replaced by the ones above:\0"
    u8" (it started \0"
    u8"its folder is too deep for a shortcut, whose target holds at most 259 characters; "
    u8"move the folder higher up and run it again there: \0"
    u8"a shortcut did not read back whole after it was saved: \0"
    u8"These renstamp shortcuts could not be removed:\0"
    u8"an empty argument names nothing\0"
    u8"and \0"
    u8" more\0";
const char kJapaneseWords[] =
    u8"renstamp\0"
    u8"「送る」メニューに次のショートカットを作りました\0"
    u8"ファイルやフォルダーを右クリックして「送る」からどれかを選ぶと、名前に示した形の日付"
    u8"を付けて名前を変えます。(Windows 11 では「その他のオプションを確認」の中にあります。)\0"
    u8"消すときは、renstamp-sendto.exe をもう一度実行して「はい」を選んでください。\0"
    u8"ショートカットは今のフォルダーにある renstamp-sendto.exe を開きます。フォルダーを移すと"
    u8"動かなくなります。移した先で renstamp-sendto.exe をもう一度実行すると直ります。\0"
    u8"「送る」メニューに renstamp のショートカットがあります:\0"
    u8"これらを消しますか?\0"
    u8"「送る」メニューから renstamp のショートカットを消しました。\0"
    u8"「送る」のショートカットを作れませんでした:\0"
    u8"次のものは名前を変えられませんでした:\0"
    u8"起動できません: \0"
    u8"名前に二重引用符 (\") は使えません\0"
    u8"renstamp の終了ステータス: \0"
    u8"名前を変えるものがありません。エクスプローラーでファイルやフォルダーを選び、右クリック"
    u8"してこのショートカットに送ってください。\0"
    u8"次の名前はあなたのショートカットが使っているので、そのままにしました。renstamp の"
    u8"ショートカットはこの名前では作っていません:\0"
    u8"次の renstamp のショートカットを上のものに置き換えました:\0"
    u8" (開いていたもの: \0"
    u8"フォルダーが深すぎます。ショートカットの対象は 259 文字までです。フォルダーをもっと上"
    u8"に移して、そこでもう一度実行してください: \0"
    u8"保存したショートカットを読み戻すと欠けていました: \0"
    u8"次の renstamp のショートカットを消せませんでした:\0"
    u8"空の引数は何も指しません\0"
    u8"ほか \0"
    u8" 件\0";

}  // namespace

SendToWords WordsIn(SendToLanguage language) {
  SendToWords words;
  const char* at = language == Japanese ? kJapaneseWords : kEnglishWords;
  for (const char*& word : words.Of) {
    word = at;
    // Stops one past the NUL, where the next word starts: "renstamp" fills bytes 0 to 7, its NUL
    // is byte 8, so Made begins at 9. UTF-8 has no zero byte inside a character, so Japanese
    // splits the same way.
    while (*at++ != 0) {
    }
  }
  // The pointers lead into the static texts, so they stay valid for the whole run and are not to
  // be freed.
  return words;
}
