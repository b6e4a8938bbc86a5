/*
 * Looks for a double quote before writing anything, so a refusal leaves out untouched.
 */
#include "sendto/quote.h"

unsigned QuoteArgument(const wchar_t* text, unsigned len, wchar_t* out, unsigned room) {
  for (unsigned i = 0; i < len; ++i)
    if (text[i] == '"') return kCannotQuote;
  unsigned at = 0;
  auto put = [&](wchar_t c) {
    if (at < room) out[at] = c;
    ++at;
  };
  put('"');
  for (unsigned i = 0; i < len; ++i) put(text[i]);
  put('"');
  return at;
}
