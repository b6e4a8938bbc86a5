#pragma once
// Renaming what was sent, through renstamp.exe in the companion's own folder.

// Runs renstamp.exe once per argument of line from `first` to the last, each file as its
// full path (\\?\ and the path, so that exactly the entry named is renamed) and option
// after it; then shows one message that lists each failure, or none when all were
// renamed. An empty argument is a failure of its own. False when any failed.
bool RenameEach(const wchar_t* line, unsigned first, unsigned count, const wchar_t* option);
