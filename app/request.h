#pragma once
// What a run is asked to do, read once from its first three arguments: the usage text, a
// rename of one entry with a layout, or a refusal that names the argument at fault.
#include "naming/bounded_text.h"
#include "naming/characters.h"
#include "naming/stamp.h"
#include "platform/platform.h"

// An argument as the system gave it, and how it was read.
struct ArgumentRead {
  ArgumentText Text;
  ArgumentStatus Status;
};

// Arguments 1 to 3: the entry and the layout, in either order, and a third, another entry,
// which is refused. Later ones are not read.
const unsigned kArgumentsRead = 3;

enum RequestKind { RequestUsage, RequestRename, RequestRefusal };

struct Request {
  RequestKind Kind;
  unsigned Argument;    // the entry's argument (rename) or the one refused: 1 to 3
  StampLayout Layout;   // rename
  const char* Words;    // refusal: words before the argument in the message, or nullptr
  const char* Reason;   // refusal
};

// The request of the arguments, read with the system's rule for names (chars).
Request ReadRequest(const ArgumentRead (&args)[kArgumentsRead], const CharacterRule& chars);
