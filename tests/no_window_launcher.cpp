// Starts a console program the way services, schedulers and .NET's CreateNoWindow do: in
// a console of its own that has no window (CREATE_NO_WINDOW), its standard handles that
// console's. Exits with the program's exit status, or with 99 and a line on standard
// error when it has not ended within the given seconds (it is then ended).
//
//   no_window_launcher SECONDS PROGRAM [ARGUMENTS...]
//   no_window_launcher SECONDS @FILE
//
// The second form takes the command line, program first, from FILE as UTF-16 units (low
// byte first): for what no Unix argument vector carries, such as a lone surrogate, or
// quotes just as typed.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// The command line after its first `skip` arguments, as typed (quotes and all).
const wchar_t* After(const wchar_t* line, int skip) {
  for (int n = 0; n < skip; ++n) {
    bool quoted = false;
    while (*line != 0 && (quoted || (*line != L' ' && *line != L'\t'))) {
      if (*line == L'"') quoted = !quoted;
      ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
  }
  return line;
}

}  // namespace

int main() {
  const wchar_t* line = GetCommandLineW();
  unsigned seconds = static_cast<unsigned>(std::wcstoul(After(line, 1), nullptr, 10));
  const wchar_t* rest = After(line, 2);
  wchar_t command[32768];
  if (*rest == L'@') {
    std::FILE* file = _wfopen(rest + 1, L"rb");
    size_t units = file ? std::fread(command, sizeof command[0], 32767, file) : 0;
    if (file) std::fclose(file);
    command[units] = 0;
  } else {
    std::wcsncpy(command, rest, 32767);
    command[32767] = 0;
  }
  if (seconds == 0 || command[0] == 0) {
    std::fprintf(stderr, "usage: no_window_launcher SECONDS PROGRAM [ARGUMENTS...] | @FILE\n");
    return 98;
  }
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &start, &process)) {
    std::fprintf(stderr, "no_window_launcher: cannot start the program: error %lu\n",
                 GetLastError());
    return 98;
  }
  DWORD status = 99;
  if (WaitForSingleObject(process.hProcess, seconds * 1000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &status);
  } else {
    std::fprintf(stderr, "no_window_launcher: no end within %u s\n", seconds);
    TerminateProcess(process.hProcess, 99);
  }
  return static_cast<int>(status);
}
