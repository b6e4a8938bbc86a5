// The POSIX side of platform.h, and the process entry.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "app/renstamp.h"
#include "naming/path_parts.h"
#include "platform/exe_link.h"
#include "platform/terminal_text.h"
#include "platform/platform.h"
#include "platform/posix_rename.h"
#include "platform/posix_time_zone.h"

// glibc declares renameat2 and its flag in stdio.h; a C library without the wrapper (musl,
// which the shipped binary is built against) gets the system call itself.
#ifndef RENAME_NOREPLACE
#include <sys/syscall.h>
#define RENAME_NOREPLACE 1u
static int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}
#endif

namespace {

int gArgc;
char** gArgv;

// 0 when every byte is written, else the errno value of the write that failed.
unsigned WriteAll(int fd, const char* bytes, unsigned len) {
  while (len > 0) {
    ssize_t n = write(fd, bytes, len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return static_cast<unsigned>(errno);
    if (n == 0) return EIO;  // a write that takes nothing would never finish
    bytes += n;
    len -= static_cast<unsigned>(n);
  }
  return 0;
}

// A terminal shows the characters of the locale's character set; a file or pipe keeps bytes.
bool StdoutShowsUtf8() {
  return isatty(1) && LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
}

}  // namespace

bool ReadArgument(unsigned index, BoundedText& out) {
  if (index >= static_cast<unsigned>(gArgc)) {
    out = EmptyText();
    return true;
  }
  return AssignCString(out, gArgv[index]);
}

ClockReading ReadLocalClock(void*) {
  struct timespec now;
  struct tm local;
  clock_gettime(CLOCK_REALTIME, &now);
  localtime_r(&now.tv_sec, &local);
  ClockReading r;
  r.wYear = static_cast<Word16>(local.tm_year + 1900);
  r.wMonth = static_cast<Word16>(local.tm_mon + 1);
  r.wDay = static_cast<Word16>(local.tm_mday);
  r.wHour = static_cast<Word16>(local.tm_hour);
  r.wMinute = static_cast<Word16>(local.tm_min);
  return r;
}

CharacterRule ActiveCharacterRule() {
  CharacterRule rule = {NoLeadBytes(), true, true};
  return rule;
}

BoundedText ReadProgramName() {
  char own[4096];
  BoundedText name;
  ssize_t n = readlink("/proc/self/exe", own, sizeof own);
  if (n > 0 && n < static_cast<ssize_t>(sizeof own)) {
    ExtractLongPathFileName(own, ExePathLength(own, static_cast<unsigned>(n)), NoLeadBytes(), name);
  } else {  // no /proc: the program as started
    const char* typed = gArgc > 0 ? gArgv[0] : "";
    ExtractLongPathFileName(typed, static_cast<unsigned>(strlen(typed)), NoLeadBytes(), name);
  }
  return name;
}

RenameResult RenameNoReplace(const char* from, const char* to) {
  RenameResult result = {0, false};
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return result;
  result.Error = static_cast<unsigned>(errno);
  if (!NoReplaceUnsupported(result.Error, from, to)) return result;
  return RenameNoReplaceFallback(from, to);
}

BoundedText DescribeError(unsigned error) {
  BoundedText t;
  AssignCString(t, strerror(static_cast<int>(error)));
  return t;
}

unsigned WriteStdoutText(const TextPiece* pieces, unsigned count) {
  bool utf8 = StdoutShowsUtf8();
  char text[3 * kStdoutTextCapacity];  // at most 3 bytes of UTF-8 for a byte of Shift-JIS
  unsigned taken = 0, n = 0;
  for (unsigned i = 0; i < count; ++i) {
    unsigned len = pieces[i].Len;
    if (len > kStdoutTextCapacity - taken) len = kStdoutTextCapacity - taken;
    taken += len;
    if (utf8 && pieces[i].ShiftJis) {
      n += ShiftJisToUtf8(pieces[i].Bytes, len, text + n);
    } else {
      memcpy(text + n, pieces[i].Bytes, len);  // a file name stays the bytes it is
      n += len;
    }
  }
  return WriteAll(1, text, n);
}

void WriteErrorLine(const char* bytes, unsigned len) {
  char line[1024];
  if (len > sizeof line - 1) len = sizeof line - 1;
  memcpy(line, bytes, len);
  line[len] = '\n';
  WriteAll(2, line, len + 1);
}

int main(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  SettleTimeZone();  // before the local time is first read
  return RenstampMain();
}
