#include "dif/dif_import.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/texts.h"
#include "sheet/text_scan.h"

namespace conv::dif {

namespace {

constexpr int kReturn = 13, kLineFeed = 10, kComma = ',', kQuote = '"';
constexpr std::size_t kWorkingWidth = 44;
constexpr std::size_t kNoMemoryWidth = 45;
constexpr std::uint8_t kFixedCall = 0xC1;  // a fixed function call: C1, the function's index
// Indexes of the functions the special values stand for.
constexpr std::uint8_t kFunctionERRO = 12, kFunctionFALSO = 14, kFunctionND = 24, kFunctionVERD = 42;

// Follows the source name.
constexpr std::string_view kNotDif = " N\x84o e' um arquivo DIF";
constexpr std::string_view kNoMemory = "Mem\xA2ria insuficiente";

enum class Ending { kLine, kComma, kEndOfFile, kTooLong };

// The bytes from the source's buffer up to the first that is one of a, b, c, d, when nothing is
// waiting to be read again and nothing is being kept: the run of bytes that next() would return
// one at a time before that one. Empty otherwise. The caller passes over the run (skip).
std::span<const std::uint8_t> plain_run(DifImport& cx, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  if (cx.taking || cx.ahead_at < cx.ahead_end) return {};
  const std::span<const std::uint8_t> buffered = cx.in.buffered();
  return buffered.first(sheet::find_first_of(buffered.data(), buffered.size(), a, b, c, d));
}

int next(DifImport& cx) {
  int c;
  if (cx.ahead_at < cx.ahead_end) {
    c = cx.ahead[cx.ahead_at++];
  } else {
    cx.ahead_at = cx.ahead_end = 0;
    c = cx.in.get();
  }
  if (c >= 0 && cx.taking && cx.taken_n < cx.taken.size()) cx.taken[cx.taken_n++] = static_cast<std::uint8_t>(c);
  return c;
}

// Gives back the byte the last next() returned, for the next one to return again.
void unget(DifImport& cx, int c) {
  if (c < 0) return;  // the end stays the end
  if (cx.taking && cx.taken_n > 0) --cx.taken_n;
  if (cx.ahead_at > 0) {
    --cx.ahead_at;
  } else {
    cx.ahead[0] = static_cast<std::uint8_t>(c);
    cx.ahead_end = 1;
  }
}

// A line ends with CR LF, a lone LF or a lone CR; `c` is its first byte.
bool line_end(DifImport& cx, int c) {
  if (c == kLineFeed) return true;
  if (c != kReturn) return false;
  const int after = next(cx);
  if (after != kLineFeed) unget(cx, after);
  return true;
}

// Reads up to the end of the line, or up to a comma when `at_comma`, and keeps the first
// `limit` bytes in `dest` with a NUL after them; double quotes are dropped wherever they stand
// when `drop_quotes`. `length` counts the bytes before the first NUL, which ends the field as
// it ends every stored text.
// A line past kMaxTextLine, where the import is bounded: the source ends there.
bool too_long(DifImport& cx, std::uint64_t seen) {
  if (!cx.bounded || seen <= sheet::kMaxTextLine) return false;
  cx.line_too_long = true;
  return true;
}

Ending read_field(DifImport& cx, char* dest, std::size_t limit, std::size_t& length, bool at_comma,
                  bool drop_quotes) {
  std::size_t n = 0;
  Ending ending;
  const std::uint64_t from = cx.in.offset();
  for (;;) {
    if (too_long(cx, cx.in.offset() - from)) {
      ending = Ending::kEndOfFile;
      break;
    }
    // The bytes up to the next one that ends the field or is dropped, at once.
    const auto run = plain_run(cx, kReturn, kLineFeed, at_comma ? kComma : kReturn, drop_quotes ? kQuote : kLineFeed);
    if (!run.empty()) {
      const std::size_t kept = std::min(run.size(), limit - n);
      sheet::copy_bytes(dest + n, run.data(), kept);
      n += kept;
      cx.in.skip(run.size());
    }
    const int c = next(cx);
    if (c < 0) {
      ending = Ending::kEndOfFile;
      break;
    }
    if (line_end(cx, c)) {
      ending = Ending::kLine;
      break;
    }
    if (c == kComma && at_comma) {
      ending = Ending::kComma;
      break;
    }
    if (c == kQuote && drop_quotes) continue;
    if (n < limit) dest[n++] = static_cast<char>(c);
  }
  dest[n] = 0;
  length = static_cast<std::size_t>(std::find(dest, dest + n, '\0') - dest);
  return ending;
}

// The bytes up to the next comma, wherever it stands: a line without one goes on into the
// following lines, so that a line that is not where it was expected costs one item, not the
// rest of the file. The first kIntegerLength bytes are converted. false at the end of the file.
bool read_integer(DifImport& cx, std::int16_t& value) {
  char digits[kIntegerLength + 1];
  std::size_t n = 0;
  const std::uint64_t from = cx.in.offset();
  for (int c = next(cx); c != kComma; c = next(cx)) {
    if (c < 0 || too_long(cx, cx.in.offset() - from)) return false;
    if (n < kIntegerLength) digits[n++] = static_cast<char>(c);
  }
  value = integer_of({digits, n});
  return true;
}

// The vector number up to its comma, the value up to the end of the line. false when the file
// ended in them.
bool read_pair(DifImport& cx, std::int16_t& first, std::int16_t& second) {
  if (!read_integer(cx, first)) return false;
  char digits[kIntegerLength + 1];
  std::size_t n = 0;
  const Ending e = read_field(cx, digits, kIntegerLength, n, false, false);
  second = integer_of({digits, n});
  return e != Ending::kEndOfFile;
}

struct StringLine {
  Ending ending = Ending::kLine;
  bool quote_alone = false;  // a quote that is not half of a doubled one
  bool closed = false;       // such a quote ended the line
};

// The rest of one line of a string: a doubled quote is one quote of the text, any other quote
// is dropped. Its characters are stored from dest[n] on while n is below kTextLength, and all
// are counted in `count`; with `bounded`, reading stops once count passes kTextLength.
StringLine read_string_line(DifImport& cx, char* dest, std::size_t& n, std::size_t& count, bool bounded) {
  StringLine line;
  const std::uint64_t from = cx.in.offset();
  for (;;) {
    if (too_long(cx, cx.in.offset() - from)) {
      line.ending = Ending::kEndOfFile;
      return line;
    }
    // The characters up to the next quote or line end, at once, where no bound is kept.
    if (const auto run = bounded ? std::span<const std::uint8_t>{} : plain_run(cx, kReturn, kLineFeed, kQuote, kQuote);
        !run.empty()) {
      const std::size_t kept = n < kTextLength ? std::min(run.size(), kTextLength - n) : 0;
      sheet::copy_bytes(dest + n, run.data(), kept);
      n += kept;
      count += run.size();
      line.closed = false;
      cx.in.skip(run.size());
    }
    if (bounded && (count > kTextLength || cx.taken_n + 4 > cx.taken.size())) {
      line.ending = Ending::kTooLong;
      return line;
    }
    const int c = next(cx);
    if (c < 0) {
      line.ending = Ending::kEndOfFile;
      return line;
    }
    if (line_end(cx, c)) return line;
    if (c == kQuote) {
      const int after = next(cx);
      if (after != kQuote) {
        unget(cx, after);
        line.quote_alone = line.closed = true;
        continue;
      }
    }
    line.closed = false;
    if (n < kTextLength) dest[n++] = static_cast<char>(c);
    ++count;
  }
}

// The later lines read for a string that did not close go back ahead of the source, to be read
// as the items that follow its first line.
void give_back(DifImport& cx) {
  cx.taking = false;
  const std::size_t rest = cx.ahead_end - cx.ahead_at;
  std::memmove(cx.ahead.data() + cx.taken_n, cx.ahead.data() + cx.ahead_at, rest);
  std::memcpy(cx.ahead.data(), cx.taken.data(), cx.taken_n);
  cx.ahead_at = 0;
  cx.ahead_end = cx.taken_n + rest;
}

// A string line into `dest` (at most kTextLength characters and a NUL); `length` counts the
// characters before the first NUL. A line that opens with a quote and has no other quote of its
// own goes on over the following lines up to the line that ends with its closing quote, each
// line end inside being one LF of the text, as long as the whole holds at most kTextLength
// characters; otherwise, and when the file ends first, the string is its first line alone.
void read_string(DifImport& cx, char* dest, std::size_t& length) {
  std::size_t n = 0, count = 0;
  const int first = next(cx);
  const bool opened = first == kQuote;
  if (!opened) unget(cx, first);
  const StringLine line = read_string_line(cx, dest, n, count, false);
  if (opened && !line.quote_alone && line.ending == Ending::kLine) {
    const std::size_t first_n = n;
    cx.taking = true;
    cx.taken_n = 0;
    for (;;) {
      if (n < kTextLength) dest[n++] = static_cast<char>(kLineFeed);
      ++count;
      const StringLine more = read_string_line(cx, dest, n, count, true);
      if (more.closed && count <= kTextLength && more.ending != Ending::kTooLong) {
        cx.taking = false;
        break;
      }
      if (more.ending != Ending::kLine) {
        n = first_n;
        give_back(cx);
        break;
      }
    }
  }
  dest[n] = 0;
  length = static_cast<std::size_t>(std::find(dest, dest + n, '\0') - dest);
}

// One header item into ITEMFIX entry k. false when the file ended before its string line; the
// end of the file ends that last line.
bool LER_ITEM(DifImport& cx, int k) {
  HeaderItem& item = cx.ITEMFIX[static_cast<std::size_t>(k)];
  item = HeaderItem{};
  std::size_t n = 0;
  if (read_field(cx, item.topic.data(), kTopicLength, n, false, false) == Ending::kEndOfFile) return false;
  if (!read_pair(cx, item.vector, item.value)) return false;
  read_string(cx, item.text.data(), item.text_length);
  return true;
}

// The end of the line whose bytes start at p[i], in the n bytes from p: `at` is where its CR or
// LF lies and `next` where the following line starts. false when the buffer ends first, or
// ends at a CR, so that whether a LF follows it is not known.
struct LineEnd {
  std::size_t at = 0, next = 0;
};
bool line_end_in(const std::uint8_t* p, std::size_t n, std::size_t i, std::uint8_t also, LineEnd& end) {
  const std::size_t at = i + sheet::find_first_of(p + i, n - i, kReturn, kLineFeed, kLineFeed, also);
  if (at >= n || (p[at] == kReturn && at + 1 >= n)) return false;
  end.at = at;
  end.next = at + 1 + (p[at] == kReturn && p[at + 1] == kLineFeed ? 1 : 0);
  return true;
}

// Bytes p[from, to) into dest as read_field keeps them: the first `limit`, then a NUL, and the
// length up to the first NUL.
void keep_field(const std::uint8_t* p, std::size_t from, std::size_t to, char* dest, std::size_t limit, std::size_t& length) {
  const std::size_t n = std::min(to - from, limit);
  sheet::copy_bytes(dest, p + from, n);
  dest[n] = 0;
  length = sheet::text_length(dest, n);
}

// LER_DDIF for an item that lies whole in the source's buffer, with nothing waiting to be read
// again: read where it lies, with the same result, and passed over. false, with nothing passed
// over, when the item ends past the buffer, and for a string whose line opens with a quote and
// closes with none of its own (it may go on over the next lines): read_string sees to those.
#if defined(__SSE2__)
// Where the next 16 x kChunks bytes from p hold a comma, a line end (CR or LF), and a quote or
// a NUL: bit i for p[i].
struct Marks {
  std::uint64_t comma = 0, line_end = 0, odd = 0;
  std::uint64_t pair = 0;  // a CR with a LF after it: the line end of two bytes
};
template <int kChunks>
Marks marks_of(const std::uint8_t* p) {
  Marks m;
  const __m128i comma = _mm_set1_epi8(kComma), ret = _mm_set1_epi8(kReturn), feed = _mm_set1_epi8(kLineFeed);
  const __m128i quote = _mm_set1_epi8(kQuote), nul = _mm_setzero_si128();
  for (int k = 0; k < kChunks; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto bits = [&](__m128i x) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x)) & 0xFFFFu) << (16 * k);
    };
    const __m128i r = _mm_cmpeq_epi8(v, ret), f = _mm_cmpeq_epi8(v, feed);
    m.comma |= bits(_mm_cmpeq_epi8(v, comma));
    m.line_end |= bits(_mm_or_si128(r, f));
    m.pair |= bits(r);
    m.odd |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, nul)));
  }
  m.pair &= m.line_end >> 1 & ~m.pair >> 1;  // the byte after the CR is a LF
  return m;
}

