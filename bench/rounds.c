/* Wall time of several commands in interleaved rounds: each round runs every command once,
 * in turn, so whatever else the machine does falls on all of them alike. The order is
 * shuffled each round (the same shuffles every time), so no command always follows the
 * same one and inherits what it leaves behind. Before each run the command's directory gets a fresh f.txt; after
 * it, the stamped name a rename gave it is removed.
 *
 *   rounds ROUNDS WARMUP -- NAME DIR PROGRAM ARGS... -- NAME DIR PROGRAM ARGS... ...
 *
 * Children run with only TZ and PATH from this process's environment. Prints one line a
 * run, "round<TAB>name<TAB>wall seconds<TAB>CPU seconds<TAB>minor faults", warm-up rounds
 * left out; stops on a run that fails. CPU time (user and system) and minor faults are the
 * child's own, as wait4 gives them: the kernel counts its run time in nanoseconds and
 * gives it in microseconds, and counts each page the child touched first. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct command {
  const char *name, *dir;
  char **argv;
};

static void stamped(char *out, size_t size, time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  snprintf(out, size, "f_%02d%02d%02d%02d.txt", local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min);
}

static void remove_in(const char *dir, const char *name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  if (unlink(path) != 0 && errno != ENOENT) {
    perror(path);
    exit(1);
  }
}

struct cost {
  double wall, cpu;
  long faults;
};

static struct cost run_once(const struct command *c, char **env) {
  char path[4096];
  snprintf(path, sizeof path, "%s/f.txt", c->dir);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || close(fd) != 0) {
    perror(path);
    exit(1);
  }
  time_t before = time(NULL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, c->dir);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  int error = posix_spawn(&pid, c->argv[0], &actions, NULL, c->argv, env);
  int status = 0;
  struct rusage usage = {0};
  if (error == 0 && wait4(pid, &status, 0, &usage) != pid) error = errno;
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "rounds: %s: %s\n", c->name, error ? strerror(error) : "failed");
    exit(1);
  }
  char name[64];
  stamped(name, sizeof name, before);
  remove_in(c->dir, name);
  stamped(name, sizeof name, time(NULL));  /* the minute may have turned during the run */
  remove_in(c->dir, name);
  struct cost cost;
  cost.wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  cost.cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost.faults = usage.ru_minflt;
  return cost;
}

int main(int argc, char **argv) {
  if (argc < 4 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: rounds ROUNDS WARMUP -- NAME DIR PROGRAM ARGS... [-- ...]\n");
    return 2;
  }
  int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
  struct command commands[16];
  int n = 0;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    if (n == 16 || i + 3 >= argc) {
      fprintf(stderr, "rounds: at most 16 commands, each NAME DIR PROGRAM\n");
      return 2;
    }
    argv[i] = NULL; /* ends the argument vector of the command before */
    commands[n].name = argv[i + 1];
    commands[n].dir = argv[i + 2];
    commands[n].argv = &argv[i + 3];
    ++n;
  }

  char tz[256] = "TZ=", path[4096] = "PATH=";
  const char *tz_value = getenv("TZ"), *path_value = getenv("PATH");
  strncat(tz, tz_value ? tz_value : "", sizeof tz - 4);
  strncat(path, path_value ? path_value : "/usr/bin:/bin", sizeof path - 6);
  char *env[] = {tz, path, NULL};
  tzset();

  int order[16];
  for (int k = 0; k < n; ++k) order[k] = k;
  unsigned seed = 1;
  for (int round = -warmup; round < rounds; ++round) {
    for (int k = n - 1; k > 0; --k) {
      seed = seed * 1103515245u + 12345u;
      int j = (int)((seed >> 16) % (unsigned)(k + 1)), t = order[k];
      order[k] = order[j];
      order[j] = t;
    }
    for (int k = 0; k < n; ++k) {
      const struct command *c = &commands[order[k]];
      struct cost cost = run_once(c, env);
      if (round >= 0)
        printf("%d\t%s\t%.9f\t%.6f\t%ld\n", round, c->name, cost.wall, cost.cpu, cost.faults);
    }
  }
  return 0;
}
