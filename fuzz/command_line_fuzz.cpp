// The command-line splitter: no quote ever reaches an argument, without quotes the
// arguments are exactly the runs of units above 32, and a line split in UTF-16 units
// gives the arguments it gives in bytes.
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

std::u16string Widened(const std::string& bytes) {
  std::u16string wide;
  for (char c : bytes) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

const unsigned kRoom = 300;  // less than the longest input: some arguments do not fit

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  std::string line = in.Rest();
  line = line.substr(0, line.find('\0'));  // a command line ends at its NUL
  std::u16string wideLine = Widened(line);
  bool quoted = line.find('"') != std::string::npos;
  std::vector<std::string> words = PlainWords(line);

  // There are never more arguments than units; past the last they are empty.
  for (unsigned index = 0; index <= line.size() + 1; ++index) {
    char arg[kRoom];
    unsigned len = CommandLineArgument(line.c_str(), index, arg, kRoom);
    std::string got(arg, len < kRoom ? len : kRoom);
    FUZZ_CHECK(got.find('"') == std::string::npos);
    if (!quoted) {
      std::string want = index < words.size() ? words[index] : std::string();
      FUZZ_CHECK(len == want.size());
      FUZZ_CHECK(got == want.substr(0, kRoom));
    }
    if (index > line.size() / 2 + 1) FUZZ_CHECK(len == 0);

    char16_t wideArg[kRoom];
    unsigned wideLen = CommandLineArgument(wideLine.c_str(), index, wideArg, kRoom);
    FUZZ_CHECK(wideLen == len);
    FUZZ_CHECK(std::u16string(wideArg, wideLen < kRoom ? wideLen : kRoom) == Widened(got));
  }

  // Without blanks the whole line is one argument, every quote dropped.
  bool blank = false;
  for (char c : line) blank = blank || IsBlank(c);
  if (!blank) {
    std::string unquoted;
    for (char c : line)
      if (c != '"') unquoted += c;
    char arg[kRoom];
    unsigned len = CommandLineArgument(line.c_str(), 0, arg, kRoom);
    FUZZ_CHECK(len == unquoted.size());
    FUZZ_CHECK(std::string(arg, len < kRoom ? len : kRoom) == unquoted.substr(0, kRoom));
  }
  return 0;
}