// The n bytes (at most 64) from p into dest, and a NUL after them; p[0, 64) must all be there.
void copy_marked(char* dest, const std::uint8_t* p, std::size_t n) {
  std::memcpy(dest, p, 16);
  if (n > 16) std::memcpy(dest + 16, p + 16, 48);
  dest[n] = 0;
}

// The type indicator of the bytes before the comma, as integer_of reads them.
std::int16_t indicator_of(const std::uint8_t* p, std::size_t n) {
  if (n == 0) return 0;
  const unsigned last = p[n - 1] - static_cast<unsigned>('0');
  if (n == 1 && last <= 9) return static_cast<std::int16_t>(last);
  if (n == 2 && p[0] == '-' && last <= 9) return static_cast<std::int16_t>(-static_cast<int>(last));
  return integer_of({reinterpret_cast<const char*>(p), std::min(n, kIntegerLength)});
}

// Bits from..to-1 (to at most 63).
constexpr std::uint64_t bits_between(unsigned from, unsigned to) {
  return ((std::uint64_t{1} << to) - 1) & ~((std::uint64_t{1} << from) - 1);
}

// quick_item for the usual items, read from the marks of their first 16 x kChunks bytes: a
// number part without quotes or NULs, then a line without them, or the string line of a text
// without them, bare or between a pair of quotes. false, with nothing read, for any other.
// p[0, 128) must all lie in the buffer.
template <int kChunks>
bool marked_item(DifImport& cx, const std::uint8_t* p) {
  constexpr unsigned kLooked = 16 * kChunks;
  const Marks m = marks_of<kChunks>(p);
  if (m.comma == 0) return false;
  const auto indicator = static_cast<unsigned>(std::countr_zero(m.comma));
  // The line end after the comma, and where the next line starts (a CR must not be the last
  // byte looked at, for a LF may follow it).
  const std::uint64_t first_ends = m.line_end & ~((std::uint64_t{2} << indicator) - 1);
  if (first_ends == 0) return false;
  const auto number_end = static_cast<unsigned>(std::countr_zero(first_ends));
  if (number_end + 3 > kLooked) return false;
  const unsigned line = number_end + 1 + static_cast<unsigned>(m.pair >> number_end & 1);
  const std::uint64_t second_ends = m.line_end & ~((std::uint64_t{1} << line) - 1);
  if (second_ends == 0) return false;
  const auto text_end = static_cast<unsigned>(std::countr_zero(second_ends));
  if (text_end + 2 > kLooked) return false;
  const unsigned next = text_end + 1 + static_cast<unsigned>(m.pair >> text_end & 1);
  if ((m.odd & bits_between(indicator + 1, number_end)) != 0) return false;
  const std::uint64_t odd = m.odd & bits_between(line, text_end);
  DataItem& d = cx.DDIF;
  const std::int16_t kind = indicator_of(p, indicator);
  unsigned from = line, to = text_end;
  if (odd != 0) {
    // Only a string of a text between two quotes that stand first and last on the line.
    if (kind != kStringItem || text_end < line + 2 || odd != ((std::uint64_t{1} << line) | (std::uint64_t{1} << (text_end - 1))) ||
        p[line] != kQuote || p[text_end - 1] != kQuote) {
      return false;
    }
    ++from;
    --to;
  }
  d.kind = kind;
  d.number_length = number_end - indicator - 1;
  copy_marked(d.number.data(), p + indicator + 1, d.number_length);
  d.text_length = to - from;
  copy_marked(d.text.data(), p + from, d.text_length);
  cx.in.skip(next);
  return true;
}
#endif

