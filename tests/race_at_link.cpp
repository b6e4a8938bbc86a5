// Loaded with LD_PRELOAD into a dynamic renstamp, ahead of any other stand-in: plays
// another program at work on the old name at the fallback's link, at the same point every
// time, as RENSTAMP_AT_LINK says:
//   replace        right after the link is made, a new file is saved under the old name
//                  as an editor saves one: written beside it, then renamed over it
//   replace-first  the same, right before the link is made
//   keep-old-name  removing the old name fails with EIO, as a network file system may
//                  answer; removing any other name goes through
// The link, the save and the removals go to the kernel by system call. Where the other
// program cannot do its part, the process aborts: the test must not pass without it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

char gOldName[4096];  // the name the link was made from

bool Acting(const char* part) {
  const char* mode = getenv("RENSTAMP_AT_LINK");
  return mode != nullptr && strcmp(mode, part) == 0;
}

// Saves a new file under `name` in `dir`, replacing what has that name.
void SaveOver(int dir, const char* name) {
  char temporary[sizeof gOldName + 8];
  if (snprintf(temporary, sizeof temporary, "%s.saving", name) >= int(sizeof temporary)) abort();
  int fd = int(syscall(SYS_openat, dir, temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (fd < 0) abort();
  const char text[] = "saved by another program";
  if (write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1)) abort();
  close(fd);
  if (syscall(SYS_renameat2, dir, temporary, dir, name, 0) != 0) abort();
}

}  // namespace

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (snprintf(gOldName, sizeof gOldName, "%s", from) >= static_cast<int>(sizeof gOldName)) abort();
  if (Acting("replace-first")) SaveOver(fromDir, from);
  int done = static_cast<int>(syscall(SYS_linkat, fromDir, from, toDir, to, flags));
  int error = errno;
  if (done == 0 && Acting("replace")) SaveOver(fromDir, from);
  errno = error;
  return done;
}

extern "C" int unlink(const char* path) {
  if (Acting("keep-old-name") && strcmp(path, gOldName) == 0) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
