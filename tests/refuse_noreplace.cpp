// Loaded with LD_PRELOAD into a dynamic renstamp: renameat2 answers EINVAL to
// RENAME_NOREPLACE, as a file system without that flag does, so the tests can drive the
// link-and-unlink fallback. Each refusal is noted in the file RENSTAMP_REFUSAL_LOG names.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int renameat2(int, const char*, int, const char*, unsigned int flags) {
  const char* log = getenv("RENSTAMP_REFUSAL_LOG");
  if (log != nullptr) {
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      (void)!write(fd, "refused\n", 8);
      close(fd);
    }
  }
  errno = (flags & RENAME_NOREPLACE) ? EINVAL : ENOSYS;
  return -1;
}