bool quick_item(DifImport& cx) {
  if (cx.taking || cx.ahead_at < cx.ahead_end) return false;
  const std::span<const std::uint8_t> buffered = cx.in.buffered();
  const std::uint8_t* const p = buffered.data();
  const std::size_t size = buffered.size();
#if defined(__SSE2__)
  if (size >= 128 && (marked_item<2>(cx, p) || marked_item<4>(cx, p))) return true;
#endif
  // The type indicator, up to its comma wherever it stands, as read_integer reads it.
  const auto* comma = static_cast<const std::uint8_t*>(std::memchr(p, kComma, size));
  if (comma == nullptr) return false;
  const auto indicator = static_cast<std::size_t>(comma - p);
  LineEnd number;
  if (!line_end_in(p, size, indicator + 1, kLineFeed, number)) return false;
  DataItem& d = cx.DDIF;
  const std::int16_t kind = integer_of({reinterpret_cast<const char*>(p), std::min(indicator, kIntegerLength)});
  std::size_t i = number.next;
  // In a string item a doubled quote is one quote of the text; any other quote is dropped.
  const bool string = kind == kStringItem;
  const bool opened = string && i < size && p[i] == kQuote;
  if (opened) ++i;
  bool quote_alone = false;
  std::size_t n = 0;
  for (;;) {
    LineEnd end;
    if (!line_end_in(p, size, i, kQuote, end)) return false;
    const std::size_t kept = std::min(end.at - i, kTextLength - n);
    sheet::copy_bytes(d.text.data() + n, p + i, kept);
    n += kept;
    if (p[end.at] != kQuote) {
      i = end.next;
      break;
    }
    // A line end that follows is then found in the buffer, so the byte after lies in it.
    if (string && end.at + 1 < size && p[end.at + 1] == kQuote) {
      if (n < kTextLength) d.text[n++] = static_cast<char>(kQuote);
      i = end.at + 2;
    } else {
      quote_alone = true;
      i = end.at + 1;
    }
  }
  if (opened && !quote_alone) return false;
  d.text[n] = 0;
  d.text_length = sheet::text_length(d.text.data(), n);
  d.kind = kind;
  keep_field(p, indicator + 1, number.at, d.number.data(), kNumberLength, d.number_length);
  cx.in.skip(i);
  return true;
}

