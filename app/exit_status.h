#pragma once
// The exit statuses of renstamp, as documented in the README and the man page.
enum ExitStatus {
  ExitDone = 0,          // the entry was renamed, or the usage text was written
  ExitSystemFailed = 1,  // the system could not do its part: it refused the rename, could
                         // not tell the local time, or could not take the usage text; the
                         // message says what, if anything, changed
  ExitBadRequest = 2,    // the request cannot be carried out as given; nothing was tried
};
