#include "platform/posix_rename.h"

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// The signal mask before a rename in steps held the interrupts back, while it does.
bool gHolding;
sigset_t gBefore;

unsigned LastError() { return static_cast<unsigned>(errno); }

// One run of the steps: the entry's directory, opened once, so that every step works on
// the same directory however its path changes meanwhile; the two names in it; and what
// the steps made and found, for the checks after each step and for what a failure tells.
struct Steps {
  int Dir;
  char Old[kLongestPath + 1];  // the entry's name, without the slashes a path may end in
  const char* New;
  bool OldNamedAsDirectory;  // the path ended in a slash
  struct statx Entry;        // the entry: the file linked under the new name, or the
                             // directory or file renamed over the placeholder
  bool Made;                 // a step changed a name: a failure from here on tells
                             // what each name holds
  bool HasPrivate;  // an empty file was made under the private name
  char Private[sizeof NameLeft::Private];
  bool HasPlaceholder;
  struct statx Placeholder;  // the empty file or directory made under the new name
};

const unsigned kLook = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE;

// What `name` in the directory is now; false, with errno, when it cannot be seen.
bool Look(const Steps& s, const char* name, struct statx& sx) {
  return statx(s.Dir, name, AT_SYMLINK_NOFOLLOW, kLook, &sx) == 0;
}

// The same entry: the same device and inode, and the same kind, since a removed entry's
// inode number may be given to the next one made.
bool SameEntry(const struct statx& a, const struct statx& b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor &&
         a.stx_ino == b.stx_ino && (a.stx_mode & S_IFMT) == (b.stx_mode & S_IFMT);
}

// Whether `name` is, right now, the entry seen as `was`.
bool Holds(const Steps& s, const char* name, const struct statx& was) {
  struct statx now;
  return Look(s, name, now) && SameEntry(now, was);
}

bool Empty(const struct statx& sx) { return S_ISDIR(sx.stx_mode) || sx.stx_size == 0; }

// Whether `name` is still the empty file or directory made as `made`.
bool StillOurs(const Steps& s, const char* name, const struct statx& made) {
  struct statx now;
  return Look(s, name, now) && SameEntry(now, made) && Empty(now);
}

// Whether the private name still holds the empty file made there: an empty file that is
// not the entry. Nothing else has any reason to be under that name.
bool PrivateStillOurs(const Steps& s) {
  struct statx now;
  return Look(s, s.Private, now) && S_ISREG(now.stx_mode) && now.stx_size == 0 &&
         !SameEntry(now, s.Entry);
}

// Removes the empty file or directory made as `made` under `name`, only while it is
// still that (a directory only while empty: rmdir refuses another).
void RemoveIfStillOurs(const Steps& s, const char* name, const struct statx& made) {
  if (StillOurs(s, name, made)) unlinkat(s.Dir, name, S_ISDIR(made.stx_mode) ? AT_REMOVEDIR : 0);
}

