#include "app/help.h"

namespace {

// The usage text in Shift-JIS (code page 932), written byte for byte whatever the
// console's code page. The comments give each line as it reads.
#define CRLF "\r\n"
// (empty)
const char kUsageHead[] = CRLF
    // 使用方法:<blank>
    "\x8Eg\x97p\x95\xFB\x96@: ";
// <blank>OldFileName  [-Option]
const char kUsageTail[] = " OldFileName  [-Option]" CRLF
    CRLF
    // ・実行時点の日付(MMDD)と時刻(hhmm)をOldFileNameの後方に付加し、
    "\x81" "E\x8E\xC0\x8Ds\x8E\x9E\x93_\x82\xCC\x93\xFA\x95t(MMDD)\x82\xC6\x8E\x9E\x8D\x8F(hhmm)\x82\xF0OldFileName\x82\xCC\x8C\xE3\x95\xFB\x82\xC9\x95t\x89\xC1\x82\xB5\x81" "A" CRLF
    // 　OldFileName_MMDDhhmm 形式のファイル名にします。
    "\x81@OldFileName_MMDDhhmm \x8C`\x8E\xAE\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x96\xBC\x82\xC9\x82\xB5\x82\xDC\x82\xB7\x81" "B" CRLF
    CRLF
    // [Option] と 付加される文字列
    "[Option] \x82\xC6 \x95t\x89\xC1\x82\xB3\x82\xEA\x82\xE9\x95\xB6\x8E\x9A\x97\xF1" CRLF
    // -mdhm ,  -MDHM :  _MMDDhhmm (Optionなしの場合と同じ)
    " -mdhm ,  -MDHM :  _MMDDhhmm (Option\x82\xC8\x82\xB5\x82\xCC\x8F\xEA\x8D\x87\x82\xC6\x93\xAF\x82\xB6)" CRLF
    " -d    ,  -D    :  _YYYY-MM-DD" CRLF
    " -ymd  ,  -YMD  :  _YYYYMMDD" CRLF
    " -ymdhm,  -YMDHM:  _YYYYMMDDhhmm" CRLF
    CRLF;
#undef CRLF

// Matched with the letters A to Z read as a to z.
const char* const kHelpSwitches[] = {"/h", "/help", "-h", "-help", "-?", "/?", "?"};

}  // namespace

bool IsHelpRequest(const char* fileArgument, unsigned len) {
  if (len == 0) return true;
  if (len > 5) return false;  // longer than every switch: the usual file name
  for (const char* s : kHelpSwitches)
    if (SameAsLower(fileArgument, len, s)) return true;
  return false;
}

// The text with the longest name fits what WriteStdoutText takes.
static_assert(sizeof kUsageHead - 1 + BoundedText::Capacity + sizeof kUsageTail - 1 <=
                  kStdoutTextCapacity,
              "usage text too long for WriteStdoutText");

void ComposeUsage(const BoundedText& ProgramName, TextPiece (&usage)[kUsagePieces]) {
  const TextPiece pieces[kUsagePieces] = {{kUsageHead, sizeof kUsageHead - 1, true},
                                           {ProgramName.Bytes, ProgramName.Len, false},
                                           {kUsageTail, sizeof kUsageTail - 1, true}};
  for (unsigned i = 0; i < kUsagePieces; ++i) usage[i] = pieces[i];
}
