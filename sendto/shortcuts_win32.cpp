// Setting Send To up: the shortcuts are made, read and saved by the shell's own shortcut
// object (IShellLinkW with IPersistFile), never written byte by byte.
#include <shlobj.h>

#include "sendto/sendto_win32.h"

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

// One of the shortcuts in one language, as the Send To folder holds it.
struct Found {
  bool Ours;     // there, and it starts a renstamp-sendto.exe
  bool Current;  // and it starts this one with its layout
};

}  // namespace

void SetUpOrRemoveShortcuts() {
  SendToLanguage language = UserLanguage();
  const SendToWords& words = WordsIn(language);
  WideText own = OwnPath();
  wchar_t folder[MAX_PATH];
  HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  bool started = SUCCEEDED(hr);
  if (SUCCEEDED(hr))
    hr = SHGetFolderPathW(NULL, CSIDL_SENDTO | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT,
                          folder);

  WideText paths[kSendToLanguages][kSendToShortcuts] = {};
  Found found[kSendToLanguages][kSendToShortcuts] = {};
  unsigned current = 0;
  for (unsigned l = 0; SUCCEEDED(hr) && l < kSendToLanguages; ++l) {
    for (unsigned i = 0; i < kSendToShortcuts; ++i) {
      WideText& path = paths[l][i];
      Append(path, folder);
      Append(path, L"\\");
      Append(path, kSendToShortcutTable[i].Name[l]);
      Append(path, L".lnk");
      wchar_t target[MAX_PATH], args[INFOTIPSIZE];
      if (GetFileAttributesW(TextOf(path)) == INVALID_FILE_ATTRIBUTES ||
          !ReadShortcut(TextOf(path), target, args))
        continue;
      found[l][i].Ours = EndsWithCompanion(target);
      found[l][i].Current = found[l][i].Ours && lstrcmpiW(target, TextOf(own)) == 0 &&
                            lstrcmpW(args, kSendToShortcutTable[i].Option) == 0;
      if (found[l][i].Current && l == static_cast<unsigned>(language)) ++current;
    }
  }

  WideText message = {};
  if (SUCCEEDED(hr) && current == kSendToShortcuts) {
    // All there and sound: the one thing left to do is to remove them.
    Append(message, words.AskRemove);
    Append(message, L"\n");
    for (unsigned i = 0; i < kSendToShortcuts; ++i) {
      Append(message, L"\n    ");
      Append(message, kSendToShortcutTable[i].Name[language]);
    }
    Append(message, L"\n\n");
    Append(message, words.RemoveQuestion);
    if (AskYesNo(TextOf(message))) {
      for (unsigned l = 0; l < kSendToLanguages; ++l)
        for (unsigned i = 0; i < kSendToShortcuts; ++i)
          if (found[l][i].Ours) DeleteFileW(TextOf(paths[l][i]));
      ShowMessage(words.Removed, false);
    }
  } else if (SUCCEEDED(hr)) {
    // Made afresh, starting this exe: ones that start a companion elsewhere (its folder
    // moved) are mended, and ones named in another language are replaced.
    for (unsigned l = 0; l < kSendToLanguages; ++l)
      for (unsigned i = 0; i < kSendToShortcuts; ++i)
        if (found[l][i].Ours && l != static_cast<unsigned>(language))
          DeleteFileW(TextOf(paths[l][i]));
    for (unsigned i = 0; SUCCEEDED(hr) && i < kSendToShortcuts; ++i)
      hr = MakeShortcut(TextOf(paths[language][i]), TextOf(own), kSendToShortcutTable[i].Option,
                        kSendToShortcutTable[i].Name[language]);
    if (SUCCEEDED(hr)) {
      Append(message, words.Made);
      Append(message, L" (");
      Append(message, folder);
      Append(message, L"):\n");
      for (unsigned i = 0; i < kSendToShortcuts; ++i) {
        Append(message, L"\n    ");
        Append(message, kSendToShortcutTable[i].Name[language]);
      }
      const wchar_t* const after[] = {words.HowToUse, words.HowToRemove, words.WhenMoved};
      for (const wchar_t* part : after) {
        Append(message, L"\n\n");
        Append(message, part);
      }
      ShowMessage(TextOf(message), false);
    }
  }
  if (FAILED(hr)) {
    Append(message, words.NotMade);
    Append(message, L"\n\n");
    AppendSystemReason(message, static_cast<DWORD>(hr));
    ShowMessage(TextOf(message), true);
  }
  FreeText(message);
  for (unsigned l = 0; l < kSendToLanguages; ++l)
    for (unsigned i = 0; i < kSendToShortcuts; ++i) FreeText(paths[l][i]);
  FreeText(own);
  if (started) CoUninitialize();
}
