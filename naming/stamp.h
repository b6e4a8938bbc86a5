#pragma once
// The stamp put between a base name and its extension, and the new name it makes.
#include "naming/bounded_text.h"
#include "naming/clock.h"
#include "naming/path_parts.h"

enum StampLayout { Mdhm, Ymdhm, Ymd, DashedDate };

// Writes the decimal digits of v, with one 0 in front when v is below 10, to out (room
// for five); gives their number.
unsigned L0(Word16 v, char* out);

// The layout an option argument selects, by exact case-sensitive match; the empty
// option is the default layout. False when the option is not one of the table's.
bool LookupStampLayout(const char* option, unsigned len, StampLayout& layout);
inline bool LookupStampLayout(const BoundedText& option, StampLayout& layout) {
  return LookupStampLayout(option.Bytes, option.Len, layout);
}

// BaseFile, "_" and the stamp, then FExt, whole: a name made from the parts of a path
// that was taken whole always fits. How long a name may be is for the system to judge.
BoundedText ComposeNewName(const BoundedText& BaseFile, StampLayout layout,
                           const ClockSnapshot& clock, const BoundedText& FExt);

// Turns path, whose name is split as parts, into the path of its new name, in place: the
// path up to the name's extension, "_" and the stamp, then the extension. What followed
// the name (separators that end the path, dots and spaces the system drops) goes. The
// same bytes as the prefix and ComposeNewName's name; false, path unchanged, when they
// would not fit, which a path taken whole never meets.
bool StampPathInPlace(BoundedText& path, const PathParts& parts, StampLayout layout,
                      const ClockSnapshot& clock);
