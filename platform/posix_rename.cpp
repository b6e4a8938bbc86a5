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

// Only a rename that the file system refuses RENAME_NOREPLACE takes these steps. Each of
// their calls goes to the kernel as it is, one wrapper per call, so that no plain rename
// pays the loader for these names at start. Each gives -1 with errno as the C library does.
int StatxAt(int dir, const char* name, int flags, unsigned mask, struct statx* sx) {
  return static_cast<int>(syscall(SYS_statx, dir, name, flags, mask, sx));
}
int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  return static_cast<int>(syscall(SYS_openat, dir, name, flags, mode));
}
int MknodAt(int dir, const char* name, mode_t mode) {
  return static_cast<int>(syscall(SYS_mknodat, dir, name, mode, 0));
}
int MkdirAt(int dir, const char* name, mode_t mode) {
  return static_cast<int>(syscall(SYS_mkdirat, dir, name, mode));
}
int UnlinkAt(int dir, const char* name, int flags) {
  return static_cast<int>(syscall(SYS_unlinkat, dir, name, flags));
}
int RenameAt(int dir, const char* from, const char* to) {
  return static_cast<int>(syscall(SYS_renameat, dir, from, dir, to));
}
void Close(int fd) { syscall(SYS_close, fd); }

// The rename in steps: the entry's directory, opened once (or the working directory,
// already open), so that every step works on the same directory however its path changes
// meanwhile; the two names in it; what the steps saw.
struct RenameSteps {
  int Dir;
  char Old[kLongestPath + 1];  // the entry's name, without the slashes a path may end in
  const char* New;
  bool OldNamedAsDirectory;    // the path ended in a slash
  struct statx Entry;          // what the old name held when the steps began
  bool PlaceholderMade;        // this program made the empty entry under the new name
  bool PlaceholderSeen;        // and saw it right after: Placeholder holds that look
  struct statx Placeholder;
};

const unsigned kLook = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                       STATX_CTIME | STATX_BTIME;

// How many times an empty entry that another program removed is made again.
const int kPlaceholderMakes = 3;

unsigned LastError() { return static_cast<unsigned>(errno); }

// What `name` in the directory is now; false, with errno, when it cannot be seen. A
// deciding look asks the file system itself rather than the kernel's or a mount's cache.
bool Look(const RenameSteps& s, const char* name, struct statx& sx) {
  return StatxAt(s.Dir, name, AT_SYMLINK_NOFOLLOW, kLook, &sx) == 0;
}
bool LookFresh(const RenameSteps& s, const char* name, struct statx& sx) {
  return StatxAt(s.Dir, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, kLook, &sx) == 0;
}