// One data item into DDIF; false as for LER_ITEM. The second line of a string item is a string
// line; that of any other item, an indicator or a special word, loses every double quote.
bool LER_DDIF(DifImport& cx) {
  if (quick_item(cx)) return true;
  DataItem& d = cx.DDIF;
  if (!read_integer(cx, d.kind)) return false;
  if (read_field(cx, d.number.data(), kNumberLength, d.number_length, false, false) == Ending::kEndOfFile) {
    return false;
  }
  if (d.kind == kStringItem) {
    read_string(cx, d.text.data(), d.text_length);
  } else {
    (void)read_field(cx, d.text.data(), kTextLength, d.text_length, false, true);
  }
  return true;
}

sheet::Error EHDR_DIF(DifImport& cx) {
  for (int k = kTable; k <= kTuples; ++k) {
    if (!LER_ITEM(cx, k) || cx.ITEMFIX[static_cast<std::size_t>(k)].topic_text() != kTopics[k]) {
      return {sheet::Fault::kBadHeader, cx.in.offset()};
    }
  }
  for (auto& label : cx.LABEL) label.reset();
  cx.labels = false;
  const HeaderItem& item = cx.ITEMFIX[3];
  for (;;) {
    if (!LER_ITEM(cx, 3)) return {sheet::Fault::kBadHeader, cx.in.offset()};
    if (item.topic_text() == kLabelTopic) {
      cx.labels = true;
      // A label for a vector outside the sheet's columns has no place and is dropped.
      if (item.vector >= 1 && item.vector <= sheet::kMaxColumn) {
        try {
          cx.LABEL[static_cast<std::size_t>(item.vector)].emplace(item.string(), cx.label_pool);
        } catch (const std::bad_alloc&) {
          return {sheet::Fault::kOutOfMemory, cx.in.offset()};
        }
      }
    } else if (item.topic_text() == kTopics[kData]) {
      return {};
    }
  }
}

