#pragma once
// The exit statuses of renstamp, as documented in the README and the man page.
enum ExitStatus {
  ExitDone = 0,           // the entry was renamed, or the usage text was written
  ExitRenameRefused = 1,  // the system refused the rename, or could not tell the time:
                          // the entry keeps its name (the message says when, where
                          // renaming needs two steps, it was left with both names)
  ExitWriteFailed = 1,    // the usage text could not be written out whole
  ExitBadRequest = 2,     // the request cannot be carried out as given; nothing was tried
};