bool SameTime(const struct statx_timestamp& a, const struct statx_timestamp& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same entry: the same device and inode, and the same kind and time of birth where
// the file system tells it, since a removed entry's inode number may be given to the next
// one made.
bool SameEntry(const struct statx& a, const struct statx& b) {
  bool born = (a.stx_mask & b.stx_mask & STATX_BTIME) != 0;
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor &&
         a.stx_ino == b.stx_ino && (a.stx_mode & S_IFMT) == (b.stx_mode & S_IFMT) &&
         (!born || SameTime(a.stx_btime, b.stx_btime));
}

// Whether a look shows the empty entry made, untouched: an empty directory, or an empty
// file under this one name. This program never changes it, so a change time other than
// the one its look before the rename saw means another program did (wrote, linked,
// renamed or replaced it), whatever inode number the file system gives.
bool OfKindMade(const RenameSteps& s, const struct statx& now) {
  return S_ISDIR(s.Entry.stx_mode) ? S_ISDIR(now.stx_mode) : S_ISREG(now.stx_mode);
}
bool IsPlaceholder(const RenameSteps& s, const struct statx& now) {
  return s.PlaceholderSeen && SameEntry(now, s.Placeholder) && OfKindMade(s, now) &&
         (S_ISDIR(now.stx_mode) || (now.stx_size == 0 && now.stx_nlink == 1)) &&
         SameTime(now.stx_ctime, s.Placeholder.stx_ctime);
}

enum Emptiness { KnownEmpty, KnownFilled, NotRead };

// Whether the directory `name` holds nothing but . and .., as read now; a read that fails
// tells nothing.
Emptiness ReadEmptiness(const RenameSteps& s, const char* name) {
  int fd = OpenAt(s.Dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return NotRead;
  alignas(8) char entries[1024];
  Emptiness found = KnownEmpty;
  long n;
  while (found == KnownEmpty && (n = syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0) {
    for (long at = 0; at < n;) {
      const struct dirent64* e = reinterpret_cast<const struct dirent64*>(entries + at);
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) found = KnownFilled;
      at += e->d_reclen;
    }
  }
  if (n < 0) found = NotRead;
  Close(fd);
  return found;
}

// Removes the empty entry made under the new name, only while a fresh look shows it still
// that; a directory only while empty, as rmdir refuses any other. One made but not seen
// (its first look failed) is looked at under its name first. Whether it is gone.
bool RemovePlaceholder(RenameSteps& s) {
  if (!s.PlaceholderMade) return false;
  if (!s.PlaceholderSeen) s.PlaceholderSeen = Look(s, s.New, s.Placeholder);
  struct statx now;
  if (!LookFresh(s, s.New, now) || !IsPlaceholder(s, now)) return false;
  return UnlinkAt(s.Dir, s.New, S_ISDIR(now.stx_mode) ? AT_REMOVEDIR : 0) == 0;
}

NameContent WhatIsAt(const RenameSteps& s, const char* name) {
  struct statx now;
  bool ours = name == s.New && s.PlaceholderMade;
  if (!Look(s, name, now)) {
    if (errno == ENOENT) return ContentNothing;
    return ours ? ContentOurUnseenEntry : ContentUnseenEntry;
  }
  if (SameEntry(now, s.Entry)) return ContentEntry;
  if (ours && !s.PlaceholderSeen) return ContentOurUnseenEntry;
  if (!ours || !SameEntry(now, s.Placeholder) || !OfKindMade(s, now)) return ContentOtherEntry;
  if (S_ISDIR(now.stx_mode)) {
    Emptiness e = ReadEmptiness(s, name);
    return e == KnownEmpty ? ContentOurEmptyDirectory
           : e == KnownFilled ? ContentOurFilledDirectory : ContentOurUnseenEntry;
  }
  return IsPlaceholder(s, now) ? ContentOurEmptyFile : ContentOtherEntry;
}

RenameResult Renamed() { return RenameResult{}; }

RenameResult Failed(unsigned error) {
  RenameResult result = {};
  result.Error = error;
  return result;
}

// A failure once the new name was made: the names as looked at now, told unless they are
// as the steps found them.
RenameResult FailedTellingNames(const RenameSteps& s, unsigned error, RenameClash clash) {
  RenameResult result = Failed(error);
  result.Clash = clash;
  result.Old = WhatIsAt(s, s.Old);
  result.New = WhatIsAt(s, s.New);
  result.NamesChanged = result.Old != ContentEntry || result.New != ContentNothing;
  return result;
}

// A rename that returned 0: renamed, unless another program had made the two names links
// of one entry, where the call changes nothing. The old name is then still there, and
// still the entry under the new name; a serial order would have found the new name taken.
RenameResult AfterRename(const RenameSteps& s) {
  struct statx old, now;
  if (!Look(s, s.Old, old) || !Look(s, s.New, now) || !SameEntry(old, now)) return Renamed();
  return FailedTellingNames(s, EEXIST, NoClash);
}

// Append-only or immutable: no name in it or of it can be removed, so an empty entry made
// there could not go again. False where the file system does not tell.
bool KeepsItsNames(const struct statx& sx) {
  return (sx.stx_attributes & sx.stx_attributes_mask &
          (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
}

// Makes the new name exclusively, as an empty entry of the entry's kind, without opening
// it: an open descriptor is a lock on an SMB share, a hidden name on sshfs, and on a cloud
// mount (rclone) an upload of an empty file at its close, which the mount finishes after
// close returns, even after the rename, and then removes the name. Where the file system
// makes no file by mknod, the create's descriptor is looked through and closed at once.
// False, with errno, when it was not made, or made but not seen through that descriptor.
bool MakePlaceholder(RenameSteps& s) {
  s.PlaceholderMade = s.PlaceholderSeen = false;
  if (S_ISDIR(s.Entry.stx_mode)) {
    if (MkdirAt(s.Dir, s.New, 0700) != 0) return false;
  } else if (MknodAt(s.Dir, s.New, S_IFREG | 0600) != 0) {
    if (errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return false;
    int fd = OpenAt(s.Dir, s.New, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    s.PlaceholderMade = true;
    s.PlaceholderSeen = StatxAt(fd, "", AT_EMPTY_PATH, kLook, &s.Placeholder) == 0;
    int error = errno;
    Close(fd);
    errno = error;
    return s.PlaceholderSeen;
  }
  s.PlaceholderMade = true;
  return true;
}

// The look that decides, right before the rename: the new name as made, asked fresh. An
// entry made without a descriptor is first seen by it. A file seen through its descriptor
// takes its change time from it: a cloud mount sets the times at the close. False, with
// errno, when it cannot be seen.
bool LookBeforeRename(RenameSteps& s, struct statx& now) {
  if (!s.PlaceholderSeen) {
    s.PlaceholderSeen = LookFresh(s, s.New, s.Placeholder);
    now = s.Placeholder;
    return s.PlaceholderSeen;
  }
  if (!LookFresh(s, s.New, now)) return false;
  s.Placeholder.stx_ctime = now.stx_ctime;
  return true;
}

// Whether a refusal of the rename over the empty entry is the file system's rule about
// replacing, rather than about this rename: fusefat never renames a directory over
// another (EPERM), rclone never over an existing directory (EEXIST); ENOTEMPTY is the
// other answer POSIX allows where a directory is not renamed over another. The entry made
// is looked at again before these are taken as that.
bool RefusesToReplace(unsigned error) {
  return error == EPERM || error == EEXIST || error == ENOTEMPTY;
}

// The plain step, after a refusal of the rename over the empty entry: that entry goes, if
// it is still the one made and still empty, and the entry takes the name plainly. Where
// the refusal is EPERM a directory goes only while it is seen empty right before: fusefat's
// own rename of a directory that holds anything leaves it empty, and what it held is lost.
RenameResult RenamePlainly(RenameSteps& s, unsigned refusal) {
  if (!RemovePlaceholder(s)) return FailedTellingNames(s, refusal, NoClash);
  if (refusal == EPERM && S_ISDIR(s.Entry.stx_mode) && ReadEmptiness(s, s.Old) != KnownEmpty)
    return FailedTellingNames(s, refusal, NoClash);
  if (RenameAt(s.Dir, s.Old, s.New) == 0) return AfterRename(s);
  return FailedTellingNames(s, LastError(), NoClash);
}

// The steps, in the directory as opened once.
RenameResult RenameInDirectory(RenameSteps& s) {
  if (!Look(s, s.Old, s.Entry)) return Failed(LastError());
  if (s.OldNamedAsDirectory && !S_ISDIR(s.Entry.stx_mode)) return Failed(ENOTDIR);
  struct statx dir;
  if (StatxAt(s.Dir, "", AT_EMPTY_PATH, kLook, &dir) == 0 && KeepsItsNames(dir))
    return Failed(EPERM);
  if (KeepsItsNames(s.Entry)) return Failed(EPERM);

  // A new name already taken ends the steps here, with the names as they were (EEXIST).
  // An empty entry that another program removes before the last look is made again, as
  // often as kPlaceholderMakes: the rename then ends as it would after that program.
  struct statx now;
  for (int makes = 1;; ++makes) {
    bool made = MakePlaceholder(s);
    unsigned error = LastError();
    if (!s.PlaceholderMade) return makes == 1 ? Failed(error) : FailedTellingNames(s, error, NoClash);
    if (made && LookBeforeRename(s, now)) break;
    if (made) error = LastError();
    if (error == ENOENT && makes < kPlaceholderMakes) continue;
    if (error == ENOENT) return FailedTellingNames(s, 0, NewNameChanged);
    // A look at its own entry failed: the system's words, and the entry goes if it can.
    RemovePlaceholder(s);
    return FailedTellingNames(s, error, NoClash);
  }
  if (!IsPlaceholder(s, now)) return FailedTellingNames(s, 0, NewNameChanged);

  // Whatever the old name holds now goes, over the empty entry and nothing else.
  if (RenameAt(s.Dir, s.Old, s.New) == 0) return AfterRename(s);
  unsigned error = LastError();
  if (RefusesToReplace(error)) return RenamePlainly(s, error);
  RemovePlaceholder(s);
  return FailedTellingNames(s, error, NoClash);
}

// The entry's directory as the path names it (empty for the working directory), and its
// name there; false when the new name is not in the same directory (the caller always
// puts it there) or no name is left.
bool Locate(const char* from, const char* to, RenameSteps& s, char* dir) {
  size_t end = strlen(from);
  size_t full = end;
  while (end > 1 && from[end - 1] == '/') --end;  // a directory named with slashes after it
  size_t start = end;
  while (start > 0 && from[start - 1] != '/') --start;
  if (start == end) return false;
  for (size_t i = 0; i < start; ++i)
    if (from[i] != to[i]) return false;
  s.New = to + start;
  if (*s.New == 0) return false;
  for (const char* c = s.New; *c != 0; ++c)
    if (*c == '/') return false;
  memcpy(s.Old, from + start, end - start);
  s.Old[end - start] = 0;
  s.OldNamedAsDirectory = full > end;
  memcpy(dir, from, start);
  dir[start] = 0;
  return strcmp(s.Old, ".") != 0 && strcmp(s.Old, "..") != 0;
}

}  // namespace

bool NoReplaceUnsupported(unsigned error) {
  // ENOSYS: a kernel without renameat2. The kernel's own EINVAL, for a directory moved
  // below itself, takes two directories; the new name always goes into the old one's
  // directory, so EINVAL can only be the file system's answer to the flag.
  return error == ENOSYS || error == EINVAL;
}

RenameResult RenameNoReplaceFallback(const char* from, const char* to, unsigned refusal) {
  RenameSteps s = {};
  char dir[kLongestPath + 2];
  if (strlen(from) > kLongestPath) return Failed(ENAMETOOLONG);
  if (!Locate(from, to, s, dir)) return Failed(refusal);
  s.Dir = *dir == 0 ? AT_FDCWD : OpenAt(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (s.Dir < 0 && s.Dir != AT_FDCWD) return Failed(LastError());
  RenameResult result = RenameInDirectory(s);
  if (s.Dir != AT_FDCWD) Close(s.Dir);
  return result;
}
