// The command-line splitter: no quote ever reaches an argument, and without quotes the
// arguments are exactly the runs of bytes above 32.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/command_line.h"

namespace {

// Bytes 1 to 32 separate arguments outside quotes.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::vector<std::string> PlainWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  std::string line = in.Rest();
  line = line.substr(0, line.find('\0'));  // a command line ends at its NUL
  bool quoted = line.find('"') != std::string::npos;
  std::vector<std::string> words = PlainWords(line);

  // There are never more arguments than bytes; past the last they are empty.
  for (unsigned index = 0; index <= line.size() + 1; ++index) {
    BoundedText arg;
    bool whole = CommandLineArgument(line.c_str(), index, arg);
    std::string got = ToString(arg);
    FUZZ_CHECK(got.find('"') == std::string::npos);
    if (!quoted) {
      std::string want = index < words.size() ? words[index] : std::string();
      FUZZ_CHECK(whole == (want.size() <= BoundedText::Capacity));
      FUZZ_CHECK(got == want.substr(0, BoundedText::Capacity));
    }
    if (index > line.size() / 2 + 1) FUZZ_CHECK(got.empty() && whole);
  }

  // Without blanks the whole line is one argument, every quote dropped.
  bool blank = false;
  for (char c : line) blank = blank || IsBlank(c);
  if (!blank) {
    std::string unquoted;
    for (char c : line)
      if (c != '"') unquoted += c;
    BoundedText arg;
    CommandLineArgument(line.c_str(), 0, arg);
    FUZZ_CHECK(ToString(arg) == unquoted.substr(0, BoundedText::Capacity));
  }
  return 0;
}