// No cell: a record of size 0. Its first unit is cleared, the rest of WORK is never read (the
// next record built clears or writes all of its own).
void no_cell(sheet::Work& w) { std::memset(w.data(), 0, 16); }

// A string as a text cell; an empty string and one blank alone give no cell.
void text_cell(sheet::Work& w, std::string_view text) {
  if (text.empty() || text == " ") {
    no_cell(w);
    return;
  }
  sheet::build_text_cell(w, text);
}

void special_cell(sheet::Work& w, std::uint8_t kind, std::uint8_t function) {
  std::memset(w.data(), 0, sheet::kCodeArea + 16);  // the record's two units
  w[sheet::kKindByte] = kind;
  std::uint8_t* code = w.data() + sheet::kCodeArea;
  code[0] = kFixedCall;
  code[1] = function;
  code[2] = 0xFF;
  code[3] = 0xFF;
  sheet::set_size(w, sheet::kCodeArea + 4);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void write_cell(DifImport& cx, int row, int column) {
  if (cx.WORK[sheet::kSizeByte] == 0) return;
  sheet::write_entry(cx.out, row, column, cx.WORK);
}

// Centred as if every column were 9 characters wide, and kept within the sheet's columns.
int title_column(int vectors, std::size_t length) {
  const int column = (vectors * 9 - static_cast<int>(length)) / 18 + 1;
  return std::clamp(column, 1, sheet::kMaxColumn);
}

// The tuples from the one past row 2048 to the end of the data, read only to be counted.
void count_rows_cut(DifImport& cx) {
  ++cx.rows_cut;
  while (cx.count_rows_cut && LER_DDIF(cx)) {
    const DataItem& d = cx.DDIF;
    if (d.kind != kStringItem && d.string() == kEndData) {
      cx.ended = true;
      break;
    }
    if (cx.bounded && cx.in.offset() > sheet::kMaxTextSource) {
      cx.count_stopped = true;
      break;
    }
    if (d.kind == kSpecialItem) ++cx.rows_cut;
  }
}

void TDIF_QV2(DifImport& cx) {
  cx.row = cx.column = 0;
  cx.tuple_open = false;
  const HeaderItem& table = cx.ITEMFIX[kTable];
  if (table.text_length > 0) {
    cx.row = 1;
    text_cell(cx.WORK, table.string());
    write_cell(cx, 1, title_column(cx.ITEMFIX[kVectors].value, table.text_length));
  }
  if (cx.labels) {
    ++cx.row;
    for (int v = 1; v <= sheet::kMaxColumn; ++v) {
      const auto& label = cx.LABEL[static_cast<std::size_t>(v)];
      if (!label) continue;
      text_cell(cx.WORK, *label);
      write_cell(cx, cx.row, v);
    }
  }
  // The end of the file ends the data as EOD does; an item it cut short is dropped.
  while (LER_DDIF(cx)) {
    const DataItem& d = cx.DDIF;
    // A string that reads EOD is a text; only the other items end the data with it.
    if (d.kind != kStringItem && d.string() == kEndData) {
      cx.ended = true;
      break;
    }
    if (d.kind == kSpecialItem) {
      if (++cx.row > sheet::kMaxRow) {
        count_rows_cut(cx);
        break;
      }
      cx.column = 0;
      cx.tuple_open = true;
      continue;
    }
    if (cx.column <= sheet::kMaxColumn) ++cx.column;
    // Values before the first tuple have no row of their own, and those past column 256 no
    // column: both are read and dropped.
    if (cx.tuple_open && cx.column > sheet::kMaxColumn) ++cx.cells_cut;
    if (!cx.tuple_open || cx.column > sheet::kMaxColumn) continue;
    DDIFCEL2(cx);
    write_cell(cx, cx.row, cx.column);
  }
  sheet::GRV_INT(cx.out, 0);
  sheet::GRV_INT(cx.out, 0);
}

}  // namespace

