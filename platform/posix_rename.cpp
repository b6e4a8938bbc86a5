#include "platform/posix_rename.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

RenameResult Result(unsigned error) {
  RenameResult result = {};
  result.Error = error;
  return result;
}

unsigned LastError() { return static_cast<unsigned>(errno); }

// A path in the entry's directory: that directory as the path to the entry names it
// (everything up to its last slash, at most the longest path a file argument may be),
// and a name of the program's own there.
struct NearPath {
  char Bytes[kLongestPath + sizeof(RenameResult::Aside) + 2];
  unsigned DirLen;  // the directory, its last slash included; 0 for the working directory
};

// False for a path longer than the longest path, which is never taken whole.
bool InDirectoryOf(const char* path, NearPath& near) {
  size_t n = strlen(path);
  if (n > kLongestPath) return false;
  while (n > 1 && path[n - 1] == '/') --n;  // a directory named with slashes after it
  while (n > 0 && path[n - 1] != '/') --n;
  near.DirLen = static_cast<unsigned>(n);
  memcpy(near.Bytes, path, n);
  near.Bytes[n] = 0;
  return true;
}

// The directory itself, for asking about it: "." for the working directory.
const char* DirectoryPath(NearPath& near) {
  if (near.DirLen == 0) return ".";
  near.Bytes[near.DirLen] = 0;
  return near.Bytes;
}

bool Describe(const char* path, struct statx& sx) {
  return statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW,
               STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO, &sx) == 0;
}

bool SameEntry(const struct statx& a, const struct statx& b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor &&
         a.stx_ino == b.stx_ino;
}

// Append-only or immutable: no name in it or of it can be removed. False where the file
// system does not tell.
bool KeepsItsNames(const struct statx& sx) {
  return (sx.stx_attributes & sx.stx_attributes_mask &
          (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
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

// EPERM where the system would refuse to take the old name away once the new one is
// made, as far as can be seen beforehand: another user's entry in a sticky directory,
// any entry of an append-only or immutable directory, an append-only or immutable entry.
// 0 when nothing is seen to stand in the way.
unsigned OldNameCannotGo(NearPath& near, const struct statx& entry) {
  struct statx dir;
  if (statx(AT_FDCWD, DirectoryPath(near), 0, STATX_MODE | STATX_UID, &dir) != 0)
    return 0;  // the first step will say
  if (dir.stx_mode & S_ISVTX) {
    uid_t me = geteuid();
    if (me != entry.stx_uid && me != dir.stx_uid && !MayRemoveOthersEntries()) return EPERM;
  }
  if (KeepsItsNames(dir) || KeepsItsNames(entry)) return EPERM;
  return 0;
}

// Makes an empty file under a name that nothing else has in the entry's directory, to be
// renamed over: created exclusively, so what a rename over it replaces is always ours.
// Its name goes into result.Aside. The name's tail is drawn from the clock and the
// stack's place; a name that exists already is passed over for another.
bool MakePrivateName(NearPath& near, RenameResult& result, unsigned& error) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t draw = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                  static_cast<uint64_t>(now.tv_sec) ^ reinterpret_cast<uintptr_t>(&now);
  for (unsigned attempt = 0; attempt < 8; ++attempt, draw = draw * 6364136223846793005u + 1) {
    snprintf(result.Aside, sizeof result.Aside, ".renstamp-%016llx",
             static_cast<unsigned long long>(draw));
    snprintf(near.Bytes + near.DirLen, sizeof near.Bytes - near.DirLen, "%s", result.Aside);
    if (mknodat(AT_FDCWD, near.Bytes, S_IFREG | 0600, 0) == 0) return true;
    if (errno != EEXIST) break;
  }
  error = LastError();
  return false;
}

// Takes the link under the new name back after a failed step, while the old name still
// holds the linked file; where another program saved over the old name meanwhile, the
// new name is the entry's only one, and stays. The result says which, and if the entry is
// left with both names.
RenameResult UndoLink(RenameResult result, const char* from, const char* to) {
  struct statx old, linked;
  if (Describe(from, old) && Describe(to, linked) && SameEntry(old, linked)) {
    if (unlink(to) != 0) result.BothNames = true;
  } else {
    result.Renamed = true;
  }
  return result;
}

RenameResult RenameDirectory(const char* from, const char* to) {
  // The placeholder: an entry under the new name now is another program's, and stays.
  if (mkdir(to, 0700) != 0) return Result(LastError());
  if (rename(from, to) == 0) return Result(0);
  RenameResult result = Result(LastError());
  // rmdir removes it only while it is empty: one that another program filled stays.
  if (rmdir(to) != 0 && errno != ENOENT) result.Placeholder = true;
  return result;
}

}  // namespace

bool NoReplaceUnsupported(unsigned error) {
  // ENOSYS: a kernel without renameat2. The kernel's own EINVAL, for a directory moved
  // below itself, takes two directories; the new name always goes into the old one's
  // directory, so EINVAL can only be the file system's answer to the flag.
  return error == ENOSYS || error == EINVAL;
}

RenameResult RenameNoReplaceFallback(const char* from, const char* to) {
  NearPath near;
  if (!InDirectoryOf(from, near)) return Result(ENAMETOOLONG);
  struct statx entry;
  // A file that another program saves over the old name as it is linked is gone by then,
  // and the link fails with ENOENT: the old name then holds that program's file, and it
  // is the one to rename, as a single rename would. Three saves in a row are an error.
  for (unsigned attempt = 0;; ++attempt) {
    if (!Describe(from, entry)) return Result(LastError());
    if (unsigned refusal = OldNameCannotGo(near, entry)) return Result(refusal);
    if (S_ISDIR(entry.stx_mode)) return RenameDirectory(from, to);
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
    if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == 0) break;
    if (errno != ENOENT || attempt == 2) return Result(LastError());
  }
  RenameResult result = Result(0);
  unsigned error = 0;
  if (!MakePrivateName(near, result, error)) return UndoLink(Result(error), from, to);
  const char* aside = near.Bytes;

  // One atomic step takes whatever the old name holds by now to the private name.
  if (rename(from, aside) != 0) {
    error = LastError();
    // ENOENT: another program took the old name away after the link; the entry is left
    // with the new name alone, which stays.
    bool vanished = error == ENOENT;
    result.Error = vanished ? 0 : error;
    if (unlink(aside) != 0) {
      if (vanished) result.Error = LastError();
      result.Left = AsideEmptyFile;
    }
    if (!vanished) return UndoLink(result, from, to);
    result.Renamed = result.Error != 0;
    return result;
  }
  result.Renamed = true;  // from here on the entry has its new name, whatever fails
  struct statx moved, linked;
  if (!Describe(aside, moved)) {
    result.Error = LastError();
    result.Left = AsideOldName;
    return result;
  }
  // The linked file: its old name was saved over before the link, if it is not the entry
  // that was looked at first. Either way its rename is complete once this name goes.
  if (SameEntry(moved, entry) || (Describe(to, linked) && SameEntry(moved, linked))) {
    if (unlink(aside) == 0) return Result(0);
    result.Error = LastError();
    result.Left = AsideEntry;
    return result;
  }
  // Another program saved a file under the old name after the link: it goes back there,
  // as if the rename had come first, unless the old name was taken again meanwhile.
  result.Left = AsideOtherFile;
  if (linkat(AT_FDCWD, aside, AT_FDCWD, from, 0) != 0 || unlink(aside) != 0) {
    result.Error = LastError();
    return result;
  }
  return Result(0);
}
