/* Runs a program under ptrace and, from its first renameat2 on, holds it at the entry of
 * every file-system call, so that another program can act between any two of its steps
 * at exactly that point, with no clock involved (tests/interleave_test.py).
 *
 *   hold_steps [--refuse-noreplace] [--user UID:GID] [--from FOLDER] [--paths] IN_FD OUT_FD
 *              -- PROGRAM ARGS...
 *
 * On OUT_FD it writes "pid P" once, then "step N NAME" at each held call, and waits for a
 * line on IN_FD: "go" resumes the call, "int" sends SIGINT to the program and resumes it
 * (the signal arrives while that call is under way and takes effect as it returns), "sig
 * N" sends signal N so, "fail N" makes the call fail with error number N without running.
 * At the end it writes "exit S" or "signal S". --refuse-noreplace makes each renameat2
 * with RENAME_NOREPLACE fail with EINVAL without running, as a file system that lacks the
 * flag answers. --user runs the program as that user, with no supplementary groups.
 * --from starts the holding earlier, at the first call with a path in FOLDER (the entry's
 * directory as the program is given it), for a program that looks there before it asks
 * for the rename. --paths adds to each step line, after a tab, the call's flags in hex
 * (open and openat: the open flags; renameat2, linkat, unlinkat: theirs; else 0) and each
 * path it names, made absolute from its directory descriptor or the working directory,
 * each after a tab: the names the program makes are read from these.
 * Its own failures: a line "hold_steps: ..." on stderr and status 125. x86-64 only. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef __x86_64__
#error "hold_steps reads x86-64 registers"
#endif

static void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("hold_steps: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  exit(125);
}

/* The calls that look up or change names, or read a directory: each is one step. Paths
 * tells which arguments are paths (bit i: argument i); Dirs, which are the directory
 * descriptors of the path after them; Flags, which argument holds the call's flags (-1:
 * none). */
static const struct {
  long Number;
  const char* Name;
  unsigned Paths, Dirs;
  int Flags;
} kSteps[] = {
    {SYS_open, "open", 1, 0, 1},            {SYS_openat, "openat", 2, 1, 2},
    {SYS_creat, "creat", 1, 0, -1},         {SYS_stat, "stat", 1, 0, -1},
    {SYS_lstat, "lstat", 1, 0, -1},         {SYS_newfstatat, "newfstatat", 2, 1, -1},
    {SYS_statx, "statx", 2, 1, -1},         {SYS_access, "access", 1, 0, -1},
    {SYS_faccessat, "faccessat", 2, 1, -1}, {SYS_faccessat2, "faccessat2", 2, 1, -1},
    {SYS_readlink, "readlink", 1, 0, -1},   {SYS_readlinkat, "readlinkat", 2, 1, -1},
    {SYS_link, "link", 3, 0, -1},           {SYS_linkat, "linkat", 10, 5, 4},
    {SYS_symlink, "symlink", 2, 0, -1},     {SYS_symlinkat, "symlinkat", 4, 2, -1},
    {SYS_rename, "rename", 3, 0, -1},       {SYS_renameat, "renameat", 10, 5, -1},
    {SYS_renameat2, "renameat2", 10, 5, 4}, {SYS_unlink, "unlink", 1, 0, -1},
    {SYS_unlinkat, "unlinkat", 2, 1, 2},    {SYS_rmdir, "rmdir", 1, 0, -1},
    {SYS_mkdir, "mkdir", 1, 0, -1},         {SYS_mkdirat, "mkdirat", 2, 1, -1},
    {SYS_mknod, "mknod", 1, 0, -1},         {SYS_mknodat, "mknodat", 2, 1, -1},
    {SYS_chmod, "chmod", 1, 0, -1},         {SYS_fchmodat, "fchmodat", 2, 1, -1},
    {SYS_chown, "chown", 1, 0, -1},         {SYS_lchown, "lchown", 1, 0, -1},
    {SYS_fchownat, "fchownat", 2, 1, -1},   {SYS_utimensat, "utimensat", 2, 1, -1},
    {SYS_getdents64, "getdents64", 0, 0, -1}, {SYS_chdir, "chdir", 1, 0, -1},
    {SYS_fchdir, "fchdir", 0, 0, -1},
};

/* fstat and ioctl count only on a directory: those look at the entry's directory, while
 * on the terminal or a pipe they only ready the output. */
