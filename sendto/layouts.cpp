#include "sendto/layouts.h"

#include "naming/bounded_text.h"
#include "naming/stamp.h"

SendToLanguage LanguageOf(unsigned short languageId) {
  const unsigned short kPrimaryJapanese = 0x11;  // LANG_JAPANESE, the low ten bits
  return (languageId & 0x3FF) == kPrimaryJapanese ? Japanese : English;
}

const SendToShortcut kSendToShortcutTable[kSendToShortcuts] = {
    {L"-mdhm", {L"Add date and time (_MMDDhhmm)", L"日付と時刻を付ける (_MMDDhhmm)"}},
    {L"-ymdhm",
     {L"Add date and time (_YYYYMMDDhhmm)", L"日付と時刻を付ける (_YYYYMMDDhhmm)"}},
    {L"-ymd", {L"Add date only (_YYYYMMDD)", L"日付を付ける (_YYYYMMDD)"}},
    {L"-d", {L"Add date with hyphens (_YYYY-MM-DD)", L"日付を付ける・ハイフン区切り (_YYYY-MM-DD)"}},
};

bool IsLayoutArgument(const wchar_t* arg, unsigned len) {
  // Every option is a few ASCII letters after a dash.
  const unsigned kLongestOption = 8;
  if (len == 0 || len > kLongestOption) return false;
  char bytes[kLongestOption];
  for (unsigned i = 0; i < len; ++i) {
    if (arg[i] <= 0 || arg[i] > 0x7E) return false;
    bytes[i] = static_cast<char>(arg[i]);
  }
  BoundedText option;
  AssignBytes(option, bytes, len);
  StampLayout layout;
  return LookupStampLayout(option, layout);
}

namespace {

const SendToWords kWords[kSendToLanguages] = {
    {
        L"renstamp",
        L"These shortcuts are now in your Send To menu",
        L"Right-click files or folders, choose Send to and one of these: each is renamed with "
        L"the stamp its name shows. (On Windows 11, Send to is under Show more options.)",
        L"To remove them, run renstamp-sendto.exe again and answer Yes.",
        L"They start renstamp-sendto.exe in the folder it is in now. If you move that folder, "
        L"they stop working: run renstamp-sendto.exe again from its new place to mend them.",
        L"These renstamp shortcuts are in your Send To menu:",
        L"Remove them?",
        L"The renstamp shortcuts were removed from your Send To menu.",
        L"The Send To shortcuts could not be made:",
        L"These were not renamed:",
        L"cannot start ",
        L"a name cannot hold a double quote",
        L"renstamp ended with status ",
        L"Nothing to rename: select files or folders in Explorer, right-click them and send "
        L"them to this shortcut.",
        L"These names are taken by shortcuts of your own, which were left as they are; "
        L"renstamp has no shortcut under them:",
        L"These renstamp shortcuts were replaced by the ones above:",
        L" (it started ",
        L"its folder is too deep for a shortcut, whose target holds at most 259 characters; "
        L"move the folder higher up and run it again there: ",
        L"a shortcut did not read back whole after it was saved: ",
        L"These renstamp shortcuts could not be removed:",
        L"an empty argument names nothing",
        L"and ",
        L" more",
    },
    {
        L"renstamp",
        L"「送る」メニューに次のショートカットを作りました",
        L"ファイルやフォルダーを右クリックして「送る」からどれかを選ぶと、名前に示した形の日付"
        L"を付けて名前を変えます。(Windows 11 では「その他のオプションを確認」の中にあります。)",
        L"消すときは、renstamp-sendto.exe をもう一度実行して「はい」を選んでください。",
        L"ショートカットは今のフォルダーにある renstamp-sendto.exe を開きます。フォルダーを移すと"
        L"動かなくなります。移した先で renstamp-sendto.exe をもう一度実行すると直ります。",
        L"「送る」メニューに renstamp のショートカットがあります:",
        L"これらを消しますか?",
        L"「送る」メニューから renstamp のショートカットを消しました。",
        L"「送る」のショートカットを作れませんでした:",
        L"次のものは名前を変えられませんでした:",
        L"起動できません: ",
        L"名前に二重引用符 (\") は使えません",
        L"renstamp の終了ステータス: ",
        L"名前を変えるものがありません。エクスプローラーでファイルやフォルダーを選び、右クリック"
        L"してこのショートカットに送ってください。",
        L"次の名前はあなたのショートカットが使っているので、そのままにしました。renstamp の"
        L"ショートカットはこの名前では作っていません:",
        L"次の renstamp のショートカットを上のものに置き換えました:",
        L" (開いていたもの: ",
        L"フォルダーが深すぎます。ショートカットの対象は 259 文字までです。フォルダーをもっと上"
        L"に移して、そこでもう一度実行してください: ",
        L"保存したショートカットを読み戻すと欠けていました: ",
        L"次の renstamp のショートカットを消せませんでした:",
        L"空の引数は何も指しません",
        L"ほか ",
        L" 件",
    },
};

}  // namespace

const SendToWords& WordsIn(SendToLanguage language) { return kWords[language]; }
