#include "asv/asv_import.h"

#include <algorithm>
#include <bit>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/texts.h"
#include "sheet/quick_paths.h"

namespace conv::asv {

namespace {

constexpr int kEndOfText = 26;
constexpr int kQuote = '"', kBlank = ' ', kReturn = 13, kLineFeed = 10;

// What each byte is to the reading loop (AsvImport::kinds, indexed by the byte + 1, 0 for the
// end of the stream). Most bytes are simply stored, and the loop tells them from the rest with
// one look.
enum ByteKind : std::uint8_t { kStored, kEnd, kBreak, kQuoteByte, kSeparatorByte, kBlankByte, kNul };
std::array<std::uint8_t, 257> kinds_of(std::uint8_t separator) {
  std::array<std::uint8_t, 257> k{};
  k[0] = k[1 + kEndOfText] = kEnd;
  k[1 + kReturn] = k[1 + kLineFeed] = kBreak;
  k[1 + kQuote] = kQuoteByte;
  k[1 + kBlank] = kBlankByte;
  k[1 + 0] = kNul;
  if (k[1 + separator] == kStored) k[1 + separator] = kSeparatorByte;
  return k;
}

// The length of the run of bytes from `p` (at most n) that the reading loop stores one by one,
// up to the first that it handles otherwise: a quote, a line break, a NUL, the end-of-text
// mark, and outside quotes the separator or a blank as well. Sixteen bytes are looked at at once.
template <bool kInQuotes>
std::size_t stored_run(const AsvImport& cx, const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8(kQuote), ret = _mm_set1_epi8(kReturn), feed = _mm_set1_epi8(kLineFeed);
  const __m128i nul = _mm_setzero_si128(), eot = _mm_set1_epi8(kEndOfText);
  const __m128i comma = _mm_set1_epi8(static_cast<char>(cx.dialect.separator)), blank = _mm_set1_epi8(kBlank);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, ret)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, feed), _mm_cmpeq_epi8(v, nul)));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, eot));
    if constexpr (!kInQuotes) hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, blank)));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; i < n; ++i) {
    const std::uint8_t kind = cx.kinds[p[i] + 1u];
    if (kind != kStored && !(kInQuotes && (kind == kSeparatorByte || kind == kBlankByte))) break;
  }
  return i;
}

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

// After a byte 26: true when nothing but line ends and more of it follow up to the end of the
// source (as far as can be read ahead).
bool only_line_ends_follow(AsvImport& cx) {
  for (std::size_t i = 0;; ++i) {
    const int b = peek(cx, i);
    if (b < 0) return true;
    if (b != kEndOfText && b != kReturn && b != kLineFeed) return false;
  }
}

// Whether `c` ends the text: the end of the source, or a byte 26 where it ends the text (the
// menu's: anywhere; the command line's: only where nothing but line ends and more of it follow).
bool text_ends(AsvImport& cx, int c) {
  return c < 0 || (c == kEndOfText && (!cx.end_of_text_at_end_only || only_line_ends_follow(cx)));
}

// The cell in WORK, at the field's row and column.
void write_cell(AsvImport& cx) { sheet::write_entry(cx.out, cx.row, cx.column, cx.WORK); }

// The number cell of a field that is a number in the dialect; false, with nothing built, for
// any other field.
[[gnu::noinline]] bool build_decimal_comma_number(AsvImport& cx, std::string_view field) {
  std::array<char, kFieldLength> text;
  const std::size_t n = field.size() <= kFieldLength ? number_text_of(cx.dialect, field, text.data()) : 0;
  if (n == 0) return false;
  const std::string_view number(text.data(), n);
  return sheet::build_number_cell_if_number(cx.WORK, number, cx.compiled_constants);
}

[[gnu::always_inline]] inline bool build_number(AsvImport& cx, std::string_view field) {
  if (cx.dialect.decimal != ',') return sheet::build_number_cell_if_number(cx.WORK, field, cx.compiled_constants);
  return build_decimal_comma_number(cx, field);
}

// With a decimal comma, a quoted field that is a number with that comma and nothing else (a
// writer quotes it for its comma) is a number; every other quoted field is a text.
// The text cell of `text`, counted where the cell cannot hold all of the field.
void build_text(AsvImport& cx, std::string_view text) {
  if (cx.overflowed || text.size() > sheet::kMaxText) ++cx.texts_cut;
  sheet::build_text_cell(cx.WORK, text);
}

