#pragma once
// The rename used where the kernel or the file system refuses RENAME_NOREPLACE.
#include "platform/platform.h"

// Whether renameat2 with RENAME_NOREPLACE failing with `error` means that the kernel or
// the file system lacks the flag, rather than that this rename itself is refused.
bool NoReplaceUnsupported(unsigned error);

// Gives the entry `from` the name `to` in steps, each in the entry's directory as opened
// once, that never replace an entry another program put there and never take another
// program's file for the entry; after each step, what the names hold is looked at:
// - a file (or link, or other non-directory) is linked under the new name; then the old
//   name is moved aside, in one atomic rename, over an empty file made for that alone
//   under a private name; what it moved is removed there only while the new name holds
//   that same file, and put back under the old name if another program had saved a file
//   there meanwhile;
// - a directory, or a file where the file system makes no hard links, is renamed over an
//   empty entry of its kind made under the new name, which is removed again, while still
//   empty and the one made, when the rename fails.
// Renamed only where, at the end, the new name holds the entry and the old name does not.
// A failure in the middle tells what each name touched holds. Interrupts are held from
// the first step on, until LetHeldSignalsIn. `refusal` is what a path the steps cannot
// take is refused with.
RenameResult RenameNoReplaceFallback(const char* from, const char* to, unsigned refusal);

// Lets in the interrupts a rename in steps held back, once the run's message is out: one
// that came meanwhile then takes effect. Nothing where none were held.
void LetHeldSignalsIn();
