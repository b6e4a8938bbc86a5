// The command-line splitter: no quote ever reaches an argument, without quotes the
// arguments are exactly the runs of units above 32, and a line without blanks is one
// argument. Units above a byte (whose low byte may be a blank or a quote) count as any
// other unit of a name.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/command_line.h"

namespace {

// Units 1 to 32 separate arguments outside quotes.
bool IsBlank(wchar_t c) { return c >= 1 && c <= 32; }

// The line the input stands for: each byte one unit of its value, but 0xFF, which takes
// the next two bytes as one unit (low byte first); it ends at the first unit 0.
std::wstring LineOf(FuzzInput& in) {
  std::wstring line;
  while (in.Size > 0) {
    unsigned unit = in.Byte();
    if (unit == 0xFF) unit = in.Word();
    if (unit == 0) break;
    line += static_cast<wchar_t>(unit);
  }
  return line;
}

std::vector<std::wstring> PlainWords(const std::wstring& line) {
  std::vector<std::wstring> words;
  std::wstring word;
  for (wchar_t c : line) {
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

const unsigned kRoom = 300;  // less than the longest input: some arguments do not fit

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  std::wstring line = LineOf(in);
  bool quoted = line.find(L'"') != std::wstring::npos;
  std::vector<std::wstring> words = PlainWords(line);

  // There are never more arguments than units; past the last they are empty.
  for (unsigned index = 0; index <= line.size() + 1; ++index) {
    wchar_t arg[kRoom];
    unsigned len = CommandLineArgument(line.c_str(), index, arg, kRoom);
    std::wstring got(arg, len < kRoom ? len : kRoom);
    FUZZ_CHECK(got.find(L'"') == std::wstring::npos);
    if (!quoted) {
      std::wstring want = index < words.size() ? words[index] : std::wstring();
      FUZZ_CHECK(len == want.size());
      FUZZ_CHECK(got == want.substr(0, kRoom));
    }
    if (index > line.size() / 2 + 1) FUZZ_CHECK(len == 0);
  }

  // Without blanks the whole line is one argument, every quote dropped.
  bool blank = false;
  for (wchar_t c : line) blank = blank || IsBlank(c);
  if (!blank) {
    std::wstring unquoted;
    for (wchar_t c : line)
      if (c != L'"') unquoted += c;
    wchar_t arg[kRoom];
    unsigned len = CommandLineArgument(line.c_str(), 0, arg, kRoom);
    FUZZ_CHECK(len == unquoted.size());
    FUZZ_CHECK(std::wstring(arg, len < kRoom ? len : kRoom) == unquoted.substr(0, kRoom));
  }
  return 0;
}
