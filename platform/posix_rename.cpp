#include "platform/posix_rename.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The entry's directory, opened once (or the working directory, already open), so that
// every step works on the same directory however its path changes meanwhile; the two
// names in it; what the steps saw and made.
struct Road {
  int Dir;
  char Old[kLongestPath + 1];  // the entry's name, without the slashes a path may end in
  const char* New;
  bool OldNamedAsDirectory;   // the path ended in a slash
  struct statx Entry;         // what the old name held when the road began
  int Held;                   // a descriptor of the empty entry made under the new name
  bool Made;                  // that entry was made, and seen
  struct statx Placeholder;   // as seen right after it was made
};

const unsigned kLook = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME;

unsigned LastError() { return static_cast<unsigned>(errno); }

// What `name` in the directory is now; false, with errno, when it cannot be seen.
bool Look(const Road& r, const char* name, struct statx& sx) {
  return statx(r.Dir, name, AT_SYMLINK_NOFOLLOW, kLook, &sx) == 0;
}

// The same entry: the same device and inode, and the same kind and time of birth where
// the file system tells it, since a removed entry's inode number may be given to the next
// one made.
bool SameEntry(const struct statx& a, const struct statx& b) {
  bool born = (a.stx_mask & b.stx_mask & STATX_BTIME) != 0;
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor &&
         a.stx_ino == b.stx_ino && (a.stx_mode & S_IFMT) == (b.stx_mode & S_IFMT) &&
         (!born || (a.stx_btime.tv_sec == b.stx_btime.tv_sec &&
                    a.stx_btime.tv_nsec == b.stx_btime.tv_nsec));
}

// Whether the new name is still the empty entry made there. A directory's emptiness is
// left to the rename, which never replaces a directory that holds anything.
bool PlaceholderStands(const Road& r) {
  struct statx now;
  return Look(r, r.New, now) && SameEntry(now, r.Placeholder) &&
         (S_ISDIR(now.stx_mode) || now.stx_size == 0);
}

// Removes the empty entry made under the new name, only while it is still that; a
// directory only while empty, as rmdir refuses any other. Whether it is gone by this.
bool RemovePlaceholder(const Road& r) {
  if (!PlaceholderStands(r)) return false;
  return unlinkat(r.Dir, r.New, S_ISDIR(r.Placeholder.stx_mode) ? AT_REMOVEDIR : 0) == 0;
}