// Whether the directory `name` holds nothing but . and .., as read now.
bool FolderIsEmpty(const Steps& s, const char* name) {
  int fd = openat(s.Dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char entries[1024];
  bool empty = true;
  ssize_t n;
  while (empty && (n = getdents64(fd, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const struct dirent64* e = reinterpret_cast<const struct dirent64*>(entries + at);
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
      at += e->d_reclen;
    }
  }
  close(fd);
  return empty;
}

NameHolds WhatIsAt(const Steps& s, const char* name) {
  struct statx now;
  if (!Look(s, name, now)) return errno == ENOENT ? HoldsNothing : HoldsOtherEntry;
  if (SameEntry(now, s.Entry)) return HoldsEntry;
  if (s.HasPlaceholder && SameEntry(now, s.Placeholder) && S_ISDIR(now.stx_mode))
    return FolderIsEmpty(s, name) ? HoldsOurEmptyFolder : HoldsOurFilledFolder;
  if (s.HasPlaceholder && SameEntry(now, s.Placeholder) && Empty(now)) return HoldsOurEmptyFile;
  bool privateName = s.HasPrivate && strcmp(name, s.Private) == 0;
  if (privateName && S_ISREG(now.stx_mode) && now.stx_size == 0) return HoldsOurEmptyFile;
  return HoldsOtherEntry;
}

// The result of the run: renamed when nothing failed; else the failure and, once a step
// has changed a name, what each name the run touched holds now, as looked at now, unless
// they are as the run found them.
RenameResult Finish(const Steps& s, unsigned error, RenameClash clash) {
  RenameResult result = {};
  result.Error = error;
  result.Clash = clash;
  if ((error == 0 && clash == NoClash) || !s.Made) return result;
  NameHolds old = WhatIsAt(s, s.Old), now = WhatIsAt(s, s.New);
  NameHolds aside = s.HasPrivate ? WhatIsAt(s, s.Private) : HoldsNothing;
  if (old == HoldsEntry && now == HoldsNothing && aside == HoldsNothing) return result;
  result.Left[result.LeftCount++] = {TheOldName, old, ""};
  result.Left[result.LeftCount++] = {TheNewName, now, ""};
  if (aside != HoldsNothing) {
    NameLeft& left = result.Left[result.LeftCount++];
    left = {PrivateName, aside, ""};
    memcpy(left.Private, s.Private, sizeof left.Private);
  }
  return result;
}

RenameResult Failed(unsigned error) {
  RenameResult result = {};
  result.Error = error;
  return result;
}

// The proof of a rename: the new name holds the entry and the old name no longer does.
// Another program that took either name meanwhile makes it a clash, told as such.
RenameResult Proven(const Steps& s) {
  if (Holds(s, s.New, s.Entry) && !Holds(s, s.Old, s.Entry)) return Finish(s, 0, NoClash);
  return Finish(s, 0, NewNameLost);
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
unsigned OldNameCannotGo(const Steps& s) {
  struct statx dir;
  if (statx(s.Dir, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &dir) != 0)
    return 0;  // the first step will say
  if (dir.stx_mode & S_ISVTX) {
    uid_t me = geteuid();
    if (me != s.Entry.stx_uid && me != dir.stx_uid && !MayRemoveOthersEntries()) return EPERM;
  }
  if (KeepsItsNames(dir) || KeepsItsNames(s.Entry)) return EPERM;
  return 0;
}

// Makes an empty file under `name`, exclusively, and sees it through its own descriptor,
// so that `made` describes the file made and no other.
bool MakeEmptyFile(const Steps& s, const char* name, struct statx& made) {
  int fd = openat(s.Dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool seen = statx(fd, "", AT_EMPTY_PATH, kLook, &made) == 0;
  close(fd);
  return seen;
}

// A random tail for the private name, from the kernel's generator; where that has nothing
// to give yet (early in boot), from the clock: the exclusive create is what makes the
// name safe, the draw only makes a clash unlikely.
uint64_t Draw() {
  uint64_t draw;
  if (getrandom(&draw, sizeof draw, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof draw))
    return draw;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
         static_cast<uint64_t>(now.tv_sec);
}

// Makes the empty file under a name of the program's own that the old name is moved
// over: what that rename replaces is then always this file, never another program's.
// NoClash, or the error in `error`, or NoPrivateName where every name drawn was taken.
RenameClash MakePrivateName(Steps& s, unsigned& error) {
  for (unsigned attempt = 0; attempt < 8; ++attempt) {
    snprintf(s.Private, sizeof s.Private, ".renstamp-%016llx",
             static_cast<unsigned long long>(Draw()));
    if (mknodat(s.Dir, s.Private, S_IFREG | 0600, 0) == 0) {
      s.HasPrivate = true;
      return NoClash;
    }
    if (errno != EEXIST) {
      error = LastError();
      return NoClash;
    }
  }
  return NoPrivateName;
}

void RemovePrivateIfStillOurs(const Steps& s) {
  if (s.HasPrivate && PrivateStillOurs(s)) unlinkat(s.Dir, s.Private, 0);
}

// After a failed step of the link road: the link under the new name goes, while the old
// name still holds the linked file (after a save over the old name, the new name is the
// entry's only one and stays), and the private file goes while still empty and ours.
RenameResult UndoLink(Steps& s, unsigned error, RenameClash clash) {
  RemovePrivateIfStillOurs(s);
  if (Holds(s, s.Old, s.Entry) && Holds(s, s.New, s.Entry)) unlinkat(s.Dir, s.New, 0);
  return Finish(s, error, clash);
}

// A file, linked under the new name: the old name is moved aside in one atomic rename
// over the program's own empty file, and what that moved is looked at before anything
// goes. The moved name is removed only while the new name holds that same file.
RenameResult MoveOldNameAside(Steps& s) {
  // A directory that another program put at the private name refuses the file moved
  // over it (EISDIR): the move goes to another private name, at most three times.
  for (unsigned attempt = 0;; ++attempt) {
    unsigned error = 0;
    RenameClash clash = MakePrivateName(s, error);
    if (!s.HasPrivate) return UndoLink(s, error, clash);
    if (renameat(s.Dir, s.Old, s.Dir, s.Private) == 0) break;
    error = LastError();
    // ENOENT: another program took the old name away after the link; the new name is
    // then the entry's only one, as if the rename had come first.
    if (error == ENOENT) {
      RemovePrivateIfStillOurs(s);
      return Proven(s);
    }
    if (error != EISDIR || attempt == 2) return UndoLink(s, error, NoClash);
    s.HasPrivate = false;  // what is under that name is another program's
  }
  // A rename between two names of one file does nothing: another program linked the
  // entry under the private name, and the old name is still there.
  if (Holds(s, s.Old, s.Entry)) return UndoLink(s, 0, MoveAsideDidNothing);

  struct statx moved;
  if (!Look(s, s.Private, moved)) {
    // Another program removed the private name: what it held is gone by its hand.
    return Proven(s);
  }
  if (SameEntry(moved, s.Entry)) {
    if (!Holds(s, s.New, s.Entry)) {
      // Another program took the new name away: the entry goes back under its old name.
      if (linkat(s.Dir, s.Private, s.Dir, s.Old, 0) == 0) unlinkat(s.Dir, s.Private, 0);
      return Finish(s, 0, NewNameLost);
    }
    // The last step: the new name held the entry and the old name did not, just before.
    // A private name that another program removed first is gone all the same.
    if (unlinkat(s.Dir, s.Private, 0) != 0 && errno != ENOENT)
      return Finish(s, LastError(), NoClash);
    return Finish(s, 0, NoClash);
  }
  // Another program saved a file under the old name after the link: it goes back there,
  // as if the rename had come first, unless the old name was taken again meanwhile.
  if (linkat(s.Dir, s.Private, s.Dir, s.Old, 0) != 0) return Finish(s, LastError(), NoClash);
  if (unlinkat(s.Dir, s.Private, 0) != 0 && errno != ENOENT)
    return Finish(s, LastError(), NoClash);
  return Proven(s);
}

// A directory, or a file where the file system makes no hard links: renamed over an empty
// entry of its kind made exclusively under the new name, checked to be still that right
// before the rename, and removed again while still that when the rename fails. Another
// program that swaps the placeholder for an empty entry of its own between the check and
// the rename loses that entry: the one window of this road.
RenameResult RenameOverPlaceholder(Steps& s) {
  bool folder = S_ISDIR(s.Entry.stx_mode);
  // A file placeholder is known by the descriptor it was made with, and looked at once
  // more right before the rename; a directory by the look right after mkdirat, which is
  // that check too, so an empty directory swapped in before it is taken for the
  // placeholder. One that another program removed is made again.
  for (unsigned attempt = 0;; ++attempt) {
    struct statx made;
    if (folder ? mkdirat(s.Dir, s.New, 0700) != 0 : !MakeEmptyFile(s, s.New, made))
      return Finish(s, LastError(), NoClash);
    s.Made = true;
    bool ours = folder ? Look(s, s.New, made) && S_ISDIR(made.stx_mode)
                       : StillOurs(s, s.New, made);
    if (ours) {
      s.Placeholder = made;
      s.HasPlaceholder = true;
      break;
    }
    struct statx there;
    if (Look(s, s.New, there) || errno != ENOENT || attempt == 2)
      return Finish(s, 0, PlaceholderChanged);
    s.Made = false;  // gone: nothing of this run's is left to tell of
  }
  if (renameat(s.Dir, s.Old, s.Dir, s.New) != 0) {
    unsigned error = LastError();
    RemoveIfStillOurs(s, s.New, s.Placeholder);
    return Finish(s, error, NoClash);
  }
  // The entry is whatever the old name held at the rename; the proof is that the new name
  // no longer holds the placeholder and the old name no longer holds what it does.
  struct statx renamed;
  if (!Look(s, s.New, renamed) || SameEntry(renamed, s.Placeholder))
    return Finish(s, 0, NewNameLost);
  s.Entry = renamed;
  return Finish(s, 0, Holds(s, s.Old, s.Entry) ? NewNameLost : NoClash);
}

RenameResult RenameInSteps(Steps& s) {
  // A file that another program saves over the old name as it is linked is gone by then,
  // and the link fails with ENOENT: the old name then holds that program's file, and it
  // is the one to rename, as a single rename would. Three saves in a row are an error.
  for (unsigned attempt = 0;; ++attempt) {
    if (!Look(s, s.Old, s.Entry)) return Failed(LastError());
    if (s.OldNamedAsDirectory && !S_ISDIR(s.Entry.stx_mode)) return Failed(ENOTDIR);
    if (unsigned refusal = OldNameCannotGo(s)) return Failed(refusal);
    if (S_ISDIR(s.Entry.stx_mode)) return RenameOverPlaceholder(s);
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
    if (linkat(s.Dir, s.Old, s.Dir, s.New, 0) == 0) break;
    unsigned error = LastError();
    // No second name for a file here (FAT and exFAT, many FUSE file systems).
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) {
      RenameResult result = RenameOverPlaceholder(s);
      result.NoHardLinks = result.Error != 0 || result.Clash != NoClash;
      return result;
    }
    if (error != ENOENT || attempt == 2) return Failed(error);
  }
  s.Made = true;
  // What was linked is what the old name held at the link: another program may have
  // saved over it since it was looked at.
  struct statx linked;
  if (!Look(s, s.New, linked)) return Finish(s, 0, NewNameLost);
  if (!SameEntry(linked, s.Entry)) {
    if (!Holds(s, s.Old, linked)) return Finish(s, 0, NewNameLost);
    s.Entry = linked;
  }
  return MoveOldNameAside(s);
}

// The entry's directory as the path names it, and its name there; false when the new
// name is not in the same directory (the caller always puts it there) or no name is left.
bool Locate(const char* from, const char* to, Steps& s, char* dir) {
  size_t end = strlen(from);
  size_t full = end;
  while (end > 1 && from[end - 1] == '/') --end;  // a directory named with slashes after it
  size_t start = end;
  while (start > 0 && from[start - 1] != '/') --start;
  if (start == end || strncmp(from, to, start) != 0) return false;
  s.New = to + start;
  if (*s.New == 0 || strchr(s.New, '/') != nullptr) return false;
  memcpy(s.Old, from + start, end - start);
  s.Old[end - start] = 0;
  s.OldNamedAsDirectory = full > end;
  memcpy(dir, from, start);
  dir[start] = 0;
  if (start == 0) memcpy(dir, ".", 2);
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
  Steps s = {};
  char dir[kLongestPath + 2];
  if (strlen(from) > kLongestPath) return Failed(ENAMETOOLONG);
  if (!Locate(from, to, s, dir)) return Failed(refusal);

  // From the first step on, an interrupt or a request to end waits until the run is over
  // and its message is out (LetHeldSignalsIn): it then finds the names as a whole rename,
  // or none, leaves them, or as the message tells.
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGQUIT);
  gHolding = sigprocmask(SIG_BLOCK, &held, &gBefore) == 0;
  s.Dir = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (s.Dir < 0) return Failed(LastError());
  RenameResult result = RenameInSteps(s);
  close(s.Dir);
  return result;
}

void LetHeldSignalsIn() {
  if (gHolding) sigprocmask(SIG_SETMASK, &gBefore, nullptr);
  gHolding = false;
}