void DDIFCEL2(DifImport& cx) {
  const DataItem& d = cx.DDIF;
  sheet::Work& w = cx.WORK;
  if (d.kind == kStringItem) {
    text_cell(w, d.string());
    return;
  }
  // Most items are values: their indicator is looked at first.
  switch (d.text_length == 1 && d.text[0] == 'V' ? kValue : PSQ_STR(d.string())) {
    case kValue: {
      // A number part that is no number (a date written as 2/19/14) is kept as its text.
      const std::string_view number = trimmed(d.number_text());
      if (sheet::build_number_cell_if_number(w, number)) {
      } else if (!number.empty()) {
        sheet::build_text_cell(w, number);
      } else {
        no_cell(w);
      }
      break;
    }
    case kNotAvailable:
      special_cell(w, sheet::kNotAvailableFlag, kFunctionND);
      break;
    case kErrorValue:
      special_cell(w, sheet::kErrorFlag, kFunctionERRO);
      break;
    case kTrue:
      special_cell(w, sheet::kLogical, kFunctionVERD);
      w[sheet::kValueArea] = 1;
      break;
    case kFalse:
      special_cell(w, sheet::kLogical, kFunctionFALSO);
      break;
    default:  // no value indicator: no cell
      no_cell(w);
      break;
  }
}

