// Setting Send To up: the shortcuts are made, read and saved by the shell's own shortcut
// object (IShellLinkW with IPersistFile), never written byte by byte.
#include "sendto/shortcuts_win32.h"

#include "sendto/message_win32.h"
#include "sendto/system_text_win32.h"

#include <shlobj.h>

namespace {

// The shell's shortcut object and the two faces of it used here.
const GUID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kShellLinkFace = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kPersistFileFace = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct Shortcut {
  IShellLinkW* Link;
  IPersistFile* File;
};

HRESULT OpenShortcut(Shortcut& s) {
  s = Shortcut();
  HRESULT hr = CoCreateInstance(kShellLinkClass, NULL, CLSCTX_INPROC_SERVER, kShellLinkFace,
                                reinterpret_cast<void**>(&s.Link));
  if (SUCCEEDED(hr))
    hr = s.Link->QueryInterface(kPersistFileFace, reinterpret_cast<void**>(&s.File));
  return hr;
}

void CloseShortcut(Shortcut& s) {
  if (s.File != NULL) s.File->Release();
  if (s.Link != NULL) s.Link->Release();
  s = Shortcut();
}

// What the shortcut file at path starts: true when it could be read.
bool ReadShortcut(const wchar_t* path, wchar_t (&target)[MAX_PATH], wchar_t (&args)[INFOTIPSIZE]) {
  target[0] = args[0] = 0;
  Shortcut s;
  HRESULT hr = OpenShortcut(s);
  if (SUCCEEDED(hr)) hr = s.File->Load(path, STGM_READ);
  if (SUCCEEDED(hr)) hr = s.Link->GetPath(target, MAX_PATH, NULL, SLGP_RAWPATH);
  if (SUCCEEDED(hr)) hr = s.Link->GetArguments(args, INFOTIPSIZE);
  CloseShortcut(s);
  return hr == S_OK;
}

HRESULT MakeShortcut(const wchar_t* path, const wchar_t* target, const wchar_t* args,
                     const wchar_t* description) {
  Shortcut s;
  HRESULT hr = OpenShortcut(s);
  if (SUCCEEDED(hr)) hr = s.Link->SetPath(target);
  if (SUCCEEDED(hr)) hr = s.Link->SetArguments(args);
  if (SUCCEEDED(hr)) hr = s.Link->SetDescription(description);
  if (SUCCEEDED(hr)) hr = s.File->Save(path, TRUE);
  CloseShortcut(s);
  return hr;
}

// The companion's exe name, which a shortcut of ours starts from whatever folder.
const wchar_t kCompanionName[] = L"renstamp-sendto.exe";

bool EndsWithCompanion(const wchar_t* path) {
  int len = lstrlenW(path), name = sizeof kCompanionName / sizeof kCompanionName[0] - 1;
  return len > name && path[len - name - 1] == '\\' &&
         lstrcmpiW(path + len - name, kCompanionName) == 0;
}

// What holds one of the companion's names in one language in the Send To folder.
enum Holder {
  Nothing,
  TheUser,    // a file that is no shortcut of a renstamp-sendto.exe: never touched
  Companion,  // a shortcut that starts a renstamp-sendto.exe, this one or another copy
};
struct Found {
  Holder By;
  bool Current;   // the companion's, and it starts this exe with its layout
  WideText Path;  // of the shortcut file
  WideText Target;
};

// The shortcuts a run finds and makes, and what it tells of them.
struct SendTo {
  SendToLanguage Language;
  SendToWords Words;
  WideText Own;  // this exe's path
  wchar_t Folder[MAX_PATH];
  Found At[kSendToLanguages][kSendToShortcuts];
};

void FindShortcuts(SendTo& s) {
  for (unsigned l = 0; l < kSendToLanguages; ++l) {
    for (unsigned i = 0; i < kSendToShortcuts; ++i) {
      Found& found = s.At[l][i];
      Append(found.Path, s.Folder);
      Append(found.Path, "\\");
      Append(found.Path, kSendToShortcutTable[i].Name[l]);
      Append(found.Path, ".lnk");
      if (GetFileAttributesW(TextOf(found.Path)) == INVALID_FILE_ATTRIBUTES) continue;
      wchar_t target[MAX_PATH], args[INFOTIPSIZE];
      bool read = ReadShortcut(TextOf(found.Path), target, args);
      found.By = read && EndsWithCompanion(target) ? Companion : TheUser;
      Append(found.Target, target);
      found.Current = found.By == Companion && lstrcmpiW(target, TextOf(s.Own)) == 0 &&
                      lstrcmpW(args, kSendToShortcutTable[i].Option) == 0;
    }
  }
}

// "    name", and for a shortcut of another copy " (it started its target)", on a line.
void AppendShortcutLine(WideText& message, const SendTo& s, unsigned l, unsigned i) {
  const Found& found = s.At[l][i];
  Append(message, "\n    ");
  Append(message, kSendToShortcutTable[i].Name[l]);
  if (found.By == Companion && lstrcmpiW(TextOf(found.Target), TextOf(s.Own)) != 0) {
    Append(message, s.Words[Word::Started]);
    AppendText(message, found.Target);
    Append(message, ")");
  }
}

// Asks whether to remove the companion's shortcuts, in every language, and removes them
// on Yes; shortcuts of the user's own are never touched. False when one could not be
// removed.
bool OfferRemoval(SendTo& s) {
  WideText message = {};
  Append(message, s.Words[Word::AskRemove]);
  Append(message, "\n");
  for (unsigned l = 0; l < kSendToLanguages; ++l)
    for (unsigned i = 0; i < kSendToShortcuts; ++i)
      if (s.At[l][i].By == Companion) AppendShortcutLine(message, s, l, i);
  Append(message, "\n\n");
  Append(message, s.Words[Word::RemoveQuestion]);
  bool lost = message.Lost, yes = !lost && AskYesNo(TextOf(message));
  FreeText(message);
  if (!yes) return !lost;
  WideText failures = {};
  for (unsigned l = 0; l < kSendToLanguages; ++l) {
    for (unsigned i = 0; i < kSendToShortcuts; ++i) {
      if (s.At[l][i].By != Companion || DeleteFileW(TextOf(s.At[l][i].Path))) continue;
      DWORD error = GetLastError();
      Append(failures, "\n    ");
      Append(failures, kSendToShortcutTable[i].Name[l]);
      Append(failures, ": ");
      AppendSystemReason(failures, error);
    }
  }
  if (failures.Len == 0 && !failures.Lost) {
    ShowMessage(s.Words[Word::Removed], false);
    return true;
  }
  Append(message, s.Words[Word::NotRemoved]);
  Append(message, "\n");
  AppendText(message, failures);
  if (message.Lost)
    ShowMessage(s.Words[Word::NotRemoved], true);
  else
    ShowMessage(TextOf(message), true);
  FreeText(message);
  FreeText(failures);
  return false;
}

// Makes the shortcut of layout i in the user's language, starting this exe, and reads it
// back: S_OK only when its target and arguments read back whole.
HRESULT MakeOne(const SendTo& s, unsigned i) {
  const wchar_t* path = TextOf(s.At[s.Language][i].Path);
  const wchar_t* option = kSendToShortcutTable[i].Option;
  WideText name = {};
  Append(name, kSendToShortcutTable[i].Name[s.Language]);
  HRESULT hr = name.Lost ? E_OUTOFMEMORY : MakeShortcut(path, TextOf(s.Own), option, name.Units);
  FreeText(name);
  if (FAILED(hr)) return hr;
  wchar_t target[MAX_PATH], args[INFOTIPSIZE];
  if (!ReadShortcut(path, target, args) || lstrcmpW(target, TextOf(s.Own)) != 0 ||
      lstrcmpW(args, option) != 0)
    return S_FALSE;
  return S_OK;
}

// Makes the shortcuts in the user's language under each name that no shortcut of the
// user's own holds, then removes the companion's in the other languages. All or none: when
// one cannot be made, those made are removed again. False when none could be made.
bool MakeShortcuts(SendTo& s) {
  const SendToWords words = s.Words;
  WideText message = {};
  // A shortcut's target holds MAX_PATH units, its end included: a longer one is cut.
  bool tooDeep = s.Own.Len >= MAX_PATH;
  HRESULT hr = S_OK;
  unsigned made = 0, failedAt = 0;
  for (unsigned i = 0; !tooDeep && i < kSendToShortcuts; ++i) {
    if (s.At[s.Language][i].By == TheUser) continue;
    hr = MakeOne(s, i);
    if (hr != S_OK) {
      failedAt = i;
      break;
    }
    made |= 1u << i;
  }
  if (tooDeep || hr != S_OK) {
    for (unsigned i = 0; i < kSendToShortcuts; ++i) {
      // Ones this run made afresh go again; ones it overwrote cannot come back, and are
      // mended by the next run.
      if ((made & (1u << i)) && s.At[s.Language][i].By == Nothing)
        DeleteFileW(TextOf(s.At[s.Language][i].Path));
    }
    Append(message, words[Word::NotMade]);
    Append(message, "\n\n");
    if (tooDeep) {
      Append(message, words[Word::TooDeep]);
      AppendText(message, s.Own);
    } else {
      Append(message, kSendToShortcutTable[failedAt].Name[s.Language]);
      Append(message, ": ");
      if (hr == S_FALSE) {
        Append(message, words[Word::NotReadBack]);
        Append(message, TextOf(s.At[s.Language][failedAt].Path));
      } else {
        AppendSystemReason(message, static_cast<DWORD>(hr));
      }
    }
    if (message.Lost)
      ShowMessage(words[Word::NotMade], true);
    else
      ShowMessage(TextOf(message), true);
    FreeText(message);
    return false;
  }
  // The companion's shortcuts in the other languages go, and the box says whose they were.
  WideText removed = {};
  for (unsigned l = 0; l < kSendToLanguages; ++l)
    for (unsigned i = 0; i < kSendToShortcuts; ++i)
      if (l != static_cast<unsigned>(s.Language) && s.At[l][i].By == Companion &&
          DeleteFileW(TextOf(s.At[l][i].Path)))
        AppendShortcutLine(removed, s, l, i);
  Append(message, words[Word::Made]);
  Append(message, " (");
  Append(message, s.Folder);
  Append(message, "):\n");
  for (unsigned i = 0; i < kSendToShortcuts; ++i)
    if (made & (1u << i)) {
      Append(message, "\n    ");
      Append(message, kSendToShortcutTable[i].Name[s.Language]);
    }
  bool kept = false;
  for (unsigned i = 0; i < kSendToShortcuts; ++i) {
    if (s.At[s.Language][i].By != TheUser) continue;
    if (!kept) {
      Append(message, "\n\n");
      Append(message, words[Word::Kept]);
    }
    kept = true;
    Append(message, "\n    ");
    Append(message, kSendToShortcutTable[i].Name[s.Language]);
  }
  // Those of this language that started another copy were overwritten above.
  for (unsigned i = 0; i < kSendToShortcuts; ++i)
    if (s.At[s.Language][i].By == Companion &&
        lstrcmpiW(TextOf(s.At[s.Language][i].Target), TextOf(s.Own)) != 0)
      AppendShortcutLine(removed, s, s.Language, i);
  if (removed.Len > 0) {
    Append(message, "\n\n");
    Append(message, words[Word::Replaced]);
    AppendText(message, removed);
  }
  const char* const after[] = {words[Word::HowToUse], words[Word::HowToRemove], words[Word::WhenMoved]};
  for (const char* part : after) {
    Append(message, "\n\n");
    Append(message, part);
  }
  if (message.Lost)
    ShowMessage(words[Word::Made], false);
  else
    ShowMessage(TextOf(message), false);
  FreeText(message);
  FreeText(removed);
  return true;
}

}  // namespace

