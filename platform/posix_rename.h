#pragma once
// The rename used where the kernel or the file system refuses RENAME_NOREPLACE.
#include "platform/platform.h"

// Whether renameat2 with RENAME_NOREPLACE failing with `error` means that the kernel or
// the file system lacks the flag, rather than that this rename itself is refused.
bool NoReplaceUnsupported(unsigned error);

// Gives the entry `from` the name `to` without the flag: the new name is made first,
// exclusively and without a descriptor kept on it, as an empty entry of the entry's kind,
// and the entry is renamed over it once a fresh look shows it still the empty entry made.
// A removed empty entry is made again, a few times. Renamed when that rename succeeds and
// the old name no longer holds the entry. Where the file system refuses to rename over
// the empty entry, it goes and the entry is renamed plainly (a directory, after EPERM,
// only while seen empty). On a failure the empty entry is removed while it is still that,
// and the result tells what each name holds. `refusal` is what a path these steps cannot
// take is refused with.
//
// Its windows: another program that puts an entry of its own under the new name between
// the last look and the rename, or between the empty entry's removal and a plain rename,
// loses that entry (a directory only when empty); a mount whose own cache hides a change
// made on the server's side hides it from these looks too.
RenameResult RenameNoReplaceFallback(const char* from, const char* to, unsigned refusal);
