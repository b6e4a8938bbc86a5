#pragma once
// Splitting a path into directory, file name, extension and base name, byte by byte.
// Backslash and slash separate directories, a colon ends a drive, a dot starts an
// extension; no other byte means anything. Nothing here looks at the file system.
#include "naming/bounded_text.h"

// The lead bytes of the active double-byte code page. The byte after a lead byte belongs
// to the same character and is never a separator, colon or dot. Empty on single-byte
// code pages and on POSIX, where every byte stands alone.
struct LeadByteSet {
  unsigned char Bits[32];
};

LeadByteSet NoLeadBytes();
void AddLeadBytes(LeadByteSet& set, unsigned char first, unsigned char last);
bool IsLeadByte(const LeadByteSet& set, unsigned char byte);

// The directory part, less the separator that ends it unless that separator follows a
// colon or another separator (C:\ and \ keep theirs).
BoundedText ExtractFileDir(const BoundedText& path, const LeadByteSet& lead);

// The directory part with its final separator or colon: the path less its file name.
BoundedText ExtractFilePath(const BoundedText& path, const LeadByteSet& lead);

// What follows the last separator or colon; the whole path when there is none.
BoundedText ExtractFileName(const BoundedText& path, const LeadByteSet& lead);

// From the last dot of the file name to the end, dot included; empty without a dot.
BoundedText ExtractFileExt(const BoundedText& path, const LeadByteSet& lead);

// The file name less its extension.
BoundedText GetBaseFileName(const BoundedText& path, const LeadByteSet& lead);
