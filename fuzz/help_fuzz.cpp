// The help test: exactly the listed switches, letters folded only from A-Z.
#include "app/help.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  std::string arg = in.Rest().substr(0, BoundedText::Capacity);
  std::string folded = arg;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  bool expected = folded == "" || folded == "/h" || folded == "/help" || folded == "-h" ||
                  folded == "-help" || arg == "-?" || arg == "/?" || arg == "?";
  FUZZ_CHECK(IsHelpRequest(ToText(arg)) == expected);
  return 0;
}
