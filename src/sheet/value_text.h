// Cell values as NUL-ended text, for the exports. Numbers come without quotes; text values,
// dates and text cells between double quotes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sheet/cell_record.h"
#include "sheet/quick_paths.h"
#include "sheet/text_scan.h"

namespace conv::sheet {

constexpr std::size_t kNumberTextSize = 26;  // the longest number text and its NUL
constexpr std::size_t kCellTextSize = 494;   // two quotes around the longest text a record holds, NUL

// Packed decimal to text ("123.45", "0.15E+21"). Returns the length written before the NUL.
// `out` has room for kNumberTextSize bytes; all of them may be written.
std::size_t EXP_VAL(char* out, const std::uint8_t* packed);
// "text value": the value area up to its NUL, at most 10 characters.
std::size_t VTX_STR(char* out, const std::uint8_t* value);
// "MM/DD/YY" from a value area stored as DDMMYY.
std::size_t DAT_STR(char* out, const std::uint8_t* value);
// A text cell from its prefix on, between quotes; a repeated text (prefix 0x27) fills exactly
// nine characters, and one with no characters gives the empty text. The text is read up to its
// NUL and never past kMaxRecord.
std::size_t TXT_STR(char* out, const std::uint8_t* from_prefix);

// The characters of a text between its quotes, as an export writes them: with `letters` each
// accented letter through CNVGRF's table, then each double quote doubled and, with
// `blank_line_ends`, each carriage return or line feed written as a blank. Returns the end of
// what was written. Reads up to 15 bytes past from + n and may write up to 2n + 16 bytes from
// `out` (what lies past the returned end is of no account).
template <bool letters, bool blank_line_ends>
std::uint8_t* put_text_body(std::uint8_t* out, const std::uint8_t* from, std::size_t n) {
  const auto one = [&](std::uint8_t c) {
    if (letters) c = kMenuLetter[c];
    if (c == '"') *out++ = '"';
    if (blank_line_ends && (c == 13 || c == 10)) c = ' ';
    *out++ = c;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time are stored as they are up to the first that needs more; that one
  // goes the long way and the run starts again after it. Gain: bench/asv_bench.cc
  // native_to_asv/texts against the SLVCONV_NO_SSE2 build.
  const __m128i quote = _mm_set1_epi8('"');
  [[maybe_unused]] const __m128i cr = _mm_set1_epi8(13);
  [[maybe_unused]] const __m128i lf = _mm_set1_epi8(10);
  [[maybe_unused]] const __m128i accented = _mm_set1_epi8(static_cast<char>(0xC0));
  while (i < n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    __m128i hit = _mm_cmpeq_epi8(v, quote);
    if constexpr (blank_line_ends) hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if constexpr (letters) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_max_epu8(v, accented), v));  // C0 or more
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const std::size_t k = std::min<std::size_t>(16, n - i);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) & ((1u << k) - 1);
    if (mask == 0) {
      out += k;
      i += k;
      continue;
    }
    const auto clean = static_cast<std::size_t>(std::countr_zero(mask));
    out += clean;
    i += clean;
    one(from[i++]);
  }
#endif
  for (; i < n; ++i) one(from[i]);
  return out;
}

// The characters of a text record (kind, size, prefix, text) between its quotes, as the
// exports write them from a record lying in the source's buffer with `length` bytes: the text
// up to its NUL or the record's end; a repeated text as its nine characters, the text over
// and over; with `letters` each accented letter through CNVGRF's table, unless the prefix is
// NUL (CNVGRF starts at the prefix, so that one leaves the text as stored). As put_text_body
// for what it reads and writes past the ends.
template <bool letters, bool blank_line_ends>
std::uint8_t* put_text_record(std::uint8_t* out, const std::uint8_t* record, std::size_t length) {
  const std::uint8_t prefix = record[kFormatByte];
  const std::uint8_t* text = record + kValueArea;
  const std::size_t m = text_length(text, length - kValueArea);
  if (prefix == kRepeatPrefix) {
    if (m == 0) return out;
    std::uint8_t nine[9 + 16] = {};  // the 16-byte steps read past the nine
    for (std::size_t i = 0; i < 9; ++i) nine[i] = text[i % m];
    return put_text_body<letters, blank_line_ends>(out, nine, 9);
  }
  if (letters && prefix != 0) return put_text_body<true, blank_line_ends>(out, text, m);
  return put_text_body<false, blank_line_ends>(out, text, m);
}

// Output gathered a block at a time and handed to the sink whole: each piece is stored at a
// fixed width and the end moved on by its length, with no check of room per piece. `kRoom`:
// the bytes kept past the block for the longest piece and what its fixed-width stores write
// past their end.
template <std::size_t kRoom>
class BlockOut {
 public:
  static constexpr std::size_t kBlock = 32 * 1024;
  explicit BlockOut(ByteSink& out) : out_(out) {}
  std::uint8_t* at() { return at_; }
  void moved_to(std::uint8_t* at) {
    at_ = at;
    if (at_ >= buf_ + kBlock) flush();
  }
  void flush() {
    out_.write(std::span<const std::uint8_t>(buf_, static_cast<std::size_t>(at_ - buf_)));
    at_ = buf_;
  }
  // A piece known when this is built, at most 16 bytes, with 16 bytes readable from its start.
  void put16(std::string_view piece) {
    std::memcpy(at_, piece.data(), 16);
    moved_to(at_ + piece.size());
  }

 private:
  ByteSink& out_;
  std::uint8_t buf_[kBlock + kRoom];
  std::uint8_t* at_ = buf_;
};

}  // namespace conv::sheet
