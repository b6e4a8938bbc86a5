// The POSIX side of platform.h, and the process entry.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "app/renstamp.h"
#include "naming/path_parts.h"
#include "platform/exe_link.h"
#include "platform/terminal_text.h"
#include "platform/platform.h"
#include "platform/posix_rename.h"

namespace {

int gArgc;
char** gArgv;
char** gEnvironment;

// Only the usage text and failure messages write, ask for a terminal or read the
// environment: their calls go to the kernel as they are, and the environment is read where
// the process was given it, so that a rename does not pay the loader at every start for
// names it never calls.

// 0 when every byte is written, else the errno value of the write that failed. The
// program installs no signal handler, so no write is interrupted with EINTR.
unsigned WriteAll(int fd, const char* bytes, unsigned len) {
  while (len > 0) {
    long n = syscall(SYS_write, fd, bytes, len);
    if (n < 0) return static_cast<unsigned>(errno);
    if (n == 0) return EIO;  // a write that takes nothing would never finish
    bytes += n;
    len -= static_cast<unsigned>(n);
  }
  return 0;
}

// The value of the environment variable `name`, or NULL where it is not set: the first
// entry "name=value", as getenv finds it.
const char* Environment(const char* name) {
  for (char** entry = gEnvironment; entry != NULL && *entry != NULL; ++entry) {
    const char* e = *entry;
    unsigned i = 0;
    while (name[i] != 0 && e[i] == name[i]) ++i;
    if (name[i] == 0 && e[i] == '=') return e + i + 1;
  }
  return NULL;
}

// Standard output is a terminal: it answers the request for its settings, as isatty asks.
bool StdoutIsTerminal() {
  struct termios settings;
  return syscall(SYS_ioctl, 1, TCGETS, &settings) == 0;
}

// A terminal shows the characters of the locale's character set; a file or pipe keeps bytes.
bool StdoutShowsUtf8() {
  return StdoutIsTerminal() &&
         LocaleIsUtf8(Environment("LC_ALL"), Environment("LC_CTYPE"), Environment("LANG"));
}

}  // namespace

ArgumentStatus ReadArgument(unsigned index, ArgumentText& out) {
  out.Bytes = index < static_cast<unsigned>(gArgc) ? gArgv[index] : "";
  size_t len = strlen(out.Bytes);
  out.Len = len > kLongestPath ? kLongestPath : static_cast<unsigned>(len);
  return len > kLongestPath ? ArgumentTooLong : ArgumentWhole;
}

#ifdef RENSTAMP_TEST_CLOCK
// Test builds that no clock preload can reach (sanitizer builds) read the moment the tests
// pin from RENSTAMP_PINNED_CLOCK, in seconds since the epoch. Never in a shipped build.
static int clock_gettime_for_tests(clockid_t id, struct timespec* now) {
  const char* pinned = getenv("RENSTAMP_PINNED_CLOCK");
  if (pinned == NULL || *pinned == 0) return clock_gettime(id, now);
  now->tv_sec = static_cast<time_t>(strtoll(pinned, NULL, 10));
  now->tv_nsec = 0;
  return 0;
}
#define clock_gettime clock_gettime_for_tests
#endif

bool TakeClockSnapshot(ClockSnapshot& clock, unsigned& error) {
  struct timespec now;
  struct tm local;
  // The first localtime_r of a process reads TZ, TZDIR and /etc/localtime as they are
  // now, as tzset would; a help request never reads them.
  errno = 0;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || localtime_r(&now.tv_sec, &local) == NULL) {
    // A clock past the years the calendar holds: localtime_r says EOVERFLOW.
    error = errno != 0 ? static_cast<unsigned>(errno) : EOVERFLOW;
    return false;
  }
  // Years before 0 or past 65535 do not fit the snapshot's fields.
  long year = local.tm_year + 1900L;
  if (year < 0 || year > 65535) {
    error = EOVERFLOW;
    return false;
  }
  clock.Year = static_cast<Word16>(year);
  clock.Month = static_cast<Word16>(local.tm_mon + 1);
  clock.Day = static_cast<Word16>(local.tm_mday);
  clock.Hour = static_cast<Word16>(local.tm_hour);
  clock.Min = static_cast<Word16>(local.tm_min);
  return true;
}

CharacterRule ActiveCharacterRule() {
  CharacterRule rule = {NoLeadBytes(), true, true};
  return rule;
}

BoundedText ReadProgramName() {
  char own[4096];
  BoundedText name;
  // Only a usage text or a failure's line needs this name: the call goes to the kernel as
  // it is, so that no rename pays the loader for one more name to bind at start.
  long n = syscall(SYS_readlinkat, AT_FDCWD, "/proc/self/exe", own, sizeof own);
  if (n > 0 && n < static_cast<long>(sizeof own)) {
    ExtractLongPathFileName(own, ExePathLength(own, static_cast<unsigned>(n)), NoLeadBytes(), name);
  } else {  // no /proc: the program as started
    const char* typed = gArgc > 0 ? gArgv[0] : "";
    ExtractLongPathFileName(typed, static_cast<unsigned>(strlen(typed)), NoLeadBytes(), name);
  }
  return name;
}

// Names are the bytes the system gives, always in the system's form.
BoundedText ReadCommandName(NameForm) { return ReadProgramName(); }

RenameResult RenameNoReplace(const char* from, const char* to) {
  RenameResult result = {};
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return result;
  result.Error = static_cast<unsigned>(errno);
  if (!NoReplaceUnsupported(result.Error)) return result;
  return RenameNoReplaceFallback(from, to, result.Error);
}

// Every signal the kernel lets a process hold, as the kernel's own 64-bit mask, bit n - 1
// for signal n: one call, and none of the C library's mask helpers for the loader to bind
// at every start. SIGKILL and SIGSTOP cannot be held; a fault's signal (SIGSEGV, ...) is
// delivered whatever the mask says.
const uint64_t kEverySignal = ~((uint64_t{1} << (SIGKILL - 1)) | (uint64_t{1} << (SIGSTOP - 1)));

unsigned long long HoldInterrupts() {
  uint64_t held = kEverySignal, before = 0;
  if (syscall(SYS_rt_sigprocmask, SIG_BLOCK, &held, &before, sizeof held) != 0) return 0;
  return held & ~before;
}

void LetInterruptsIn(unsigned long long held) {
  uint64_t let = held;
  if (let != 0) syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &let, nullptr, sizeof let);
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

void WriteErrorLine(const char* bytes, unsigned len, NameForm) {
  char line[kMessageCapacity + 1];
  if (len > kMessageCapacity) len = kMessageCapacity;
  memcpy(line, bytes, len);
  line[len] = '\n';
  WriteAll(2, line, len + 1);
}

int main(int argc, char** argv, char** envp) {
  gArgc = argc;
  gArgv = argv;
  gEnvironment = envp;
  return RenstampMain();
}
