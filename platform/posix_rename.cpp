#include "platform/posix_rename.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct PathBuffer {
  char Bytes[1024];
};

// The directory holding the last component of `path`, as the kernel resolves it: the
// path less that component and the slashes around it; "." when nothing is left. False
// when it does not fit.
bool ParentOf(const char* path, PathBuffer& parent) {
  size_t n = strlen(path);
  while (n > 1 && path[n - 1] == '/') --n;
  while (n > 0 && path[n - 1] != '/') --n;
  while (n > 1 && path[n - 1] == '/') --n;
  if (n >= sizeof parent.Bytes) return false;
  memcpy(parent.Bytes, path, n);
  if (n == 0) parent.Bytes[n++] = '.';
  parent.Bytes[n] = 0;
  return true;
}

RenameResult Result(unsigned error) {
  RenameResult result = {error, false};
  return result;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The old name could not be removed (error): the new name goes again, or the result says
// that the entry now has both.
RenameResult UndoLink(unsigned error, const char* to) {
  RenameResult result = Result(error);
  result.BothNames = unlink(to) != 0;
  return result;
}

// The kernel's struct statx up to the attribute mask; its size is fixed at 256 bytes.
struct StatxBuffer {
  uint32_t Mask, BlockSize;
  uint64_t Attributes;
  uint32_t Links, Uid, Gid;
  uint16_t Mode, Spare;
  uint64_t Inode, Size, Blocks, AttributesMask;
  unsigned char Rest[256 - 64];
};
static_assert(sizeof(StatxBuffer) == 256, "the kernel's struct statx is 256 bytes");
const uint64_t kStatxImmutable = 0x10;
const uint64_t kStatxAppend = 0x20;

// An append-only or immutable entry: no name in it or of it can be removed. False also
// where the file system does not tell. `flags` are statx's AT_ flags.
bool KeepsItsNames(const char* path, int flags) {
  StatxBuffer sx;
  if (syscall(SYS_statx, AT_FDCWD, path, flags, 0, &sx) != 0) return false;
  return (sx.Attributes & sx.AttributesMask & (kStatxImmutable | kStatxAppend)) != 0;
}

// CAP_FOWNER, which lets a process remove other users' entries from a sticky directory.
bool MayRemoveOthersEntries() {
  struct {
    uint32_t Version;
    int Pid;
  } header = {0x20080522, 0};  // _LINUX_CAPABILITY_VERSION_3, this process
  struct {
    uint32_t Effective, Permitted, Inheritable;
  } sets[2];
  const unsigned kCapFowner = 3;
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  return (sets[0].Effective >> kCapFowner) & 1u;
}

// EPERM where the system would refuse to remove the old name once the new one is linked,
// as far as can be seen beforehand: another user's entry in a sticky directory, any entry
// of an append-only or immutable directory, an append-only or immutable entry. 0 when
// nothing is seen to stand in the way.
unsigned OldNameCannotGo(const char* from, const struct stat& entry) {
  PathBuffer parent;
  struct stat dir;
  if (!ParentOf(from, parent) || stat(parent.Bytes, &dir) != 0) return 0;  // the link will say
  uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) && me != entry.st_uid && me != dir.st_uid && !MayRemoveOthersEntries())
    return EPERM;
  if (KeepsItsNames(parent.Bytes, 0) || KeepsItsNames(from, AT_SYMLINK_NOFOLLOW)) return EPERM;
  return 0;
}

}  // namespace

bool NoReplaceUnsupported(unsigned error) {
  // ENOSYS: a kernel without renameat2. The kernel's own EINVAL, for a directory moved
  // below itself, takes two directories; the new name always goes into the old one's
  // directory, so EINVAL can only be the file system's answer to the flag.
  return error == ENOSYS || error == EINVAL;
}

RenameResult RenameNoReplaceFallback(const char* from, const char* to) {
  struct stat st;
  if (lstat(from, &st) != 0) return Result(static_cast<unsigned>(errno));
  if (S_ISDIR(st.st_mode)) {
    if (lstat(to, &st) == 0) return Result(EEXIST);
    if (errno != ENOENT) return Result(static_cast<unsigned>(errno));
    return Result(rename(from, to) == 0 ? 0 : static_cast<unsigned>(errno));
  }
  if (unsigned refusal = OldNameCannotGo(from, st)) return Result(refusal);
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
  if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) != 0) return Result(static_cast<unsigned>(errno));
  // The old name goes only while it names the entry that the new name now does, looked at
  // right before the removal. Another program may have saved a file under it (an editor
  // renaming its temporary file over it): after the link, that file keeps the old name, as
  // if the rename had come first; before the link, the link took that file, whose rename
  // then completes. A name that vanished meanwhile leaves nothing to remove.
  struct stat now, linked;
  if (lstat(from, &now) != 0) {
    if (errno == ENOENT) return Result(0);
    return UndoLink(static_cast<unsigned>(errno), to);
  }
  if (!SameEntry(now, st) && !(lstat(to, &linked) == 0 && SameEntry(now, linked))) return Result(0);
  if (unlink(from) != 0) return UndoLink(static_cast<unsigned>(errno), to);
  return Result(0);
}
