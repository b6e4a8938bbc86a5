/* Loaded with LD_PRELOAD into the process under test: the wall clock reads the moment
 * in RENSTAMP_PINNED_CLOCK, as seconds since the epoch, frozen ("1709629620"), or running
 * on from that moment as from the real moment named after an @ ("1709629620@1765843200"),
 * for Wine, whose own timers need a clock that moves. Every other clock, and the wall
 * clock when the variable is absent, is the kernel's, asked by system call.
 *
 * It keeps no state, allocates nothing and looks up no symbol, so it is safe to call at
 * any point of a process's start: before its own or any other library's constructors,
 * and from inside a sanitizer runtime's allocator. Built by the test harness with the
 * plain C compiler, never with a sanitizer, for each architecture that it runs. */
#define _GNU_SOURCE
#include <stddef.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

/* The seconds of the pinned moment and the real moment it was pinned at (0: frozen).
 * False when the variable is absent or malformed. */
static int PinnedMoment(long long* pinned, long long* anchor) {
  const char* s = getenv("RENSTAMP_PINNED_CLOCK");
  long long* field = pinned;
  if (s == NULL || *s == 0) return 0;
  *pinned = 0;
  *anchor = 0;
  for (; *s != 0; ++s) {
    if (*s == '@' && field == pinned) {
      field = anchor;
    } else if (*s >= '0' && *s <= '9') {
      *field = *field * 10 + (*s - '0');
    } else {
      return 0;
    }
  }
  return 1;
}

static int IsWallClock(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

/* The kernel's reading of a clock, as 64-bit seconds and nanoseconds. */
static int KernelClock(clockid_t clock, long long* sec, long* nsec) {
#if defined(SYS_clock_gettime64)
  struct {
    long long tv_sec;
    long long tv_nsec;
  } t;
  if (syscall(SYS_clock_gettime64, clock, &t) != 0) return -1;
#else
  struct timespec t;
  if (syscall(SYS_clock_gettime, clock, &t) != 0) return -1;
#endif
  *sec = t.tv_sec;
  *nsec = (long)t.tv_nsec;
  return 0;
}

/* The clock as this process should see it. */
static int PinnedClock(clockid_t clock, long long* sec, long* nsec) {
  long long pinned, anchor;
  if (!IsWallClock(clock) || !PinnedMoment(&pinned, &anchor)) return KernelClock(clock, sec, nsec);
  if (anchor == 0) {
    *sec = pinned;
    *nsec = 0;
    return 0;
  }
  if (KernelClock(clock, sec, nsec) != 0) return -1;
  *sec = pinned + (*sec - anchor);
  return 0;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  long long sec;
  long nsec;
  if (PinnedClock(clock, &sec, &nsec) != 0) return -1;
  ts->tv_sec = (time_t)sec;
  ts->tv_nsec = nsec;
  return 0;
}

#if defined(__i386__)
/* 32-bit glibc (and Wine built on it) reads the clock through its 64-bit-time entry. */
struct Timespec64 {
  long long tv_sec;
  long tv_nsec;
  long padding;
};

int __clock_gettime64(clockid_t clock, struct Timespec64* ts) {
  long long sec;
  long nsec;
  if (PinnedClock(clock, &sec, &nsec) != 0) return -1;
  ts->tv_sec = sec;
  ts->tv_nsec = nsec;
  ts->padding = 0;
  return 0;
}

long long __time64(long long* out) {
  long long sec;
  long nsec;
  if (PinnedClock(CLOCK_REALTIME, &sec, &nsec) != 0) return -1;
  if (out != NULL) *out = sec;
  return sec;
}

struct Timeval64 {
  long long tv_sec;
  long long tv_usec;
};

int __gettimeofday64(struct Timeval64* tv, void* zone) {
  long long sec;
  long nsec;
  (void)zone;
  if (PinnedClock(CLOCK_REALTIME, &sec, &nsec) != 0) return -1;
  tv->tv_sec = sec;
  tv->tv_usec = nsec / 1000;
  return 0;
}
#endif

int gettimeofday(struct timeval* tv, void* zone) {
  long long sec;
  long nsec;
  (void)zone;
  if (PinnedClock(CLOCK_REALTIME, &sec, &nsec) != 0) return -1;
  tv->tv_sec = (time_t)sec;
  tv->tv_usec = nsec / 1000;
  return 0;
}

time_t time(time_t* out) {
  long long sec;
  long nsec;
  if (PinnedClock(CLOCK_REALTIME, &sec, &nsec) != 0) return (time_t)-1;
  if (out != NULL) *out = (time_t)sec;
  return (time_t)sec;
}
