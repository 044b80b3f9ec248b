// Gain: bench/dif_bench.cc dif_to_native against a build with SLVCONV_REFERENCE_PATHS (and
// the SSE2 marks against the SLVCONV_NO_SSE2 build).
#include "dif/dif_import_quick.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sheet/quick_paths.h"
#include "sheet/text_scan.h"

namespace conv::dif {

namespace {

constexpr int kReturn = 13, kLineFeed = 10, kComma = ',', kQuote = '"';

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
  cx.item_number = {reinterpret_cast<const char*>(p + indicator + 1), number_end - indicator - 1};
  cx.item_text = {reinterpret_cast<const char*>(p + from), to - from};
  cx.in.skip(next);  // within the buffer, which keeps its bytes until the source is read again
  return true;
}
#endif

}  // namespace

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
  cx.item_number = d.number_text();
  cx.item_text = d.string();
  cx.in.skip(i);
  return true;
}

}  // namespace conv::dif
