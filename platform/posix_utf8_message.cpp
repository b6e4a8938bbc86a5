// The POSIX side of the UTF-8 message line (platform.h): names are the bytes the system
// gives, never held in another encoding, so the line goes out as any other.
#include "platform/platform.h"

BoundedText ReadCommandNameUtf8() { return ReadCommandName(); }

void WriteErrorLineUtf8(const char* bytes, unsigned len) { WriteErrorLine(bytes, len); }
