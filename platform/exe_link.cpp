/*
 * Cuts one trailing mark by length and exact bytes, so the link needs no NUL.
 */
#include "platform/exe_link.h"

unsigned ExePathLength(const char* link, unsigned len) {
  static const char kMark[] = " (deleted)";
  const unsigned markLen = sizeof kMark - 1;
  if (len <= markLen) return len;
  for (unsigned i = 0; i < markLen; ++i)
    if (link[len - markLen + i] != kMark[i]) return len;
  return len - markLen;
}