// Whether the directory `name` holds nothing but . and .., as read now. Only a failure's
// line needs this: the call goes to the kernel as it is, so that no plain rename pays the
// loader for one more name to bind.
bool DirectoryIsEmpty(const Road& r, const char* name) {
  int fd = openat(r.Dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char entries[1024];
  bool empty = true;
  ssize_t n;
  while (empty && (n = syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const struct dirent64* e = reinterpret_cast<const struct dirent64*>(entries + at);
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
      at += e->d_reclen;
    }
  }
  close(fd);
  return empty;
}

NameContent WhatIsAt(const Road& r, const char* name) {
  struct statx now;
  if (!Look(r, name, now)) return errno == ENOENT ? ContentNothing : ContentOtherEntry;
  if (SameEntry(now, r.Entry)) return ContentEntry;
  if (!r.Made || !SameEntry(now, r.Placeholder)) return ContentOtherEntry;
  if (S_ISDIR(now.stx_mode))
    return DirectoryIsEmpty(r, name) ? ContentOurEmptyDirectory : ContentOurFilledDirectory;
  return now.stx_size == 0 ? ContentOurEmptyFile : ContentOtherEntry;
}

RenameResult Renamed() { return RenameResult{}; }

RenameResult Failed(unsigned error) {
  RenameResult result = {};
  result.Error = error;
  return result;
}

// A failure once the new name was made: the names as looked at now, told unless they are
// as the road found them.
RenameResult FailedHere(const Road& r, unsigned error, RenameClash clash) {
  RenameResult result = Failed(error);
  result.Clash = clash;
  result.Old = WhatIsAt(r, r.Old);
  result.New = WhatIsAt(r, r.New);
  result.NamesChanged = result.Old != ContentEntry || result.New != ContentNothing;
  return result;
}

// Append-only or immutable: no name in it or of it can be removed, so an empty entry made
// there could not go again. False where the file system does not tell.
bool KeepsItsNames(const struct statx& sx) {
  return (sx.stx_attributes & sx.stx_attributes_mask &
          (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
}

// Makes the new name exclusively, as an empty entry of the entry's kind, and sees it as
// made through a descriptor of its own, kept open until the road ends: a file's from the
// create itself, a directory's from an open right after it is made. While that is open,
// no entry made after it can be given its inode number and be taken for it.
bool MakePlaceholder(Road& r) {
  if (S_ISDIR(r.Entry.stx_mode)) {
    if (mkdirat(r.Dir, r.New, 0700) != 0) return false;
    r.Held = openat(r.Dir, r.New, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    r.Held = openat(r.Dir, r.New, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (r.Held < 0) return false;
  }
  r.Made = r.Held >= 0 && statx(r.Held, "", AT_EMPTY_PATH, kLook, &r.Placeholder) == 0;
  return true;
}

// The road, in the directory as opened once.
RenameResult RenameInDirectory(Road& r) {
  if (!Look(r, r.Old, r.Entry)) return Failed(LastError());
  if (r.OldNamedAsDirectory && !S_ISDIR(r.Entry.stx_mode)) return Failed(ENOTDIR);
  struct statx dir;
  if (statx(r.Dir, "", AT_EMPTY_PATH, kLook, &dir) == 0 && KeepsItsNames(dir))
    return Failed(EPERM);
  if (KeepsItsNames(r.Entry)) return Failed(EPERM);

  // A new name already taken ends the road here, with the names as they were (EEXIST).
  if (!MakePlaceholder(r)) return Failed(LastError());
  if (!r.Made || !PlaceholderStands(r)) return FailedHere(r, 0, NewNameChanged);

  // Whatever the old name holds now goes, over the empty entry and nothing else.
  if (renameat(r.Dir, r.Old, r.Dir, r.New) == 0) return Renamed();
  unsigned error = LastError();

  // Some file systems never let a rename replace an entry of the kind made (fusefat, for
  // a directory, says EPERM) though the entry itself may move: there a plain rename can
  // replace no other program's entry either. A directory goes so only while empty:
  // fusefat's own rename of a directory that holds anything leaves it empty, and what it
  // held is lost.
  bool plain = error == EPERM && (!S_ISDIR(r.Entry.stx_mode) || DirectoryIsEmpty(r, r.Old));
  if (RemovePlaceholder(r) && plain) {
    if (renameat(r.Dir, r.Old, r.Dir, r.New) == 0) return Renamed();
    error = LastError();
  }
  return FailedHere(r, error, NoClash);
}

// The entry's directory as the path names it (empty for the working directory), and its
// name there; false when the new name is not in the same directory (the caller always
// puts it there) or no name is left.
bool Locate(const char* from, const char* to, Road& r, char* dir) {
  size_t end = strlen(from);
  size_t full = end;
  while (end > 1 && from[end - 1] == '/') --end;  // a directory named with slashes after it
  size_t start = end;
  while (start > 0 && from[start - 1] != '/') --start;
  if (start == end) return false;
  for (size_t i = 0; i < start; ++i)
    if (from[i] != to[i]) return false;
  r.New = to + start;
  if (*r.New == 0) return false;
  for (const char* c = r.New; *c != 0; ++c)
    if (*c == '/') return false;
  memcpy(r.Old, from + start, end - start);
  r.Old[end - start] = 0;
  r.OldNamedAsDirectory = full > end;
  memcpy(dir, from, start);
  dir[start] = 0;
  return strcmp(r.Old, ".") != 0 && strcmp(r.Old, "..") != 0;
}

}  // namespace

bool NoReplaceUnsupported(unsigned error) {
  // ENOSYS: a kernel without renameat2. The kernel's own EINVAL, for a directory moved
  // below itself, takes two directories; the new name always goes into the old one's
  // directory, so EINVAL can only be the file system's answer to the flag.
  return error == ENOSYS || error == EINVAL;
}

RenameResult RenameNoReplaceFallback(const char* from, const char* to, unsigned refusal) {
  Road r = {};
  r.Held = -1;
  char dir[kLongestPath + 2];
  if (strlen(from) > kLongestPath) return Failed(ENAMETOOLONG);
  if (!Locate(from, to, r, dir)) return Failed(refusal);
  r.Dir = *dir == 0 ? AT_FDCWD : openat(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (r.Dir < 0 && r.Dir != AT_FDCWD) return Failed(LastError());
  RenameResult result = RenameInDirectory(r);
  if (r.Held >= 0) close(r.Held);
  if (r.Dir != AT_FDCWD) close(r.Dir);
  return result;
}
