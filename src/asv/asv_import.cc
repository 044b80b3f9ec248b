#include "asv/asv_import.h"

#include "session/texts.h"

namespace conv::asv {

namespace {

constexpr int kEndOfText = 26;
constexpr int kComma = ',', kQuote = '"', kBlank = ' ', kReturn = 13, kLineFeed = 10;

// What each byte is to the reading loop, indexed by the byte + 1 (0: the end of the stream).
// Most bytes are simply stored, and the loop tells them from the rest with one look.
enum ByteKind : std::uint8_t { kStored, kEnd, kBreak, kQuoteByte, kCommaByte, kBlankByte, kNul };
constexpr std::array<std::uint8_t, 257> kKinds = [] {
  std::array<std::uint8_t, 257> k{};
  k[0] = k[1 + kEndOfText] = kEnd;
  k[1 + kReturn] = k[1 + kLineFeed] = kBreak;
  k[1 + kQuote] = kQuoteByte;
  k[1 + kComma] = kCommaByte;
  k[1 + kBlank] = kBlankByte;
  k[1 + 0] = kNul;
  return k;
}();

// The next byte to handle: the first one read ahead, else the stream's next.
int next(AsvImport& cx) {
  if (cx.ahead_count == 0) return cx.in.get();
  const int c = cx.ahead[cx.ahead_at];
  cx.ahead_at = (cx.ahead_at + 1) % kLookahead;
  --cx.ahead_count;
  return c;
}

// The byte `i` places after the next one to handle (0: that one), read ahead and kept for
// next(); -1 at the end of the stream.
int peek(AsvImport& cx, std::size_t i) {
  if (i >= kLookahead) return -1;
  while (cx.ahead_count <= i) {
    const int c = cx.in.get();
    if (c < 0) return -1;
    cx.ahead[(cx.ahead_at + cx.ahead_count) % kLookahead] = static_cast<std::uint8_t>(c);
    ++cx.ahead_count;
  }
  return cx.ahead[(cx.ahead_at + i) % kLookahead];
}

void write_field(AsvImport& cx) {
  if (cx.nul_seen) {
    cx.length = cx.nul_length;
    cx.plain_kept = cx.nul_plain_length;
  }
  if (cx.length > 0) {
    cx.DASV[cx.length] = 0;
    DASVCEL2(cx);
    sheet::GRV_INT(cx.out, cx.row);
    sheet::GRV_INT(cx.out, cx.column);
    sheet::GRV_CEL(cx.out, cx.WORK);
  }
  cx.length = cx.plain_length = cx.plain_kept = 0;
  cx.overflowed = cx.nul_seen = false;
}

void store(AsvImport& cx, int c) {
  if (cx.length < kFieldLength) {
    cx.DASV[cx.length++] = static_cast<char>(c);
  } else {
    cx.overflowed = true;
  }
  if (cx.plain_length < kFieldLength) cx.PLAIN[cx.plain_length++] = static_cast<char>(c);
  cx.plain_kept = cx.plain_length;
}

// A blank outside quotes: dropped from DASV, kept in PLAIN unless it leads or trails.
void store_outside_blank(AsvImport& cx) {
  if (cx.plain_length > 0 && cx.plain_length < kFieldLength) cx.PLAIN[cx.plain_length++] = kBlank;
}

// A NUL ends the field's text, as it ends every stored text: what stands before the first one
// is the field, and the rest up to the field's comma or line end is dropped when it is written.
void end_text_at_nul(AsvImport& cx) {
  if (cx.nul_seen) return;
  cx.nul_seen = true;
  cx.nul_length = cx.length;
  cx.nul_plain_length = cx.plain_kept;
}

// Reads up to the next carriage return or line feed (returned), or the end of the stream,
// counting the values on the way (fields that hold more than blanks).
int skip_to_line_end(AsvImport& cx) {
  int c;
  bool value = false, quoted = false;
  for (;;) {
    c = next(cx);
    if (c < 0 || c == kReturn || c == kLineFeed) break;
    if (c == kQuote) quoted = !quoted;
    if (c == kComma && !quoted) {
      cx.cells_cut += value ? 1 : 0;
      value = false;
    } else if (c != kBlank) {
      value = true;
    }
  }
  cx.cells_cut += value ? 1 : 0;
  return c;
}

// The rest of the source after line 2048, up to the end-of-text mark: its lines that hold
// something are counted.
void skip_past_last_row(AsvImport& cx, int c) {
  bool held = false;
  for (; c >= 0 && c != kEndOfText; c = next(cx)) {
    if (c == kReturn || c == kLineFeed) {
      cx.rows_cut += held ? 1 : 0;
      held = false;
    } else {
      held = true;
    }
  }
  cx.rows_cut += held ? 1 : 0;
}

// A quote is open at the line break `c`, just read. true when the quote closes before the field
// holds more than kFieldLength characters, every line break on the way counting as one: the
// breaks are then the text's own. false when the field would hold more, or the text ends
// first: a stray quote, which must not take the rest of the source with it.
bool quote_closes(AsvImport& cx, int c) {
  const std::uint64_t here = cx.in.offset() - cx.ahead_count;  // offset of the byte after c
  if (here <= cx.quote_closes_at) return true;  // a break before a closing quote found already
  std::size_t held = cx.length + (cx.overflowed ? 1 : 0) + 1;  // with the LF this break becomes
  std::size_t i = (c == kReturn && peek(cx, 0) == kLineFeed) ? 1 : 0;
  while (held <= kFieldLength) {
    const int b = peek(cx, i++);
    if (b < 0 || b == kEndOfText) return false;
    if (b == kQuote) {
      if (peek(cx, i) != kQuote) {
        cx.quote_closes_at = here + i - 1;
        return true;
      }
      ++i;  // a doubled quote: one quote of the text
    } else if (b == kReturn && peek(cx, i) == kLineFeed) {
      ++i;
    }
    ++held;
  }
  return false;
}

// The line ends: the field is written and the next row starts with the quote closed. The line
// feed after a carriage return belongs to it. false once line 2048 has ended: the rest of the
// source is skipped.
bool end_line(AsvImport& cx, int& c) {
  write_field(cx);
  ++cx.row;
  cx.column = 1;
  cx.quoted = false;
  const bool was_return = c == kReturn;
  c = next(cx);
  if (was_return && c == kLineFeed) c = next(cx);
  return cx.row <= sheet::kMaxRow;
}

// A byte order mark that opens the text marks its encoding; it is no part of the first field.
int first_byte(AsvImport& cx) {
  static constexpr int kMark[] = {0xEF, 0xBB, 0xBF};
  int c = next(cx);
  if (c != kMark[0]) return c;
  int seen = 1;
  while (seen < 3 && (c = next(cx)) == kMark[seen]) ++seen;
  if (seen == 3) return next(cx);
  // Not a mark after all: its bytes are the field's (a text is stored as it stands).
  for (int i = 0; i < seen; ++i) store(cx, kMark[i]);
  return c;
}

void TASV_QV2(AsvImport& cx) {
  int c = first_byte(cx);
  for (;;) {
    const std::uint8_t kind = kKinds[static_cast<std::size_t>(c + 1)];
    if (kind == kStored) {
      store(cx, c);
      c = next(cx);
      continue;
    }
    if (kind == kEnd) break;
    if (kind == kBreak) {
      if (cx.quoted && quote_closes(cx, c)) {
        // A line break inside a quoted text, CR, LF or CR LF: one LF of the text.
        store(cx, kLineFeed);
        const bool was_return = c == kReturn;
        c = next(cx);
        if (was_return && c == kLineFeed) c = next(cx);
      } else if (!end_line(cx, c)) {
        skip_past_last_row(cx, c);
        break;
      }
      continue;
    }
    if (kind == kQuoteByte) {
      if (cx.quoted) {
        cx.quoted = false;
      } else {
        cx.quoted = true;
        store(cx, c);
      }
    } else if (kind == kNul) {
      end_text_at_nul(cx);
    } else if (cx.quoted) {
      store(cx, c);  // a comma or a blank inside quotes
    } else if (kind == kCommaByte) {
      write_field(cx);
      if (cx.column == sheet::kMaxColumn) {
        c = skip_to_line_end(cx);
        continue;
      }
      ++cx.column;
    } else {
      store_outside_blank(cx);
    }
    c = next(cx);
  }
  write_field(cx);
  sheet::GRV_INT(cx.out, 0);
  sheet::GRV_INT(cx.out, 0);
}

}  // namespace

void DASVCEL2(AsvImport& cx) {
  const std::string_view field(cx.DASV.data(), cx.length);
  if (field.front() == kQuote) {
    sheet::build_text_cell(cx.WORK, field.substr(1));
  } else if (sheet::is_number_text(field)) {
    sheet::build_number_cell(cx.WORK, field);
  } else {
    sheet::build_text_cell(cx.WORK, std::string_view(cx.PLAIN.data(), cx.plain_kept));
  }
}

sheet::Error asv_to_native(AsvImport& cx) {
  sheet::INICIALI(cx.settings);
  cx.header.GRV_HEAD(cx.out);
  TASV_QV2(cx);
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
  return {};
}

int ASV_QV2(session::Console& con, session::Files& files, std::string& source, std::string& destination) {
  session::EXT_ARQ(source, ".CSV");
  session::EXT_ARQ(destination, ".SLV");
  if (files.ABREARQ(con, source, destination) == 0) return 0;
  con.POS_CUR(session::text::kStatusRow, session::text::kMessageColumn);
  con.write_padded(session::text::kWorking, 50);
  AsvImport cx(files.ARQ_FTE(), files.ARQ_DST());
  (void)asv_to_native(cx);
  if (files.source_failed()) return session::report_unreadable_source(con, files);
  return 1;
}

}  // namespace conv::asv
