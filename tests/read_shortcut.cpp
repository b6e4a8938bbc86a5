// A test's eyes and hands on the Send To folder, through the shell itself: prints the
// folder (SHGetFolderPathW, CSIDL_SENDTO), then for each shortcut file named, its target
// and its arguments as the shell's shortcut object reads them back (IShellLinkW,
// IPersistFile), never by parsing the file. UTF-8, one line each, fields split by a tab; a
// shortcut that cannot be read gives "unreadable" and the error. Exits 0 when all could be
// read. With --make, saves one shortcut instead, as a user's own would be made.
//
//   read_shortcut [SHORTCUT.lnk...]
//   read_shortcut --make SHORTCUT.lnk TARGET ARGUMENTS
#include <windows.h>
#include <shlobj.h>

#include <string>

namespace {

void Print(const std::wstring& line) {
  std::wstring text = line + L"\n";
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], n,
                      nullptr, nullptr);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(n), &written,
            nullptr);
}

}  // namespace

int main() {
  int count;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (count == 5 && std::wstring(args[1]) == L"--make") {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) hr = link->SetPath(args[3]);
    if (SUCCEEDED(hr)) hr = link->SetArguments(args[4]);
    if (SUCCEEDED(hr)) hr = file->Save(args[2], TRUE);
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    Print((SUCCEEDED(hr) ? L"made\t" : L"not made\t") + std::to_wstring(static_cast<unsigned long>(hr)));
    return SUCCEEDED(hr) ? 0 : 1;
  }
  wchar_t folder[MAX_PATH];
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_SENDTO, nullptr, SHGFP_TYPE_CURRENT, folder);
  Print(L"folder\t" + std::wstring(SUCCEEDED(hr) ? folder : L""));
  int status = 0;
  for (int i = 1; i < count; ++i) {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    wchar_t target[MAX_PATH] = L"", arguments[INFOTIPSIZE] = L"";
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link));
    if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) hr = file->Load(args[i], STGM_READ);
    if (SUCCEEDED(hr)) hr = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    if (SUCCEEDED(hr)) hr = link->GetArguments(arguments, INFOTIPSIZE);
    if (file) file->Release();
    if (link) link->Release();
    if (hr == S_OK) {
      Print(std::wstring(L"shortcut\t") + target + L"\t" + arguments);
    } else {
      Print(L"unreadable\t" + std::to_wstring(static_cast<unsigned long>(hr)));
      status = 1;
    }
  }
  CoUninitialize();
  return status;
}
