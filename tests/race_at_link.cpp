// Loaded with LD_PRELOAD into renstamp, ahead of any other stand-in: plays another
// program at work on the names of a rename in steps, at the same point every time, as
// RENSTAMP_AT_LINK says. For a file (the old name is linked under the new one, then moved
// aside by a rename):
//   replace-first  right before the link is made, a new file is saved under the old name
//                  as an editor saves one: written beside it, then renamed over it
//   replace        the same, right after the link is made
//   replace-twice  the same right after the link, and again right after the move aside
//   after-move     the same, right after the old name is moved aside
//   remove-old     right after the link is made, the old name is removed
//   keep-old-name  moving the old name aside fails with EIO, as a network file system may
//                  answer; every other rename goes through
//   replace-keep   the same, after a save right after the link
// For a directory (renamed over an empty directory made under the new name):
//   dir-taken      right before that directory is made, another one is made there
//   dir-removed    right after it is made, it is removed
//   dir-filled     right after it is made, a file is made inside it
// The steps go to the kernel by system call. Where the other program cannot do its part,
// the process aborts: the test must not pass without it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

char gOldName[4096];  // the name the link was made from
int gSaves;           // how many files the other program saved so far

bool Acting(const char* part) {
  const char* mode = getenv("RENSTAMP_AT_LINK");
  return mode != nullptr && strcmp(mode, part) == 0;
}

void Must(bool done) {
  if (!done) abort();
}

// Saves a new file under `name`, replacing what has that name. Each save has its own
// text: "saved by another program", then "saved again by another program".
void SaveOver(const char* name) {
  char temporary[sizeof gOldName + 8];
  Must(snprintf(temporary, sizeof temporary, "%s.saving", name) < int(sizeof temporary));
  int fd = int(syscall(SYS_openat, AT_FDCWD, temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  Must(fd >= 0);
  const char* text = gSaves++ == 0 ? "saved by another program" : "saved again by another program";
  Must(write(fd, text, strlen(text)) == static_cast<ssize_t>(strlen(text)));
  close(fd);
  Must(syscall(SYS_renameat2, AT_FDCWD, temporary, AT_FDCWD, name, 0) == 0);
}

}  // namespace

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  bool first = gOldName[0] == 0;  // the link under the new name, not one putting a file back
  if (first) Must(snprintf(gOldName, sizeof gOldName, "%s", from) < int(sizeof gOldName));
  if (first && Acting("replace-first")) SaveOver(from);
  int done = static_cast<int>(syscall(SYS_linkat, fromDir, from, toDir, to, flags));
  int error = errno;
  if (first && done == 0) {
    if (Acting("replace") || Acting("replace-twice") || Acting("replace-keep")) SaveOver(from);
    if (Acting("remove-old")) Must(syscall(SYS_unlinkat, AT_FDCWD, from, 0) == 0);
  }
  errno = error;
  return done;
}

extern "C" int rename(const char* from, const char* to) {
  bool movingAside = gOldName[0] != 0 && strcmp(from, gOldName) == 0;
  if (movingAside && (Acting("keep-old-name") || Acting("replace-keep"))) {
    errno = EIO;
    return -1;
  }
  int done = static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
  int error = errno;
  if (movingAside && done == 0 && (Acting("after-move") || Acting("replace-twice")))
    SaveOver(from);
  errno = error;
  return done;
}

extern "C" int mkdir(const char* path, mode_t mode) {
  if (Acting("dir-taken")) Must(syscall(SYS_mkdirat, AT_FDCWD, path, 0755) == 0);
  int done = static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
  int error = errno;
  if (done == 0 && Acting("dir-removed")) Must(syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR) == 0);
  if (done == 0 && Acting("dir-filled")) {
    char inside[sizeof gOldName + 16];
    Must(snprintf(inside, sizeof inside, "%s/inside", path) < int(sizeof inside));
    int fd = int(syscall(SYS_openat, AT_FDCWD, inside, O_WRONLY | O_CREAT | O_EXCL, 0644));
    Must(fd >= 0);
    close(fd);
  }
  errno = error;
  return done;
}
