// Loaded with LD_PRELOAD into renstamp: renameat2 answers EINVAL to RENAME_NOREPLACE, as
// a file system without that flag does, or ENOSYS, as a kernel without renameat2 does,
// where RENSTAMP_REFUSE_WITH is ENOSYS; so the tests can drive the fallback. Each refusal,
// and each link or plain rename that follows, is noted as a line in the file
// RENSTAMP_REFUSAL_LOG names.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void Note(const char* line) {
  const char* log = getenv("RENSTAMP_REFUSAL_LOG");
  if (log == nullptr) return;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    (void)!write(fd, line, strlen(line));
    close(fd);
  }
}

}  // namespace

extern "C" int renameat2(int, const char*, int, const char*, unsigned int flags) {
  Note("refused\n");
  const char* with = getenv("RENSTAMP_REFUSE_WITH");
  bool noKernelCall = with != nullptr && strcmp(with, "ENOSYS") == 0;
  errno = (flags & RENAME_NOREPLACE) && !noKernelCall ? EINVAL : ENOSYS;
  return -1;
}

// The fallback's own calls, passed on to the kernel.
extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  Note("link\n");
  return static_cast<int>(syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

extern "C" int rename(const char* from, const char* to) {
  Note("rename\n");
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
