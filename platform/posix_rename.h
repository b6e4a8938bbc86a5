#pragma once
// The rename used where the kernel or the file system refuses RENAME_NOREPLACE.
#include "platform/platform.h"

// Whether renameat2 with RENAME_NOREPLACE failing with `error` means that the kernel or
// the file system lacks the flag, rather than that this rename itself is refused.
bool NoReplaceUnsupported(unsigned error);

// A non-directory gets its new name by link and unlink, which never replaces anything;
// it is refused beforehand where the old name could not be removed once linked, and when
// the removal fails all the same the new name is removed again, or the result says that
// the entry now has both. The old name is removed only while it names the linked entry,
// so a file that another program saves under it meanwhile stays, unless it lands in the
// instant between that check and the removal. A directory cannot be linked: it is renamed
// after checking that the new name is free, so an empty directory made under that name in
// the instant between the check and the rename would be replaced.
RenameResult RenameNoReplaceFallback(const char* from, const char* to);