// A field that is no number in the dialect: its text, counted where it is a number that no
// cell holds.
void build_not_number(AsvImport& cx, std::string_view field, std::string_view text) {
  if (sheet::is_number_out_of_range(field)) ++cx.numbers_as_text;
  build_text(cx, text);
}

void build_quoted(AsvImport& cx, std::string_view text, bool exact) {
  if (exact && cx.dialect.decimal == ',' && text.find(',') != std::string_view::npos && build_number(cx, text)) return;
  build_text(cx, text);
}

void write_field(AsvImport& cx) {
  if (cx.nul_seen) {
    cx.length = cx.nul_length;
    cx.plain_kept = cx.nul_plain_length;
  }
  if (cx.length > 0) {
    cx.DASV[cx.length] = 0;
    DASVCEL2(cx);
    write_cell(cx);
  }
  cx.length = cx.plain_length = cx.plain_kept = cx.closed_length = 0;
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

// What store() does for each of `n` bytes, at once.
void store_bytes(AsvImport& cx, const std::uint8_t* p, std::size_t n) {
  const std::size_t kept = std::min(n, kFieldLength - cx.length);
  sheet::copy_bytes(cx.DASV.data() + cx.length, p, kept);
  cx.length += kept;
  if (kept < n) cx.overflowed = true;
  const std::size_t plain = std::min(n, kFieldLength - cx.plain_length);
  sheet::copy_bytes(cx.PLAIN.data() + cx.plain_length, p, plain);
  cx.plain_length += plain;
  cx.plain_kept = cx.plain_length;
}

// Stores the run of bytes to be stored that follows in the source's buffer, when none is
// waiting read ahead, and passes over it.
void store_run(AsvImport& cx) {
  if (!sheet::kQuickPaths || cx.ahead_count != 0) return;
  const std::span<const std::uint8_t> buffered = cx.in.buffered();
  const std::size_t n = cx.quoted ? stored_run<true>(cx, buffered.data(), buffered.size())
                                  : stored_run<false>(cx, buffered.data(), buffered.size());
  if (n == 0) return;
  store_bytes(cx, buffered.data(), n);
  cx.in.skip(n);
}

// At the start of a field, with nothing read ahead: a field that lies whole in the source's
// buffer up to the separator or line break that ends it, and is either bytes stored as they stand
// or a quoted text of such bytes (no doubled quote, no line break), is written from there at
// once, as the loop would write it after storing its bytes one by one; then it and its
// separator are passed over. true when the next field starts the same way; false when the loop
// is to go on from the byte after what was passed over (a line break, the separator of column
// 256, or the field itself when it is not of that kind).
bool quick_field(AsvImport& cx) {
  if (cx.ahead_count != 0) return false;
  const std::span<const std::uint8_t> buffered = cx.in.buffered();
  const std::uint8_t* const p = buffered.data();
  // A field of the kind taken here ends within these bytes, its quotes and next byte included.
  const std::size_t size = std::min(buffered.size(), kFieldLength + 2);
  const std::size_t n = stored_run<false>(cx, p, size);
  if (n == size) return false;
  std::size_t end = n;  // where the byte after the field lies
  bool quoted = false;
  if (p[n] == kQuote) {
    if (n != 0) return false;
    const std::size_t m = stored_run<true>(cx, p + 1, size - 1);
    end = m + 2;
    if (end >= size || p[m + 1] != kQuote || m + 1 > kFieldLength) return false;
    quoted = true;
  } else if (n > kFieldLength) {
    return false;
  }
  const std::uint8_t after = p[end];
  const std::uint8_t separator = cx.dialect.separator;
  if (after != separator && after != kReturn && after != kLineFeed) return false;
  if (quoted) {
    build_quoted(cx, std::string_view(reinterpret_cast<const char*>(p + 1), end - 2), true);
    write_cell(cx);
  } else if (n > 0) {
    const std::string_view field(reinterpret_cast<const char*>(p), n);
    if (!build_number(cx, field)) build_not_number(cx, field, field);
    write_cell(cx);
  }
  if (after == separator && cx.column < sheet::kMaxColumn) {
    cx.in.skip(end + 1);
    ++cx.column;
    return true;
  }
  cx.in.skip(end);
  return false;
}

// Gain of the quick fields and runs: bench/asv_bench.cc asv_to_native against a build with SLVCONV_REFERENCE_PATHS.
void quick_fields(AsvImport& cx) {
  while (sheet::kQuickPaths && quick_field(cx)) {
  }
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
    if (cx.bounded && cx.in.offset() - cx.line_start > sheet::kMaxTextLine) {
      cx.line_too_long = true;
      return -1;
    }
    if (c == kQuote) quoted = !quoted;
    if (c == cx.dialect.separator && !quoted) {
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
  for (; !text_ends(cx, c); c = next(cx)) {
    if (cx.bounded && cx.in.offset() > sheet::kMaxTextSource) {
      cx.count_stopped = true;
      break;
    }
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
  cx.line_start = cx.in.offset() - cx.ahead_count;
  ++cx.row;
  cx.column = 1;
  cx.quoted = false;
  const bool was_return = c == kReturn;
  if (cx.ahead_count == 0 && !cx.in.buffered().empty()) {
    if (was_return && cx.in.buffered().front() == kLineFeed) cx.in.skip(1);
    if (cx.row <= sheet::kMaxRow) quick_fields(cx);
    c = next(cx);
  } else {
    c = next(cx);
    if (was_return && c == kLineFeed) c = next(cx);
  }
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

// Outside quotes, a quote opens them by the menu's rule anywhere; by the other where it begins
// the field, or right after the quote that closed them (a doubled quote: one quote of the text).
bool quote_opens(const AsvImport& cx) {
  if (cx.dialect.menu_quotes || (cx.length == 0 && !cx.overflowed)) return true;
  return cx.closed_length != 0 && cx.in.offset() - cx.ahead_count - 1 == cx.closed_at;
}

void TASV_QV2(AsvImport& cx) {
  cx.kinds = kinds_of(cx.dialect.separator);
  int c = first_byte(cx);
  for (;;) {
    if (cx.bounded && cx.in.offset() - cx.line_start > sheet::kMaxTextLine) {
      cx.line_too_long = true;
      break;
    }
    const std::uint8_t kind = cx.kinds[static_cast<std::size_t>(c + 1)];
    if (kind == kStored) {
      store(cx, c);
      store_run(cx);
      c = next(cx);
      continue;
    }
    if (kind == kEnd) {
      if (text_ends(cx, c)) break;  // kEnd: the end of the source, or a byte 26
      ++cx.eot_replaced;  // in the middle of the text: a character without a place
      store(cx, '?');
      c = next(cx);
      continue;
    }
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
        cx.closed_length = cx.length;
        cx.closed_at = cx.in.offset() - cx.ahead_count;
      } else {
        cx.quoted = quote_opens(cx);
        store(cx, c);
        store_run(cx);
      }
    } else if (kind == kNul) {
      end_text_at_nul(cx);
    } else if (cx.quoted) {
      store(cx, c);  // the separator or a blank inside quotes
      store_run(cx);
    } else if (kind == kSeparatorByte) {
      write_field(cx);
      if (cx.column == sheet::kMaxColumn) {
        c = skip_to_line_end(cx);
        continue;
      }
      ++cx.column;
      quick_fields(cx);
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
    build_quoted(cx, field.substr(1), cx.closed_length == cx.length && !cx.overflowed);
  } else if (!build_number(cx, field)) {
    build_not_number(cx, field, std::string_view(cx.PLAIN.data(), cx.plain_kept));
  }
}

sheet::Error asv_to_native(AsvImport& cx) {
  sheet::INICIALI(cx.settings);
  cx.header.GRV_HEAD(cx.out);
  TASV_QV2(cx);
  if (cx.line_too_long) return {sheet::Fault::kLineTooLong, cx.line_start};
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
  return {};
}

console::OptionResult ASV_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination) {
  if (!files::open_for_option(con, files, option, source, destination)) return 0;
  AsvImport cx(files.ARQ_FTE(), files.ARQ_DST());
  (void)asv_to_native(cx);
  if (files.source_failed()) return files::report_unreadable_source(con, files);
  return 1;
}

}  // namespace conv::asv