static int IsDirectoryFd(pid_t pid, long fd) {
  char path[64];
  struct stat st;
  snprintf(path, sizeof path, "/proc/%d/fd/%ld", (int)pid, fd);
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static int Step(long number) {
  for (int i = 0; i < (int)(sizeof kSteps / sizeof kSteps[0]); ++i)
    if (kSteps[i].Number == number) return i;
  return -1;
}

static const char* StepName(pid_t pid, const struct user_regs_struct* regs) {
  long number = (long)regs->orig_rax;
  int i = Step(number);
  if (i >= 0) return kSteps[i].Name;
  if (number == SYS_fstat && IsDirectoryFd(pid, (long)regs->rdi)) return "fstat";
  if (number == SYS_ioctl && regs->rsi == FS_IOC_GETFLAGS) return "ioctl FS_IOC_GETFLAGS";
  return NULL;
}

static unsigned long long Argument(const struct user_regs_struct* regs, int a) {
  const unsigned long long args[] = {regs->rdi, regs->rsi, regs->rdx, regs->r10, regs->r8};
  return args[a];
}

/* The text at addr in the program, into path (room for size bytes); false if unreadable. */
static int ReadText(pid_t pid, unsigned long long addr, char* path, size_t size) {
  struct iovec local = {path, size - 1}, remote = {(void*)addr, size - 1};
  ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  if (got <= 0) return 0;
  path[got] = 0;
  return 1;
}

/* Appends to line (room for size bytes) a tab, the call's flags in hex and, each after a
 * tab, every path it names, absolute: a relative one joined to what its directory
 * descriptor, or the working directory, names now. */
static void AddPaths(pid_t pid, const struct user_regs_struct* regs, char* line, size_t size) {
  int i = Step((long)regs->orig_rax);
  size_t at = strlen(line);
  unsigned long long flags = i >= 0 && kSteps[i].Flags >= 0 ? Argument(regs, kSteps[i].Flags) : 0;
  at += (size_t)snprintf(line + at, size - at, "\t%llx", flags);
  for (int a = 0; i >= 0 && a < 5 && at < size; ++a) {
    if (!(kSteps[i].Paths >> a & 1)) continue;
    char path[4096], base[4096] = "", link[64];
    if (!ReadText(pid, Argument(regs, a), path, sizeof path)) continue;
    if (path[0] != '/') {
      long dir = a > 0 && (kSteps[i].Dirs >> (a - 1) & 1) ? (long)(int)Argument(regs, a - 1)
                                                           : (long)AT_FDCWD;
      if (dir == AT_FDCWD)
        snprintf(link, sizeof link, "/proc/%d/cwd", (int)pid);
      else
        snprintf(link, sizeof link, "/proc/%d/fd/%ld", (int)pid, dir);
      ssize_t n = readlink(link, base, sizeof base - 1);
      base[n > 0 ? n : 0] = 0;
    }
    at += (size_t)snprintf(line + at, size - at, "\t%s%s%s", base,
                           base[0] && path[0] ? "/" : "", path);
  }
}

/* Whether a path argument of the call is the folder given (as it is, or with names below
 * it): where the holding starts, if no renameat2 came first. */
static int NamesFolder(pid_t pid, const struct user_regs_struct* regs, const char* folder) {
  int i = Step((long)regs->orig_rax);
  if (folder == NULL || i < 0) return 0;
  size_t n = strlen(folder);
  for (int a = 0; a < 4; ++a) {
    if (!(kSteps[i].Paths >> a & 1)) continue;
    char path[4096];
    if (!ReadText(pid, Argument(regs, a), path, sizeof path)) continue;
    if (strncmp(path, folder, n) == 0 && (path[n] == 0 || path[n] == '/')) return 1;
  }
  return 0;
}

static FILE* gOut;
static FILE* gIn;

static void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(gOut, format, args);
  va_end(args);
  fputc('\n', gOut);
  if (fflush(gOut) != 0) Fail("the controller's pipe: %s", strerror(errno));
}

/* The controller's answer at a held step: the signal it asks to send (0: none); and in
 * *error an error number that the call is to fail with, without running ("fail N"), or 0. */
static int AwaitAnswer(int* error) {
  char line[32];
  int sig = 0;
  *error = 0;
  if (fgets(line, sizeof line, gIn) == NULL) Fail("the controller left without an answer");
  if (strcmp(line, "go\n") == 0) return 0;
  if (strcmp(line, "int\n") == 0) return SIGINT;
  if (sscanf(line, "sig %d", &sig) == 1 && sig > 0 && sig < NSIG) return sig;
  if (sscanf(line, "fail %d", error) == 1 && *error > 0) return 0;
  Fail("unknown answer: %s", line);
  return 0;
}

