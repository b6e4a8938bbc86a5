#pragma once
// Reading /proc/self/exe, the link that names the running executable.

// The length of the executable's path within the len bytes the link reads as: once that
// file has been removed the kernel puts " (deleted)" after the path, and that is dropped.
unsigned ExePathLength(const char* link, unsigned len);
