/* The floor a process can reach for renstamp's job: the same system calls (one local
 * clock reading, one renameat2 with RENAME_NOREPLACE between the two signal-mask calls
 * that hold interrupts back while it renames) and nothing else, built and linked
 * as renstamp is. It stamps argv[1] in the default layout and handles no error beyond its
 * exit status. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static char *two(char *p, int v) {
  p[0] = (char)('0' + v / 10);
  p[1] = (char)('0' + v % 10);
  return p + 2;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  struct timespec now;
  struct tm local;
  clock_gettime(CLOCK_REALTIME, &now);
  localtime_r(&now.tv_sec, &local);

  const char *old = argv[1];
  size_t len = strlen(old);
  if (len > 4095) return 2;
  const char *dot = strrchr(old, '.');
  size_t base = dot ? (size_t)(dot - old) : len;
  char name[4096 + 16];
  memcpy(name, old, base);
  char *p = name + base;
  *p++ = '_';
  p = two(p, local.tm_mon + 1);
  p = two(p, local.tm_mday);
  p = two(p, local.tm_hour);
  p = two(p, local.tm_min);
  memcpy(p, old + base, len - base + 1);
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGQUIT);
  sigprocmask(SIG_BLOCK, &held, NULL);
  int renamed = renameat2(AT_FDCWD, old, AT_FDCWD, name, RENAME_NOREPLACE) == 0;
  sigprocmask(SIG_UNBLOCK, &held, NULL);
  return renamed ? 0 : 1;
}