static void StartChild(char** argv, int user, uid_t uid, gid_t gid, int in, int out) {
  close(in);
  close(out);
  if (user && (setgroups(0, NULL) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
    Fail("cannot become %u:%u: %s", (unsigned)uid, (unsigned)gid, strerror(errno));
  /* The program starts as a shell starts it: every signal at its default and none held,
   * whatever this tracer inherited. A program started with SIGINT already held keeps it
   * held past its rename (it lets in only what it held itself), so the interrupt a test
   * sends would never take effect. */
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, NULL);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) Fail("PTRACE_TRACEME: %s", strerror(errno));
  raise(SIGSTOP);  /* the tracer sets its options before the program runs */
  execvp(argv[0], argv);
  Fail("%s: %s", argv[0], strerror(errno));
}

int main(int argc, char** argv) {
  int refuse = 0, user = 0, paths = 0, at = 1;
  const char* from = NULL;
  unsigned uid = 0, gid = 0;
  for (; at < argc && strncmp(argv[at], "--", 2) == 0 && argv[at][2] != 0; ++at) {
    if (strcmp(argv[at], "--refuse-noreplace") == 0) {
      refuse = 1;
    } else if (strcmp(argv[at], "--paths") == 0) {
      paths = 1;
    } else if (strcmp(argv[at], "--from") == 0 && at + 1 < argc) {
      from = argv[++at];
    } else if (strcmp(argv[at], "--user") == 0 && at + 1 < argc &&
               sscanf(argv[at + 1], "%u:%u", &uid, &gid) == 2) {
      user = 1;
      ++at;
    } else {
      Fail("unknown option %s", argv[at]);
    }
  }
  if (argc - at < 4 || strcmp(argv[at + 2], "--") != 0)
    Fail("usage: hold_steps [--refuse-noreplace] [--user UID:GID] [--from FOLDER] [--paths] "
         "IN_FD OUT_FD -- PROGRAM ARGS...");
  int in = atoi(argv[at]), out = atoi(argv[at + 1]);
  gIn = fdopen(in, "r");
  gOut = fdopen(out, "w");
  if (gIn == NULL || gOut == NULL) Fail("the controller's pipes: %s", strerror(errno));

  pid_t pid = fork();
  if (pid < 0) Fail("fork: %s", strerror(errno));
  if (pid == 0) StartChild(argv + at + 3, user, uid, gid, in, out);
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) Fail("the program did not start");
  /* EXITKILL: should this tracer die, the program goes with it rather than run on free. */
  if (ptrace(PTRACE_SETOPTIONS, pid, NULL,
             (void*)(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC)) != 0)
    Fail("PTRACE_SETOPTIONS: %s", strerror(errno));
  Say("pid %d", (int)pid);

  int holding = 0, refusing = 0;
  unsigned step = 0;
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, NULL, (void*)(long)deliver) != 0)
      Fail("PTRACE_SYSCALL: %s", strerror(errno));
    deliver = 0;
    if (waitpid(pid, &status, 0) != pid) Fail("waitpid: %s", strerror(errno));
    if (WIFEXITED(status)) {
      Say("exit %d", WEXITSTATUS(status));
      return 0;
    }
    if (WIFSIGNALED(status)) {
      Say("signal %d", WTERMSIG(status));
      return 0;
    }
    int sig = WSTOPSIG(status);
    if (sig != (SIGTRAP | 0x80)) {
      /* A signal for the program (not the stop that an exec event makes): pass it on. */
      if (!(sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC)) deliver = sig;
      continue;
    }
    struct __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, (void*)sizeof info, &info) <= 0)
      Fail("PTRACE_GET_SYSCALL_INFO: %s", strerror(errno));
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, NULL, &regs) != 0) Fail("PTRACE_GETREGS: %s", strerror(errno));
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (refusing) {
        regs.rax = (unsigned long long)-(long long)refusing;
        if (ptrace(PTRACE_SETREGS, pid, NULL, &regs) != 0) Fail("PTRACE_SETREGS: %s", strerror(errno));
        refusing = 0;
      }
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    long number = (long)regs.orig_rax;
    if (number == SYS_renameat2 || NamesFolder(pid, &regs, from)) holding = 1;
    const char* name = holding ? StepName(pid, &regs) : NULL;
    if (name != NULL) {
      char line[3 * 4096 + 128];
      snprintf(line, sizeof line, "step %u %s", ++step, name);
      if (paths) AddPaths(pid, &regs, line, sizeof line);
      Say("%s", line);
      int send = AwaitAnswer(&refusing);
      if (send != 0 && kill(pid, send) != 0) Fail("kill: %s", strerror(errno));
    }
    if (refuse && number == SYS_renameat2 && (regs.r8 & RENAME_NOREPLACE)) refusing = EINVAL;
    if (refusing) {
      regs.orig_rax = (unsigned long long)-1;  /* the call is skipped; its return set above */
      if (ptrace(PTRACE_SETREGS, pid, NULL, &regs) != 0) Fail("PTRACE_SETREGS: %s", strerror(errno));
    }
  }
}
