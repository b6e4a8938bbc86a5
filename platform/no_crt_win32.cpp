// What the compiler may call in a Windows program linked without a C runtime: the stack
// probe and the memory helpers. Both exes, renstamp.exe and renstamp-sendto.exe, take it.
#include <stddef.h>

// The stack probe GCC calls on entry to a function whose frame is over a page: it touches
// each page of the new frame from the top down, so Windows commits them one guard page at
// a time. In: the frame size in eax/rax; every register is kept. (libgcc's copy, linked
// with link-time optimization and base relocations, crashes this linker.)
#if defined(__i386__)
asm(".text\n.globl ___chkstk_ms\n___chkstk_ms:\n"
    "  pushl %ecx\n  pushl %eax\n  leal 12(%esp), %ecx\n"  // ecx: the caller's stack top
    "1: cmpl $0x1000, %eax\n  jb 2f\n"
    "  subl $0x1000, %ecx\n  orl $0, (%ecx)\n  subl $0x1000, %eax\n  jmp 1b\n"
    "2: subl %eax, %ecx\n  orl $0, (%ecx)\n  popl %eax\n  popl %ecx\n  ret\n");
#else
asm(".text\n.globl ___chkstk_ms\n___chkstk_ms:\n"
    "  pushq %rcx\n  pushq %rax\n  leaq 24(%rsp), %rcx\n"  // rcx: the caller's stack top
    "1: cmpq $0x1000, %rax\n  jb 2f\n"
    "  subq $0x1000, %rcx\n  orq $0, (%rcx)\n  subq $0x1000, %rax\n  jmp 1b\n"
    "2: subq %rax, %rcx\n  orq $0, (%rcx)\n  popq %rax\n  popq %rcx\n  ret\n");
#endif

extern "C" {

// GCC emits calls to these for struct copies and clears even in freestanding code.
void* memcpy(void* to, const void* from, size_t n) {
  char* d = static_cast<char*>(to);
  const char* s = static_cast<const char*>(from);
  while (n--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  char* d = static_cast<char*>(to);
  const char* s = static_cast<const char*>(from);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return to;
}

void* memset(void* to, int byte, size_t n) {
  char* d = static_cast<char*>(to);
  while (n--) *d++ = static_cast<char>(byte);
  return to;
}

}  // extern "C"

