#pragma once
// The rename used where the kernel or the file system refuses RENAME_NOREPLACE.

// A non-directory gets its new name by link and unlink, which never replaces anything.
// A directory cannot be linked: it is renamed after checking that the new name is free,
// so an empty directory made under that name in the instant between the check and the
// rename would be replaced. 0 when renamed, else an errno value.
unsigned RenameNoReplaceFallback(const char* from, const char* to);
