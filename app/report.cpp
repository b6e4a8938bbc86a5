#include "app/report.h"

namespace {

// How many bytes the byte c takes in a message: a name may hold a line feed or an escape
// sequence, which would break the one line or reach a terminal as a command, so control
// bytes are shown escaped (\n, \t, \x1b); every other byte stands as it is. No control
// byte is part of a longer character in the code pages and UTF-8.
unsigned ShownWidth(unsigned char c) {
  if (c == '\n' || c == '\t') return 2;
  return c < 0x20 || c == 0x7F ? 4 : 1;
}

unsigned ShownWidth(const char* p, unsigned len) {
  unsigned width = 0;
  for (unsigned i = 0; i < len; ++i) width += ShownWidth(static_cast<unsigned char>(p[i]));
  return width;
}

void Show(MessageLine& line, const char* p, unsigned len) {
  static const char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    unsigned n = ShownWidth(c);
    if (line.Len + n > kMessageCapacity) return;  // only a reason too long for any line
    char* shown = line.Bytes + line.Len;
    line.Len += n;
    shown[0] = n == 1 ? static_cast<char>(c) : '\\';
    if (n == 2) shown[1] = c == '\n' ? 'n' : 't';
    if (n == 4) {
      shown[1] = 'x';
      shown[2] = kHex[c >> 4];
      shown[3] = kHex[c & 15];
    }
  }
}

// The most bytes of p that end between two characters and show within room.
unsigned HeadWithin(const char* p, unsigned len, unsigned room, const CharacterRule& chars) {
  unsigned low = 0, high = len < room ? len : room;  // a byte shows in at least one
  while (low < high) {  // the largest limit whose cut shows within room
    unsigned mid = low + (high - low + 1) / 2;
    if (ShownWidth(p, CharacterSafeCut(p, len, mid, chars)) <= room)
      low = mid;
    else
      high = mid - 1;
  }
  return CharacterSafeCut(p, len, low, chars);
}

const unsigned kEllipsis = 3;

}  // namespace

Message StartMessage() {
  Message m;
  m.Count = 0;
  m.Form = NamesInSystemForm;
  return m;
}

void AddWords(Message& m, const char* words) {
  unsigned n = 0;
  while (words[n] != 0) ++n;
  if (m.Count < Message::MostPieces) m.Pieces[m.Count++] = {words, n, false};
}

void AddName(Message& m, const char* bytes, unsigned len) {
  if (m.Count < Message::MostPieces) m.Pieces[m.Count++] = {bytes, len, true};
}

MessageLine ComposeMessage(const BoundedText& command, const Message& what,
                           const BoundedText& reason, const CharacterRule& chars) {
  // The line's pieces in order: the command, ": ", what was asked, ": ", the reason.
  const unsigned most = Message::MostPieces + 4;
  Message::Piece pieces[most];
  unsigned count = 0;
  pieces[count++] = {command.Bytes, command.Len, true};
  pieces[count++] = {": ", 2, false};
  for (unsigned i = 0; i < what.Count; ++i) pieces[count++] = what.Pieces[i];
  pieces[count++] = {": ", 2, false};
  pieces[count++] = {reason.Bytes, reason.Len, false};

  // Each name's room: all it shows, unless the names together do not fit what the words
  // leave. Then the names that show within an equal share keep it all, and the others
  // share the rest equally; what the division leaves over (a byte or two) stays unused.
  unsigned width[most], room[most];
  unsigned words = 0, names = 0;
  for (unsigned i = 0; i < count; ++i) {
    width[i] = ShownWidth(pieces[i].Bytes, pieces[i].Len);
    room[i] = width[i];
    if (pieces[i].Name)
      ++names;
    else
      words += width[i];
  }
  unsigned left = kMessageCapacity > words ? kMessageCapacity - words : 0;
  bool settled[most] = {};
  for (bool more = true; more;) {
    more = false;
    unsigned share = names > 0 ? left / names : 0;
    for (unsigned i = 0; i < count; ++i) {
      if (!pieces[i].Name || settled[i]) continue;
      room[i] = share;
      if (width[i] <= share) {
        room[i] = width[i];
        settled[i] = true;
        left -= width[i];
        --names;
        more = true;
      }
    }
  }

  MessageLine line;
  line.Len = 0;
  for (unsigned i = 0; i < count; ++i) {
    const Message::Piece& piece = pieces[i];
    if (room[i] >= width[i]) {
      Show(line, piece.Bytes, piece.Len);
      continue;
    }
    unsigned head = room[i] > kEllipsis ? room[i] - kEllipsis : 0;
    Show(line, piece.Bytes, HeadWithin(piece.Bytes, piece.Len, head, chars));
    Show(line, "...", kEllipsis);
  }
  return line;
}

void ReportFailure(const Message& what, const BoundedText& reason) {
  CharacterRule chars = ActiveCharacterRule();
  if (what.Form == NamesInUtf8) chars = {NoLeadBytes(), true, false};
  MessageLine line = ComposeMessage(ReadCommandName(what.Form), what, reason, chars);
  WriteErrorLine(line.Bytes, line.Len, what.Form);
}

void ReportFailure(const Message& what, const char* reason) {
  BoundedText t;
  AssignCString(t, reason);
  ReportFailure(what, t);
}
