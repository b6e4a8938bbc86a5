#pragma once
// The rename used where the kernel or the file system refuses RENAME_NOREPLACE.
#include "platform/platform.h"

// Whether renameat2 with RENAME_NOREPLACE failing with `error` means that the kernel or
// the file system lacks the flag, rather than that this rename itself is refused.
bool NoReplaceUnsupported(unsigned error);

// Gives the entry `from` the name `to` in steps that never replace an entry another
// program put there, and that never take another program's file for the entry:
// - a file (or link, or other non-directory) is linked under the new name; then the old
//   name is moved aside, in one atomic rename, over a file made for that alone under a
//   private name; what it moved is removed there only if it is the linked file, and put
//   back under the old name if another program had saved a file there meanwhile;
// - a directory is renamed over an empty directory made under the new name, which is
//   removed again, while still empty, when the rename fails.
// Where the old name could not go once linked, nothing is linked. A failure leaves the
// names the result tells of, and nothing else.
RenameResult RenameNoReplaceFallback(const char* from, const char* to);
