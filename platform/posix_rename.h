#pragma once
// The rename used where the kernel or the file system refuses RENAME_NOREPLACE.
#include "platform/platform.h"

// Whether renameat2 with RENAME_NOREPLACE failing with `error` means that the kernel or
// the file system lacks the flag, rather than that this rename itself is refused.
bool NoReplaceUnsupported(unsigned error);

// Gives the entry `from` the name `to` without the flag: the new name is made first,
// exclusively, as an empty entry of the entry's kind, and the entry is renamed over it
// once that is seen to be still the empty entry made. Renamed when that rename succeeds.
// On a failure the empty entry is removed while it is still that, and the result tells
// what each name holds. `refusal` is what a path these steps cannot take is refused with.
//
// Its one window: another program that removes the empty entry and puts one of its own
// under the new name between the last look and the rename loses that entry (a directory
// only when empty, since a rename never replaces a directory that holds anything).
RenameResult RenameNoReplaceFallback(const char* from, const char* to, unsigned refusal);
