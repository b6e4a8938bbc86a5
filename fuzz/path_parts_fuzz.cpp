// Path splitting, in byte mode and in code page 932, with and without backslashes as
// bytes of names: the parts put together give back the path up to the separators that end
// it after a name, and the file name never holds a separator; the name as Windows takes
// it is a head of the file name.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "naming/path_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  LeadByteSet lead = ChooseLeadBytes(in.Byte());
  BoundedText path = ToText(in.Rest());
  std::string p = ToString(path);

  PathParts parts = SplitPath(path, lead);
  FUZZ_CHECK(parts.NameStart <= parts.ExtStart && parts.ExtStart <= parts.NameEnd &&
             parts.NameEnd <= path.Len);
  std::string prefix = ToString(PartOfPath(path, 0, parts.NameStart));
  std::string name = ToString(PartOfPath(path, parts.NameStart, parts.NameEnd));
  std::string ext = ToString(PartOfPath(path, parts.ExtStart, parts.NameEnd));
  std::string base = ToString(PartOfPath(path, parts.NameStart, parts.ExtStart));
  FUZZ_CHECK(p.compare(0, prefix.size() + name.size(), prefix + name) == 0);
  // What follows the name is separators only, and only when there is a name before them.
  std::string rest = p.substr(prefix.size() + name.size());
  FUZZ_CHECK(rest.find_first_not_of("\\/") == std::string::npos);
  FUZZ_CHECK(rest.empty() || !name.empty());
  FUZZ_CHECK(base + ext == name);
  FUZZ_CHECK(ext.empty() || ext[0] == '.');
  FUZZ_CHECK(HasNoSeparator(name, lead));
  FUZZ_CHECK(prefix.empty() || prefix.back() == '\\' || prefix.back() == '/' ||
             prefix.back() == ':');
  // Splitting the file name alone gives the same name, extension and base.
  BoundedText alone = ToText(name);
  PathParts aloneParts = SplitPath(alone, lead);
  FUZZ_CHECK(aloneParts.NameStart == 0 && aloneParts.ExtStart == base.size() &&
             aloneParts.NameEnd == alone.Len);

  // As Windows takes the name: what it drops is dots and spaces at its end, never past it,
  // and nothing where a prefix has the path taken as it is; the extension is of what is left.
  CharacterRule windows = {lead, false, false};
  windows.TrailingDotsAndSpacesDropped = true;
  windows.VerbatimPrefixes = true;
  PathParts taken = NameAsTheSystemTakesIt(path, parts, windows);
  FUZZ_CHECK(taken.NameStart == parts.NameStart && taken.NameStart <= taken.ExtStart &&
             taken.ExtStart <= taken.NameEnd && taken.NameEnd <= parts.NameEnd);
  FUZZ_CHECK(p.substr(taken.NameEnd, parts.NameEnd - taken.NameEnd).find_first_not_of(". ") ==
             std::string::npos);
  FUZZ_CHECK(taken.ExtStart == taken.NameEnd || p[taken.ExtStart] == '.');
  if (VerbatimPrefixLength(path, windows) > 0)
    FUZZ_CHECK(taken.NameEnd == parts.NameEnd && taken.ExtStart == parts.ExtStart);

  // Where a backslash is a byte of a name (POSIX), only slashes are dropped, after a name
  // or after the backslash or colon that ends the prefix (a\/ names the directory a\), and
  // in a path with neither the parts are those above.
  PathParts posix = SplitPath(path, lead, true);
  std::string posixRest = p.substr(posix.NameEnd);
  FUZZ_CHECK(posixRest.find_first_not_of('/') == std::string::npos);
  if (p.find_first_of("\\:") == std::string::npos)
    FUZZ_CHECK(posix.NameStart == parts.NameStart && posix.ExtStart == parts.ExtStart &&
               posix.NameEnd == parts.NameEnd);
  FUZZ_CHECK(posixRest.empty() || posix.NameEnd > posix.NameStart ||
             (posix.NameEnd > 0 && p[posix.NameEnd - 1] != '/'));

  // The reading from the end and the one from the start, by which the Windows exes split
  // every path, give the same parts wherever every byte stands alone.
  std::vector<char> bytes(p.begin(), p.end());  // exactly the path's bytes
  for (bool backslashInNames : {false, true}) {
    PathParts fromEnd = ScanFromEnd(bytes.data(), path.Len, NoLeadBytes(), backslashInNames);
    PathParts fromStart = ScanFromStart(bytes.data(), path.Len, NoLeadBytes(), backslashInNames);
    FUZZ_CHECK(fromEnd.NameStart == fromStart.NameStart && fromEnd.ExtStart == fromStart.ExtStart &&
               fromEnd.NameEnd == fromStart.NameEnd);
  }
  return 0;
}