sheet::Error dif_to_native(DifImport& cx) {
  const sheet::Error error = EHDR_DIF(cx);
  if (!error.ok()) return error;
  sheet::INICIALI(cx.settings);
  cx.header.GRV_HEAD(cx.out);
  TDIF_QV2(cx);
  if (cx.line_too_long) return {sheet::Fault::kLineTooLong, cx.in.offset()};
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
  return {};
}

int DIF_QV2(console::Console& con, files::Files& files, std::string& source, std::string& destination) {
  files::EXT_ARQ(source, ".DIF");
  files::EXT_ARQ(destination, ".SLV");
  if (files.ABREARQ(con, source, destination) == 0) return 0;
  con.POS_CUR(console::text::kStatusRow, console::text::kMessageColumn);
  con.write_padded(console::text::kWorking, kWorkingWidth);
  sheet::Error error;
  {
    DifImport cx(files.ARQ_FTE(), files.ARQ_DST());
    error = dif_to_native(cx);
  }
  if (files.source_failed()) return files::report_unreadable_source(con, files);
  if (error.ok()) return 1;
  if (error.fault == sheet::Fault::kOutOfMemory) {
    // Told first, then reported as a file that is no DIF table: two messages, two keys.
    con.POS_CUR(console::text::kStatusRow, console::text::kMessageColumn);
    con.write_padded(kNoMemory, kNoMemoryWidth);
    con.bell();
    con.wait_key();
  }
  files::report_failure(con, con.screen_text_of(source) + std::string(kNotDif), 0);
  files.abandon();
  return 0;
}

}  // namespace conv::dif
