#pragma once
// The stamp put between a base name and its extension, and the new name it makes.
#include "naming/bounded_text.h"
#include "naming/clock.h"

enum StampLayout { Mdhm, Ymdhm, Ymd, DashedDate };

// Writes the decimal digits of v, with one 0 in front when v is below 10, to out (room
// for five); gives their number.
unsigned L0(Word16 v, char* out);

// The layout an option argument selects, by exact case-sensitive match; the empty
// option is the default layout. False when the option is not one of the table's.
bool LookupStampLayout(const BoundedText& option, StampLayout& layout);

// BaseFile, "_" and the stamp, then FExt, whole: a name made from the parts of a path
// that was taken whole always fits. How long a name may be is for the system to judge.
BoundedText ComposeNewName(const BoundedText& BaseFile, StampLayout layout,
                           const ClockSnapshot& clock, const BoundedText& FExt);