bool SetUpOrRemoveShortcuts() {
  SendTo s = {};
  s.Language = UserLanguage();
  s.Words = WordsIn(s.Language);
  s.Own = OwnPath();
  HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  bool started = SUCCEEDED(hr);
  if (SUCCEEDED(hr))
    hr = SHGetFolderPathW(NULL, CSIDL_SENDTO | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT,
                          s.Folder);
  bool done = false;
  if (SUCCEEDED(hr)) {
    FindShortcuts(s);
    // A path the heap could not hold whole names another file: none is acted on.
    bool lost = s.Own.Lost;
    for (unsigned l = 0; l < kSendToLanguages; ++l)
      for (unsigned i = 0; i < kSendToShortcuts; ++i) lost |= s.At[l][i].Path.Lost;
    if (lost) hr = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (SUCCEEDED(hr)) {
    unsigned current = 0, users = 0;
    for (unsigned i = 0; i < kSendToShortcuts; ++i) {
      current += s.At[s.Language][i].Current ? 1 : 0;
      users += s.At[s.Language][i].By == TheUser ? 1 : 0;
    }
    // All there and sound, but for names the user's own shortcuts hold: the one thing left
    // to do is to remove them.
    if (current > 0 && current + users == kSendToShortcuts)
      done = OfferRemoval(s);
    else
      done = MakeShortcuts(s);
  } else {
    WideText message = {};
    Append(message, s.Words[Word::NotMade]);
    Append(message, "\n\n");
    AppendSystemReason(message, static_cast<DWORD>(hr));
    ShowMessage(TextOf(message), true);
    FreeText(message);
  }
  for (unsigned l = 0; l < kSendToLanguages; ++l)
    for (unsigned i = 0; i < kSendToShortcuts; ++i) {
      FreeText(s.At[l][i].Path);
      FreeText(s.At[l][i].Target);
    }
  FreeText(s.Own);
  if (started) CoUninitialize();
  return done;
}
