// renstamp-sendto.exe's entry, and what the compiler may call in a program without a C
// runtime (the same helpers as platform/win32.cpp's, which belongs to renstamp.exe).
#include "platform/command_line.h"
#include "sendto/sendto_win32.h"

// The stack probe GCC calls on entry to a function whose frame is over a page: it touches
// each page of the new frame from the top down. In: the frame size in eax/rax; every
// register is kept.
#if defined(__i386__)
asm(".text\n.globl ___chkstk_ms\n___chkstk_ms:\n"
    "  pushl %ecx\n  pushl %eax\n  leal 12(%esp), %ecx\n"
    "1: cmpl $0x1000, %eax\n  jb 2f\n"
    "  subl $0x1000, %ecx\n  orl $0, (%ecx)\n  subl $0x1000, %eax\n  jmp 1b\n"
    "2: subl %eax, %ecx\n  orl $0, (%ecx)\n  popl %eax\n  popl %ecx\n  ret\n");
#else
asm(".text\n.globl ___chkstk_ms\n___chkstk_ms:\n"
    "  pushq %rcx\n  pushq %rax\n  leaq 24(%rsp), %rcx\n"
    "1: cmpq $0x1000, %rax\n  jb 2f\n"
    "  subq $0x1000, %rcx\n  orq $0, (%rcx)\n  subq $0x1000, %rax\n  jmp 1b\n"
    "2: subq %rax, %rcx\n  orq $0, (%rcx)\n  popq %rax\n  popq %rcx\n  ret\n");
#endif

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
  char* d = static_cast<char*>(to);
  const char* s = static_cast<const char*>(from);
  while (n--) *d++ = *s++;
  return to;
}

void* memset(void* to, int byte, size_t n) {
  char* d = static_cast<char*>(to);
  while (n--) *d++ = static_cast<char>(byte);
  return to;
}

}  // extern "C"

namespace {

// The companion's road: no argument sets Send To up (or removes it); a layout and files,
// as a shortcut sends them, renames each file; files alone, as dropped on the exe, take
// the default layout.
bool Run() {
  const wchar_t* line = GetCommandLineW();
  unsigned units = static_cast<unsigned>(lstrlenW(line));
  WideText first = {};
  AppendUnits(first, line, units);  // room for any argument of the line
  if (first.Units == NULL) return false;
  unsigned len = CommandLineArgument(line, 1, first.Units, units);
  first.Units[len] = 0;
  bool done = true;
  if (len == 0) {
    SetUpOrRemoveShortcuts();
  } else if (!IsLayoutArgument(first.Units, len)) {
    done = RenameEach(line, 1, kSendToShortcutTable[0].Option);
  } else {
    wchar_t probe[1];
    if (CommandLineArgument(line, 2, probe, 1) == 0)
      ShowMessage(WordsIn(UserLanguage()).NoFiles, false);
    else
      done = RenameEach(line, 2, first.Units);
  }
  FreeText(first);
  return done;
}

}  // namespace

// The entry Windows calls; there is no C runtime to call WinMain. Exit status 1 when a
// file was not renamed.
extern "C" __attribute__((force_align_arg_pointer)) void WinMainCRTStartup() {
  ExitProcess(Run() ? 0 : 1);
}
